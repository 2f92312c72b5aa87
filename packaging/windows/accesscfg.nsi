; The Windows installer: the three programs and the readme into Program Files (or, for a user
; without administrator rights or with /CurrentUser, into that user's own programs folder), a
; Start-menu shortcut for the window, an uninstaller listed under the installed apps and, as an
; option (the components page, or /FIREWALL when silent), an inbound firewall rule for the
; window's UDP port.
;
;   makensis -DVERSION=0.4.0 -DSTAGE=<folder with the .exe files and README.txt> -DOUTFILE=<setup.exe> accesscfg.nsi
;
; Silent: accesscfg-setup-VERSION.exe /S [/CurrentUser] [/FIREWALL] [/D=C:\folder]
;         uninstall.exe /S

Unicode true
Target amd64-unicode  ; the programs are 64-bit, and so is the registry view it writes
SetCompressor /SOLID lzma
RequestExecutionLevel highest

!ifndef VERSION | STAGE | OUTFILE
  !error "give -DVERSION=, -DSTAGE= and -DOUTFILE="
!endif

!define NAME "Access Control Configuration Tool"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\accesscfg"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
; The window's local port, where replies and the devices' broadcast answers arrive.
!define WINDOW_PORT 8600
!define FIREWALL_RULE "${NAME} (UDP ${WINDOW_PORT})"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey "CompanyName" "accesscfg developers"
VIAddVersionKey "LegalCopyright" "accesscfg developers"

!define MUI_ICON "accesscfg.ico"
!define MUI_UNICON "accesscfg.ico"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\accesscfg.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "!${NAME}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/accesscfg.exe"
  File "${STAGE}/accesscfg-cli.exe"
  File "${STAGE}/accesscfg-sim.exe"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\accesscfg.exe" "" "$INSTDIR\accesscfg.exe" 0 SW_SHOWNORMAL "" \
    "Configures door-entry access-control devices over UDP"

  ; SHCTX is HKLM or HKCU, as SetShellVarContext chose.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "accesscfg developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\accesscfg.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Windows Firewall asks on the window's first Open otherwise; the rule lets the devices' answers
; in on the window's port, on private and domain networks only.
Section /o "Firewall rule for the window's UDP port ${WINDOW_PORT}" SecFirewall
  nsExec::ExecToLog 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow \
    protocol=UDP localport=${WINDOW_PORT} program="$INSTDIR\accesscfg.exe" profile=private,domain'
  Pop $0
  ${If} $0 == 0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "FirewallRule" 1
  ${Else}
    DetailPrint "The firewall rule could not be added (netsh: $0); Windows will ask on the first Open."
  ${EndIf}
SectionEnd

; For everyone (Program Files, HKLM, the common Start menu) where the account may, else for
; the user alone (%LOCALAPPDATA%\Programs, HKCU, the user's Start menu).
Function .onInit
  ${GetParameters} $R0
  UserInfo::GetAccountType
  Pop $R1
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R2
  ${If} ${Errors}
  ${AndIf} $R1 == "Admin"
    SetShellVarContext all
    StrCpy $R3 "$PROGRAMFILES64\accesscfg"
  ${Else}
    SetShellVarContext current
    StrCpy $R3 "$LOCALAPPDATA\Programs\accesscfg"
  ${EndIf}
  ${If} $INSTDIR == ""  ; /D= names it otherwise
    StrCpy $INSTDIR $R3
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/FIREWALL" $R2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecFirewall}
  ${EndIf}
FunctionEnd

; The uninstaller finds where it was installed from where it sits.
Function un.onInit
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "FirewallRule"
  ${If} $0 == 1
    nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0
  ${EndIf}
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\accesscfg.exe"
  Delete "$INSTDIR\accesscfg-cli.exe"
  Delete "$INSTDIR\accesscfg-sim.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"  ; only when empty: files the user put there stay
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
