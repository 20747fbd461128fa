Target amd64-unicode
; Pixelsieve's Windows installer, built by the pixelsieve_installer target
; (cmake/windows/Packaging.cmake), which defines VERSION, PACKAGE_FILES, OUTFILE, ICON and
; LICENSE_FILE.
; PACKAGE_FILES (cmake/windows/LayOutPackage.cmake) lists the package's files: the installer
; writes exactly those, and the uninstaller deletes exactly those, so that a folder that held
; the user's own files keeps them.
; Per user, without administrator rights: %LOCALAPPDATA%\Programs\Pixelsieve.
; Silent: setup.exe /S [/D=FOLDER]; the uninstaller likewise takes /S. Silent, the installer
; goes on into a folder that holds other files and replaces a copy installed elsewhere; both
; refuse while Pixelsieve runs (exit status 2).

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "${PACKAGE_FILES}"

!define APP "Pixelsieve"
!define PUBLISHER "Quillworks"
!define APP_KEY "Software\${APP}"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${APP_KEY}" "InstallDir"
BrandingText "${APP} ${VERSION}"

; A copy installed in another folder, which this installation replaces; or empty.
Var OtherCopy

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

; The program's licence, and where the notices of what it carries are. Nothing to accept: the
; licence grants, it asks nothing of the one who installs.
!define MUI_LICENSEPAGE_TEXT_TOP "Pixelsieve は GNU Affero General Public License 第3版以降のもとで配布されます。同梱のコンポーネントの告知とライセンスは、インストール先の LICENSES フォルダにあります。"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "ソースコードはこの版のソースアーカイブ (pixelsieve-${VERSION}-source.tar.gz) として、インストーラーと共に提供されます。"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Started as the Start-menu entry starts it: the same file, no arguments.
!define MUI_FINISHPAGE_RUN "$INSTDIR\pixelsieve.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${APP}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${APP} セットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "${PUBLISHER}"

; $R0: the first program in FOLDER that runs, or empty. Windows opens no running program's
; file for writing; opening for appending changes nothing.
!macro TRY_PROGRAM FILE
  ${If} $R0 == ""
  ${AndIf} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $R2 "${FILE}" a
    ${If} ${Errors}
      StrCpy $R0 "${FILE}"
    ${Else}
      FileClose $R2
    ${EndIf}
  ${EndIf}
!macroend

; Function [un.]WaitUntilClosed: with $R1 a folder, asks (retry or cancel) for as long as one of
; its programs runs; $R0 is empty once none runs, else the running program (cancelled; silent,
; at once).
!macro WAIT_UNTIL_CLOSED UN WHAT
Function ${UN}WaitUntilClosed
  retry:
    StrCpy $R0 ""
    !insertmacro TRY_PROGRAM "$R1\pixelsieve.exe"
    !insertmacro TRY_PROGRAM "$R1\pixelsieve-cli.exe"
    !insertmacro TRY_PROGRAM "$R1\pixelsieve-decoder.exe"
    ${If} $R0 != ""
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Pixelsieve が実行中のため、${WHAT}できません。$\r$\n$\r$\n$R0$\r$\n$\r$\nPixelsieve を終了してから「再試行」を押してください。" \
        /SD IDCANCEL IDRETRY retry
    ${EndIf}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED "" "インストール"
!insertmacro WAIT_UNTIL_CLOSED "un." "アンインストール"

; $R0: FOLDER's full path, for comparing two spellings of one folder.
!macro FULL_PATH FOLDER
  GetFullPathName $R0 "${FOLDER}"
  ${If} $R0 == ""
    StrCpy $R0 "${FOLDER}"
  ${EndIf}
!macroend

; $OtherCopy: the folder of the copy the uninstall entry names, when that is not $INSTDIR and
; still holds the program.
Function FindOtherCopy
  StrCpy $OtherCopy ""
  ReadRegStr $R3 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $R3 != ""
  ${AndIf} ${FileExists} "$R3\pixelsieve.exe"
    !insertmacro FULL_PATH "$INSTDIR"
    StrCpy $R4 $R0
    !insertmacro FULL_PATH "$R3"
    ${If} $R0 != $R4
      StrCpy $OtherCopy $R3
    ${EndIf}
  ${EndIf}
FunctionEnd

