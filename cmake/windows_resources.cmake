# The Windows programs' resources: the icon (packaging/windows/accesscfg.ico, made by its
# make_icon.sh from packaging/accesscfg.svg), a version resource from the project's version and,
# for the window, its manifest. windres compiles them (CMake's RC language).
enable_language(RC)
set(ACCESSCFG_RESOURCES ${PROJECT_SOURCE_DIR}/packaging/windows)
set(ACCESSCFG_RC_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(ACCESSCFG_RC_ICON ${ACCESSCFG_RESOURCES}/accesscfg.ico)
set(ACCESSCFG_MANIFEST ${PROJECT_BINARY_DIR}/generated/accesscfg.manifest)
configure_file(${ACCESSCFG_RESOURCES}/accesscfg.manifest.in ${ACCESSCFG_MANIFEST} @ONLY)

# accesscfg_windows_resources(<target> <description> [MANIFEST]): the icon and the version
# resource of <target>, and the window's manifest when MANIFEST is given.
function(accesscfg_windows_resources target description)
  cmake_parse_arguments(ARG "MANIFEST" "" "" ${ARGN})
  set(ACCESSCFG_RC_FILE ${target})
  set(ACCESSCFG_RC_DESCRIPTION "${description}")
  set(ACCESSCFG_RC_MANIFEST_LINE "")
  set(depends ${ACCESSCFG_RC_ICON})
  if(ARG_MANIFEST)
    # 1 = CREATEPROCESS_MANIFEST_RESOURCE_ID, 24 = RT_MANIFEST
    set(ACCESSCFG_RC_MANIFEST_LINE "1 24 \"${ACCESSCFG_MANIFEST}\"")
    list(APPEND depends ${ACCESSCFG_MANIFEST})
  endif()
  set(rc ${PROJECT_BINARY_DIR}/generated/${target}_resources.rc)
  configure_file(${ACCESSCFG_RESOURCES}/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()
