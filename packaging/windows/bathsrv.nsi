; The installer of the bathsrv programs for 64-bit Windows, made by makensis (Debian's nsis)
; from the folder that deploy.cmake gathers:
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DFOLDER=<folder> -DOUTFILE=<setup.exe> bathsrv.nsi
; It puts the folder into Program Files, a Start menu entry for the tray program and an
; uninstaller listed under the installed programs. /S installs and uninstalls silently.
; The settings file system.ini is never shipped, so an existing one survives an upgrade, and
; the uninstaller leaves it (and the logs beside it) in place. The Run value and the task
; service are written by the programs themselves, not here.
; A 64-bit installer for 64-bit programs: it runs where they run, and sees the 64-bit registry
; and Program Files without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "后台服务程序"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\bathsrv"
!define RUN_KEY "SOFTWARE\Microsoft\windows\CurrentVersion\Run"
!define RUN_VALUE "brennic_server"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\bathsrv"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; The tray program writes its Run value under HKEY_LOCAL_MACHINE and installs the task service
; through the Service Control Manager: both need an administrator, and so does Program Files.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" ""

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Ends a running tray program or headless run the way its own exit does (the task service is
; stopped and removed); with none running, stops and removes the task service. The programs'
; files can be replaced or removed afterwards.
!macro StopPrograms
  ${If} ${FileExists} "$INSTDIR\bathsrv.exe"
    nsExec::ExecToLog '"$INSTDIR\bathsrv.exe" quit'
    Pop $0
    DetailPrint "bathsrv quit: $0"
  ${EndIf}
!macroend

Section "${PRODUCT}"
  SetShellVarContext all
  !insertmacro StopPrograms
  SetOutPath "$INSTDIR"
  File /r "${FOLDER}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\bathsrv-tray.exe" "" "$INSTDIR\bathsrv-tray.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bathsrv-tray.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro StopPrograms
  !include "${FOLDER}-uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: system.ini, the logs and whatever else the business keeps there stay.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; The tray program's Run value would start a program that is gone: it goes when it names
  ; this installation, and stays when it names another copy.
  ReadRegStr $0 HKLM "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == "$INSTDIR\bathsrv-tray.exe"
  ${OrIf} $0 == '"$INSTDIR\bathsrv-tray.exe"'
    DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