; $R0: 1 when $INSTDIR holds anything but an earlier Pixelsieve, else empty.
Function HoldsOtherFiles
  StrCpy $R0 ""
  ${If} ${FileExists} "$INSTDIR\pixelsieve.exe"
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    Return
  ${EndIf}
  ClearErrors
  FindFirst $R2 $R3 "$INSTDIR\*.*"
  ${DoWhile} $R3 != ""
    ${If} $R3 != "."
    ${AndIf} $R3 != ".."
      StrCpy $R0 1
      ${Break}
    ${EndIf}
    FindNext $R2 $R3
  ${Loop}
  FindClose $R2
FunctionEnd

; The directory page's questions; a "no" keeps the page open for another folder.
Function DirectoryLeave
  StrCpy $R1 $INSTDIR
  Call WaitUntilClosed
  ${If} $R0 != ""
    Abort
  ${EndIf}
  Call FindOtherCopy
  ${If} $OtherCopy != ""
    StrCpy $R1 $OtherCopy
    Call WaitUntilClosed
    ${If} $R0 != ""
      Abort
    ${EndIf}
    MessageBox MB_YESNO|MB_ICONQUESTION \
      "Pixelsieve は既に次のフォルダーにインストールされています。$\r$\n$\r$\n$OtherCopy$\r$\n$\r$\nそちらをアンインストールして、次のフォルダーにインストールしますか？$\r$\n$\r$\n$INSTDIR" \
      IDYES +2
    Abort
  ${EndIf}
  Call HoldsOtherFiles
  ${If} $R0 == 1
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "次のフォルダーには既にファイルがあります。$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nここに Pixelsieve をインストールしますか？$\r$\n同じ名前のファイルは上書きされます。アンインストールでは Pixelsieve のファイルだけが削除され、ほかのファイルは残ります。" \
      IDYES +2
    Abort
  ${EndIf}
FunctionEnd

Section "Pixelsieve" SecMain
  SectionIn RO
  SetShellVarContext current
  ; Asked again: the program may have been started since the directory page (and silent
  ; installs have no pages).
  StrCpy $R1 $INSTDIR
  Call WaitUntilClosed
  ${If} $R0 != ""
    Abort "Pixelsieve が実行中のため、インストールを中止しました。"
  ${EndIf}
  Call FindOtherCopy
  ${If} $OtherCopy != ""
    StrCpy $R1 $OtherCopy
    Call WaitUntilClosed
    ${If} $R0 != ""
      Abort "Pixelsieve が実行中のため、インストールを中止しました。"
    ${EndIf}
    ; Only what the package holds, as its own uninstaller does: the user's files there stay.
    DetailPrint "アンインストール: $OtherCopy"
    !insertmacro PIXELSIEVE_REMOVE_FILES "$OtherCopy"
    Delete "$OtherCopy\uninstall.exe"
    RMDir "$OtherCopy"
  ${EndIf}

  !insertmacro PIXELSIEVE_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\pixelsieve.exe" "" \
    "$INSTDIR\pixelsieve.exe" 0
  CreateShortcut "$SMPROGRAMS\${APP}\${APP} のアンインストール.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\pixelsieve.exe,0"
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" ${PACKAGE_KIB}
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  StrCpy $R1 $INSTDIR
  Call un.WaitUntilClosed
  ${If} $R0 != ""
    Abort "Pixelsieve が実行中のため、アンインストールを中止しました。"
  ${EndIf}
  ; The entry and the Start menu belong to this copy only while they name its folder (asked
  ; while the folder still exists).
  StrCpy $R6 1
  ReadRegStr $R3 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $R3 != ""
    !insertmacro FULL_PATH "$INSTDIR"
    StrCpy $R4 $R0
    !insertmacro FULL_PATH "$R3"
    ${If} $R0 != $R4
      StrCpy $R6 ""
    ${EndIf}
  ${EndIf}
  ; Exactly what the installer wrote; a folder goes only when nothing else is left in it.
  !insertmacro PIXELSIEVE_REMOVE_FILES "$INSTDIR"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} $R6 == 1
    Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
    Delete "$SMPROGRAMS\${APP}\${APP} のアンインストール.lnk"
    RMDir "$SMPROGRAMS\${APP}"
    DeleteRegKey HKCU "${UNINST_KEY}"
    DeleteRegKey HKCU "${APP_KEY}"
  ${EndIf}
SectionEnd
