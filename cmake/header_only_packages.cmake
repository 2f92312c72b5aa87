# The header-only libraries (CLI11, nlohmann_json) for the cross-build. Debian installs them for the
# build machine, in /usr/include beside glibc's headers, which must not reach a Windows compiler:
# their own folders are copied into the build folder, and find_package finds a small package file
# there that points to the copy.
set(_stage ${CMAKE_BINARY_DIR}/header-only)
foreach(_package CLI11:CLI nlohmann_json:nlohmann)
  string(REPLACE ":" ";" _pair ${_package})
  list(GET _pair 0 _name)
  list(GET _pair 1 _folder)
  if(NOT EXISTS /usr/include/${_folder})
    message(FATAL_ERROR "${_name} is missing: /usr/include/${_folder} (see scripts/common.sh)")
  endif()
  file(COPY /usr/include/${_folder} DESTINATION ${_stage}/include)
  file(COPY /usr/share/cmake/${_name}/${_name}ConfigVersion.cmake DESTINATION ${_stage}/${_name})
  file(WRITE ${_stage}/${_name}/${_name}Config.cmake
       "if(NOT TARGET ${_name}::${_name})\n"
       "  add_library(${_name}::${_name} INTERFACE IMPORTED)\n"
       "  set_target_properties(${_name}::${_name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_stage}/include)\n"
       "endif()\n")
  set(${_name}_DIR ${_stage}/${_name} CACHE PATH "" FORCE)
endforeach()
