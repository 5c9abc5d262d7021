; The installer of the bathsrv programs for 64-bit Windows, made by makensis (Debian's nsis)
; from the folder that deploy.cmake gathers:
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DFOLDER=<folder> -DOUTFILE=<setup.exe> bathsrv.nsi
; /S installs and uninstalls silently.
;
; The programs go to Program Files, which only administrators may change; everything they write
; goes to the data folder %ProgramData%\bathsrv, which the installer makes, lets the PC's users
; (BUILTIN\Users) modify, and names in installation.ini beside the programs. The installer, which
; runs as administrator, takes the steps a standard user may not: it registers the task service
; with a security descriptor that lets the interactive users start, stop and query it, writes the
; Run value of the tray program, and lets the two programs that listen receive UDP 15800 through
; Windows Firewall. Each step is logged to install.log in the data folder; a step that fails is
; logged and the installation goes on. An upgrade ends the running programs first, moves the
; data an older version kept beside the programs into the data folder, and starts the tray
; program again; the uninstaller removes the programs and what the installer registered and
; leaves the data folder.
; A 64-bit installer for 64-bit programs: it runs where they run, and sees the 64-bit registry,
; System32 and Program Files without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "StrFunc.nsh"
${StrStr}

!define PRODUCT "后台服务程序"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\bathsrv"
!define RUN_KEY "SOFTWARE\Microsoft\windows\CurrentVersion\Run"
!define RUN_VALUE "brennic_server"
!define RECORD "installation.ini"
!define SERVICE "TolvaneTaskSvr"
!define SERVICE_DISPLAY "岚舟任务服务"
; The rights Windows gives a new service, except that the interactive users (IU) may also start
; (RP) and stop (WP) it besides querying it: the tray program runs as a standard user.
!define SERVICE_IU_ACE "(A;;CCLCSWRPWPLOCRRC;;;IU)"
!define SERVICE_SDDL "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)${SERVICE_IU_ACE}(A;;CCLCSWLOCRRC;;;SU)"
!define FIREWALL_RULE "bathsrv UDP 15800"
; BUILTIN\Users by its SID: the group's name differs with the language of Windows.
!define USERS_SID "*S-1-5-32-545"
!define WAIT_STEPS 60  ; half-second steps: 30 s for the task service to stop, start or go

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\bathsrv"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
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

Var DataFolder
Var ServiceState  ; of the task service: 0 not registered, else 1 stopped .. 7 paused
Var ServiceWasRunning

!macro Log text
  Push `${text}`
  Call ${__UN}Log
!macroend
!define Log `!insertmacro Log`

; The functions both the installer and the uninstaller need, once with the un. prefix.
!macro SharedFunctions UN
!define /ReDef __UN "${UN}"

; One line to the details and, time-stamped, to install.log in the data folder (UTF-16, so that
; the names of any language survive; Notepad reads it). The line breaks of a program's output
; in it become " / ".
Function ${UN}Log
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $1 ""
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${If} $3 == ""
      ${ExitDo}
    ${ElseIf} $3 == "$\n"
      StrCpy $1 "$1 / "
    ${ElseIf} $3 != "$\r"
      StrCpy $1 "$1$3"
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  ${Do}
    StrCpy $3 $1 3 -3
    ${If} $3 != " / "
      ${ExitDo}
    ${EndIf}
    StrCpy $1 $1 -3
  ${Loop}
  StrCpy $0 $1
  DetailPrint "$0"
  ${If} $DataFolder != ""
    ${GetTime} "" "L" $1 $2 $3 $4 $5 $6 $7
    ClearErrors
    FileOpen $8 "$DataFolder\install.log" a
    ${IfNot} ${Errors}
      FileSeek $8 0 END $9
      ${If} $9 == 0
        FileWriteWord $8 0xFEFF
      ${EndIf}
      FileWriteUTF16LE $8 "$3-$2-$1 $5:$6:$7 $0$\r$\n"
      FileClose $8
    ${EndIf}
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $ServiceState from the Service Control Manager.
Function ${UN}QueryService
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $ServiceState 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 0x1) p .r0'  ; SC_MANAGER_CONNECT
  ${If} $0 != 0
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i 0x4) p .r1'  ; SERVICE_QUERY_STATUS
    ${If} $1 != 0
      System::Call '*(i 0, i 0, i 0, i 0, i 0, i 0, i 0) p .r2'
      System::Call 'advapi32::QueryServiceStatus(p r1, p r2) i .r3'
      ${If} $3 != 0
        System::Call '*$2(i, i .s)'
        Pop $ServiceState
      ${EndIf}
      System::Free $2
      System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Waits until the task service has stopped (state 1) or is gone (0), at most 30 s.
