; The Windows installer: both programs, a Start-menu shortcut to the dialog, an
; uninstaller listed in Programs and Features, and vantrel.exe on the PATH when asked.
;
;   makensis -DVERSION=1.0.0 -DSTAGE=DIR -DOUTFILE=FILE [-DSIGN=sign.sh] vantrel.nsi
;
; With SIGN, the uninstaller is handed to that script before it is packed, so that it is
; signed like everything else (the script does nothing without a certificate).
; STAGE holds vantrel.exe, vantrel-gui.exe, README.txt, vantrel.ico, installer-side.bmp and
; the example firmware in examples\, and with WEB the browser page in web\. A silent install is
; `setup.exe /S`, with `/PATH` to put vantrel.exe on the PATH and `/D=DIR` (last) for
; another folder; a silent uninstall is `uninstall.exe /S`.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifndef VERSION | STAGE | OUTFILE
!error "VERSION, STAGE and OUTFILE must be defined"
!endif

!ifdef SIGN
!uninstfinalize '"${SIGN}" "%1"'
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"
${StrStr}
${UnStrRep}

!define PRODUCT "Vantrel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define SHORTCUT "$SMPROGRAMS\Vantrel.lnk"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} Setup"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "Korvane"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Korvane"

!define MUI_ICON "${STAGE}/vantrel.ico"
!define MUI_UNICON "${STAGE}/vantrel.ico"
; The finish page's picture: the product's icon, not the stock one.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${STAGE}/installer-side.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${STAGE}/installer-side.bmp"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vantrel-gui.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Vantrel"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var PathChanged

Section "${PRODUCT} (required)" SecProgram
    SectionIn RO
    SetRegView 64
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${STAGE}/vantrel.exe"
    File "${STAGE}/vantrel-gui.exe"
    File "${STAGE}/README.txt"
    ; To try the simulated device with, as the Linux package brings them.
    SetOutPath "$INSTDIR\examples"
    File "${STAGE}/examples/rx4-demo.hex"
    File "${STAGE}/examples/rx4-demo-plain.hex"
    SetOutPath "$INSTDIR"
!ifdef WEB
    SetOutPath "$INSTDIR\web"
    File "${STAGE}/web/*.*"
    SetOutPath "$INSTDIR"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\vantrel-gui.exe" "" "$INSTDIR\vantrel-gui.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}, the Korvane RX4 firmware upgrade tool"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Korvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantrel-gui.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; NSIS strings hold 1024 characters: a PATH that would not fit, read or written, would
; be cut short, so then it is left as it is and the user told what to add.
; Short enough for the components list; the description below names vantrel.exe.
Section /o "Add to the PATH" SecPath
    SetRegView 64
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $1 $0
    StrLen $2 $INSTDIR
    IntOp $1 $1 + $2
    ${If} $1 >= 1020
        DetailPrint "The PATH is too long to change safely; add $INSTDIR to it by hand."
        MessageBox MB_OK|MB_ICONINFORMATION "The PATH is too long to change safely.$\r$\nAdd $INSTDIR to it by hand to use vantrel.exe from any folder." /SD IDOK
        Return
    ${EndIf}
    ${StrStr} $2 ";$0;" ";$INSTDIR;"
    ${If} $2 != ""
        Return
    ${EndIf}
    ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
    ${Else}
        StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    StrCpy $PathChanged 1
SectionEnd

LangString DESC_SecProgram ${LANG_ENGLISH} "vantrel-gui.exe (the dialog, with a Start-menu shortcut) and vantrel.exe (the command-line tool)."
LangString DESC_SecPath ${LANG_ENGLISH} "Adds the folder of vantrel.exe to the PATH, so that it starts from any command prompt."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecPath} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

Function .onInstSuccess
    ${If} $PathChanged == 1
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    ; Only what the installer put there: the folder may have been chosen by hand and
    ; hold other files.
    Delete "$INSTDIR\vantrel.exe"
    Delete "$INSTDIR\vantrel-gui.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\examples\rx4-demo.hex"
    Delete "$INSTDIR\examples\rx4-demo-plain.hex"
    RMDir "$INSTDIR\examples"
    ; The page's folder is the installer's own.
    RMDir /r "$INSTDIR\web"
    RMDir "$INSTDIR"
    Delete "${SHORTCUT}"

    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
        StrLen $2 $1
        ${If} $2 < 1020
            ${UnStrRep} $1 ";$1;" ";$INSTDIR;" ";"
            ; Drop the separators added around it above.
            StrCpy $1 $1 "" 1
            StrCpy $1 $1 -1
            WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
            SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
        ${Else}
            DetailPrint "The PATH is too long to change safely; remove $INSTDIR from it by hand."
        ${EndIf}
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
