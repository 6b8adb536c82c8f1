; The Windows installer of Velmora串口工具, built by scripts/package-windows.sh with NSIS:
;
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder> -DFILES=<files.nsh> -DICON=<velmora.ico>
;            -DOUTFILE=<setup.exe> windows-installer.nsi
;
; STAGE holds what the zip archive holds (velmora-serial.exe, README.txt, licenses\); FILES
; lists them, as VELMORA_FOLDER and VELMORA_FILE lines: the installer puts exactly these files
; in place and the uninstaller removes exactly these again and then the folders left empty,
; so nothing that the user added is ever deleted, and the user's configuration in
; %APPDATA%\VelmoraSerialTool stays.
;
; Started as a user, it installs for that user, without administrator rights: the program
; in %LOCALAPPDATA%\Programs\VelmoraSerialTool, the Start-menu shortcut in the user's
; menu, the entry of "Apps & features" under HKCU. Started elevated (run as administrator),
; it installs for all users: %ProgramFiles%, the common Start menu, HKLM. /CurrentUser and
; /AllUsers on the command line choose the one or the other (/AllUsers needs elevation).
; /S installs silently; /D=<folder>, last on the command line, chooses the folder.

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define APP_NAME "Velmora串口工具"
!define APP_EXE "velmora-serial.exe"
!define APP_FOLDER "VelmoraSerialTool"
!define PUBLISHER "Velmora串口工具 maintainers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraSerialTool"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
BrandingText "${APP_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP_NAME} ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString NeedsElevation ${LANG_SIMPCHINESE} "为所有用户安装或卸载需要管理员权限：请以管理员身份运行。"
LangString NeedsElevation ${LANG_ENGLISH} "Installing or uninstalling for all users needs administrator rights: run it as administrator."

Var AllUsers ; "1" for all users, "0" for the current user

; Decides for whom. /CurrentUser or /AllUsers decides; without either, `default` does (the
; installer: all users when it runs elevated; the uninstaller: the users whose entry names
; its folder, so that started by hand it still undoes the right install). All users need
; elevation.
!macro CHOOSE_USERS default
    UserInfo::GetAccountType
    Pop $R1
    StrCpy $R3 "0"
    ${If} $R1 == "Admin"
        StrCpy $R3 "1"
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/CurrentUser" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers "0"
    ${Else}
        ClearErrors
        ${GetOptions} $R0 "/AllUsers" $R1
        ${IfNot} ${Errors}
            StrCpy $AllUsers "1"
        ${Else}
            !insertmacro ${default}
        ${EndIf}
    ${EndIf}
    ${If} $AllUsers == "1"
    ${AndIf} $R3 != "1"
        MessageBox MB_ICONSTOP "$(NeedsElevation)" /SD IDOK
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
    ${If} $AllUsers == "1"
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
!macroend
!macro USERS_BY_ELEVATION
    StrCpy $AllUsers $R3
!macroend
!macro USERS_BY_ENTRY
    ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $AllUsers "0"
    ${If} $R1 == $INSTDIR
        StrCpy $AllUsers "1"
    ${EndIf}
!macroend

!macro WRITE_UNINSTALL_ENTRY root
    WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $R2'
    WriteRegStr ${root} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S $R2'
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "EstimatedSize" $R3
!macroend

Function .onInit
    SetRegView 64
    !insertmacro CHOOSE_USERS USERS_BY_ELEVATION
    ; /D= sets the folder before this runs; otherwise the default of the chosen users.
    ${If} $INSTDIR == ""
        ${If} $AllUsers == "1"
            StrCpy $INSTDIR "$PROGRAMFILES64\${APP_FOLDER}"
        ${Else}
            StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${APP_FOLDER}"
        ${EndIf}
    ${EndIf}
FunctionEnd

; The payload, as FILES lists it: while installing, each file put in place.
!macro VELMORA_FOLDER folder
!macroend
!macro VELMORA_FILE folder name
    SetOutPath "$INSTDIR${folder}"
    File "${STAGE}${folder}\${name}"
!macroend

Section "Install"
    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

    ${GetSize} "$INSTDIR" "/S=0K" $R3 $R4 $R5
    ${If} $AllUsers == "1"
        StrCpy $R2 "/AllUsers"
        !insertmacro WRITE_UNINSTALL_ENTRY HKLM
    ${Else}
        StrCpy $R2 "/CurrentUser"
        !insertmacro WRITE_UNINSTALL_ENTRY HKCU
    ${EndIf}
SectionEnd

Function un.onInit
    SetRegView 64
    !insertmacro CHOOSE_USERS USERS_BY_ENTRY
FunctionEnd

Section "Uninstall"
    ; The files first, then the folders they leave empty (FILES lists the deepest first).
    !macroundef VELMORA_FILE
    !macro VELMORA_FILE folder name
        Delete "$INSTDIR${folder}\${name}"
    !macroend
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
    !macroundef VELMORA_FILE
    !macro VELMORA_FILE folder name
    !macroend
    !macroundef VELMORA_FOLDER
    !macro VELMORA_FOLDER folder
        RMDir "$INSTDIR${folder}"
    !macroend
    ; Only folders left empty are removed: whatever the user put there stays.
    !include "${FILES}"
    RMDir "$INSTDIR"
    ${If} $AllUsers == "1"
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${Else}
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
SectionEnd