Function ${UN}WaitServiceStopped
  Push $0
  StrCpy $0 0
  ${Do}
    Call ${UN}QueryService
    ${If} $ServiceState == 0
    ${OrIf} $ServiceState == 1
    ${OrIf} $0 >= ${WAIT_STEPS}
      ${ExitDo}
    ${EndIf}
    Sleep 500
    IntOp $0 $0 + 1
  ${Loop}
  Pop $0
FunctionEnd

; Ends a running tray program or headless run the way its own exit does (`bathsrv quit`), then
; stops the task service and waits for it, so that the programs' files can be replaced or
; removed. Notes whether the task service was running.
Function ${UN}StopPrograms
  Push $0
  Push $1
  Call ${UN}QueryService
  StrCpy $ServiceWasRunning 0
  ${If} $ServiceState == 2
  ${OrIf} $ServiceState == 4
    StrCpy $ServiceWasRunning 1
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\bathsrv.exe"
    nsExec::ExecToStack '"$INSTDIR\bathsrv.exe" quit'
    Pop $0
    Pop $1
    ${Log} "结束正在运行的程序（bathsrv quit，退出码 $0）：$1"
    ; 5: it runs in another session of this PC, out of this process's reach. Its files are in use
    ; and its task service is its own, so nothing is touched.
    ${If} $0 == 5
      ${Log} "后台服务程序正在本机的另一个会话中运行，无法从这里结束：请先在那个会话中退出它（或注销该用户），再重新运行。程序文件未作改动。"
      MessageBox MB_OK|MB_ICONSTOP "后台服务程序正在本机的另一个会话中运行，无法从这里结束。$\r$\n$\r$\n请先在那个会话中退出它（或注销该用户），再重新运行。程序文件未作改动。" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  Call ${UN}QueryService
  ${If} $ServiceState != 0
  ${AndIf} $ServiceState != 1
    nsExec::ExecToStack '"$SYSDIR\sc.exe" stop ${SERVICE}'
    Pop $0
    Pop $1
    Call ${UN}WaitServiceStopped
    ${If} $ServiceState == 0
    ${OrIf} $ServiceState == 1
      ${Log} "任务服务 ${SERVICE} 已停止"
    ${Else}
      ${Log} "任务服务 ${SERVICE} 未能在 30 秒内停止（状态 $ServiceState，sc stop 退出码 $0）"
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend

!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."
!define /ReDef __UN ""

; Moves one item (file or folder, relative) that an older version kept beside the programs into
; the data folder; never over something that is there already. $R9 counts what was moved.
Function MoveOldItem
  Exch $0
  Push $1
  ${If} ${FileExists} "$INSTDIR\$0"
    ${If} ${FileExists} "$DataFolder\$0"
      ${Log} "$INSTDIR\$0 留在原处：数据文件夹里已有 $DataFolder\$0"
    ${Else}
      ${GetParent} "$DataFolder\$0" $1
      CreateDirectory "$1"
      ClearErrors
      Rename "$INSTDIR\$0" "$DataFolder\$0"
      ${If} ${Errors}
        ; Program Files on another drive than the data folder: copied, then removed.
        ClearErrors
        CopyFiles /SILENT "$INSTDIR\$0" "$1"
        ${IfNot} ${Errors}
          RMDir /r "$INSTDIR\$0"
          Delete "$INSTDIR\$0"
        ${EndIf}
      ${EndIf}
      ${If} ${FileExists} "$DataFolder\$0"
        ${Log} "已把 $INSTDIR\$0 移到数据文件夹 $DataFolder"
        IntOp $R9 $R9 + 1
      ${Else}
        ${Log} "未能把 $INSTDIR\$0 移到数据文件夹 $DataFolder"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macro MoveOld relative
  Push `${relative}`
  Call MoveOldItem
!macroend

; An older version kept system.ini, its embedded database and the logs beside the programs:
; moved into the data folder once, with their rights reset to the data folder's.
Function MoveOldData
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R9 0
  ${If} ${FileExists} "$INSTDIR\system.ini"
    ${If} ${FileExists} "$DataFolder\system.ini"
      ${Log} "$INSTDIR\system.ini 留在原处：数据文件夹里已有 $DataFolder\system.ini，程序以它为准"
    ${Else}
      ReadINIStr $0 "$INSTDIR\system.ini" "SETTING" "driver"
      ReadINIStr $1 "$INSTDIR\system.ini" "SETTING" "database"
      !insertmacro MoveOld "system.ini"
      ${If} $0 == "sqlite"
        ${If} $1 == ""
          StrCpy $1 "zy_sos"
        ${EndIf}
        ; An absolute database path ("D:\...", "\\server\...") stays where it is.
        StrCpy $2 $1 1 1
        StrCpy $3 $1 1
        ${If} $2 != ":"
        ${AndIf} $3 != "\"
        ${AndIf} $3 != "/"
          !insertmacro MoveOld "$1"
          !insertmacro MoveOld "$1-wal"
          !insertmacro MoveOld "$1-shm"
          !insertmacro MoveOld "$1-journal"
        ${EndIf}
      ${EndIf}
      !insertmacro MoveOld "ServiceLog"
      !insertmacro MoveOld "TaskLog"
    ${EndIf}
  ${EndIf}
  ${If} $R9 > 0
    ; Moved within a drive, they kept the rights of Program Files (read only for users).
    nsExec::ExecToStack '"$SYSDIR\icacls.exe" "$DataFolder\*" /reset /T /C /Q'
    Pop $0
    Pop $2
    ${Log} "移入的文件改用数据文件夹的权限（icacls /reset，退出码 $0）"
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The task service as the installation's: TolvTaskSvr.exe of this folder, its path quoted, the
; local system account, automatic start, and a security descriptor that lets the interactive
; users start, stop and query it.
Function RegisterTaskService
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 'binPath= "\"$INSTDIR\TolvTaskSvr.exe\"" type= own type= interact start= auto error= ignore DisplayName= "${SERVICE_DISPLAY}"'
  Call QueryService
  ${If} $ServiceState != 0
    nsExec::ExecToStack '"$SYSDIR\sc.exe" config ${SERVICE} $3'
    Pop $0
    Pop $1
    ${If} $0 == 0
      ${Log} "已更新任务服务 ${SERVICE}（${SERVICE_DISPLAY}）：$INSTDIR\TolvTaskSvr.exe，本地系统账户，自动启动"
    ${Else}
      ; Where the registration cannot be changed, a new one replaces it.
      nsExec::ExecToStack '"$SYSDIR\sc.exe" delete ${SERVICE}'
      Pop $0
      Pop $2
      StrCpy $2 0
      ${Do}
        Call QueryService
        ${If} $ServiceState == 0
        ${OrIf} $2 >= ${WAIT_STEPS}
          ${ExitDo}
        ${EndIf}
        Sleep 500
        IntOp $2 $2 + 1
      ${Loop}
      ${Log} "任务服务 ${SERVICE} 的注册无法更新（sc config：$1），已删除（sc delete 退出码 $0）后重新注册"
    ${EndIf}
  ${EndIf}
  ${If} $ServiceState == 0
    nsExec::ExecToStack '"$SYSDIR\sc.exe" create ${SERVICE} $3'
    Pop $0
    Pop $1
    ${If} $0 == 0
      ${Log} "已注册任务服务 ${SERVICE}（${SERVICE_DISPLAY}）：$INSTDIR\TolvTaskSvr.exe，本地系统账户，自动启动"
    ${Else}
      ${Log} "未能注册任务服务 ${SERVICE}（sc create 退出码 $0）：$1"
    ${EndIf}
  ${EndIf}
  nsExec::ExecToStack '"$SYSDIR\sc.exe" sdset ${SERVICE} ${SERVICE_SDDL}'
  Pop $0
  Pop $1
  ${Log} "任务服务的安全描述符（本机交互用户可启动、停止和查询）：sc sdset ${SERVICE} ${SERVICE_SDDL}，退出码 $0"
  nsExec::ExecToStack '"$SYSDIR\sc.exe" sdshow ${SERVICE}'
  Pop $0
  Pop $1
  ${StrStr} $2 "$1" "${SERVICE_IU_ACE}"
  ${If} $0 == 0
  ${AndIf} $2 != ""
    ${Log} "已读回任务服务的安全描述符：$1"
  ${Else}
    ${Log} "未能读回任务服务的安全描述符（sc sdshow 退出码 $0）：标准用户也许不能启动或停止任务服务；安装继续"
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Inbound UDP 15800 for the two programs that answer workstations; rules of an earlier
; installation are replaced.
Function AddFirewallRules
  Push $0
  Push $1
  Push $2
  Push $3
  nsExec::ExecToStack '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
  Pop $1
  StrCpy $2 0
  nsExec::ExecToStack '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\bathsrv.exe" protocol=UDP localport=15800 profile=any'
  Pop $0
  Pop $1
  ${If} $0 != 0
    IntOp $2 $2 + 1
  ${EndIf}
  nsExec::ExecToStack '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\bathsrv-tray.exe" protocol=UDP localport=15800 profile=any'
  Pop $0
  Pop $1
  ${If} $0 != 0
    IntOp $2 $2 + 1
  ${EndIf}
  nsExec::ExecToStack '"$SYSDIR\netsh.exe" advfirewall firewall show rule name="${FIREWALL_RULE}"'
  Pop $0
  Pop $1
  ${StrStr} $3 "$1" "${FIREWALL_RULE}"
  ${If} $2 == 0
  ${AndIf} $0 == 0
  ${AndIf} $3 != ""
    ${Log} "Windows 防火墙：已为 bathsrv.exe 和 bathsrv-tray.exe 放行入站 UDP 15800（规则“${FIREWALL_RULE}”）"
  ${Else}
    ${Log} "未能添加或确认 Windows 防火墙规则“${FIREWALL_RULE}”（netsh advfirewall 不可用或失败）：工作站可能收不到 UDP 15800 的应答，请在防火墙中为 bathsrv.exe 和 bathsrv-tray.exe 放行入站 UDP 15800；安装继续"
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The tray program in the session of the user who runs the installer, started by that session's
; desktop shell (Explorer): as the user signed in there, without the administrator's rights
; this installer runs with, whoever approved them. A silent installation outside any user's
; session (session 0, a deployment tool) leaves it to the Run value at the next sign-in.
Function StartTrayProgram
  Push $0
  Push $1
  Push $2
  System::Call 'kernel32::GetCurrentProcessId() i .r0'
  System::Call 'kernel32::ProcessIdToSessionId(i r0, *i .r1) i .r2'
  ${If} $2 == 0
  ${OrIf} $1 == 0
    ${Log} "安装程序不在用户的会话中运行：后台服务程序在用户下次登录时由开机自动启动项启动"
  ${Else}
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\bathsrv-tray.exe"'
    ${Log} "已在本会话中启动后台服务程序（经由资源管理器，以登录的用户身份，不带管理员权限）"
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext all
  StrCpy $DataFolder "$APPDATA\bathsrv"
  CreateDirectory "$DataFolder"
  ${Log} "安装 ${PRODUCT} ${VERSION}：程序 $INSTDIR，数据文件夹 $DataFolder"
  nsExec::ExecToStack '"$SYSDIR\icacls.exe" "$DataFolder" /grant ${USERS_SID}:(OI)(CI)M'
  Pop $0
  Pop $1
  ${Log} "数据文件夹 $DataFolder：本机用户（Users，S-1-5-32-545）可修改（icacls 退出码 $0）"

  Call StopPrograms
  Call MoveOldData

  SetOutPath "$INSTDIR"
  File /r "${FOLDER}/*"
  WriteINIStr "$INSTDIR\${RECORD}" "bathsrv" "DataFolder" "$DataFolder"
  FlushINI "$INSTDIR\${RECORD}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${Log} "已安装程序文件；$INSTDIR\${RECORD} 指向数据文件夹"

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

  Call RegisterTaskService
  ClearErrors
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\bathsrv-tray.exe"'
  ${If} ${Errors}
    ${Log} "未能写入开机自动启动项 HKEY_LOCAL_MACHINE\${RUN_KEY}\${RUN_VALUE}"
  ${Else}
    ${Log} "开机自动启动项 HKEY_LOCAL_MACHINE\${RUN_KEY}\${RUN_VALUE}：$\"$INSTDIR\bathsrv-tray.exe$\""
  ${EndIf}
  Call AddFirewallRules

  ; The task service was running before the upgrade: it runs again.
  ${If} $ServiceWasRunning == 1
    nsExec::ExecToStack '"$SYSDIR\sc.exe" start ${SERVICE}'
    Pop $0
    Pop $1
    StrCpy $2 0
    ${Do}
      Call QueryService
      ${If} $ServiceState == 4
      ${OrIf} $2 >= ${WAIT_STEPS}
        ${ExitDo}
      ${EndIf}
      Sleep 500
      IntOp $2 $2 + 1
    ${Loop}
    ${Log} "重新启动任务服务 ${SERVICE}（sc start 退出码 $0，状态 $ServiceState）"
  ${EndIf}
  Call StartTrayProgram
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !define /ReDef __UN "un."
  ReadINIStr $DataFolder "$INSTDIR\${RECORD}" "bathsrv" "DataFolder"
  ${If} $DataFolder == ""
    StrCpy $DataFolder "$APPDATA\bathsrv"
  ${EndIf}
  ${Log} "卸载 ${PRODUCT}：$INSTDIR"
  Call un.StopPrograms

  Call un.QueryService
  ${If} $ServiceState != 0
    nsExec::ExecToStack '"$SYSDIR\sc.exe" delete ${SERVICE}'
    Pop $0
    Pop $1
    ${Log} "删除任务服务 ${SERVICE}（sc delete 退出码 $0）"
  ${EndIf}
  nsExec::ExecToStack '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
  Pop $1
  ${Log} "删除 Windows 防火墙规则“${FIREWALL_RULE}”（netsh 退出码 $0）"
  ; The Run value would start a program that is gone: it goes when it names this installation,
  ; and stays when it names another copy.
  ReadRegStr $0 HKLM "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == "$INSTDIR\bathsrv-tray.exe"
  ${OrIf} $0 == '"$INSTDIR\bathsrv-tray.exe"'
    DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
    ${Log} "删除开机自动启动项 ${RUN_VALUE}"
  ${EndIf}

  !include "${FOLDER}-uninstall.nsh"
  Delete "$INSTDIR\${RECORD}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else the business keeps there stays.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Log} "已卸载；数据文件夹 $DataFolder（system.ini、数据库、日志）保留"
  !define /ReDef __UN ""
SectionEnd
