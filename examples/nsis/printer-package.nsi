; The setup of the example printer-driver package (examples/printer-package). It extracts the package and
; CustomCheck.dll into $PLUGINSDIR, calls the export once and reacts to its result as a real setup does:
; success, success with a file that is replaced when Windows restarts, or a failure named and the setup aborted.
;
;   makensis -DDLL=../../build/windows/bin/CustomCheck.dll printer-package.nsi
;   PrinterPackageSetup.exe          (or /S for a silent install: no window, no question)
;
; Settings at build time, makensis -DNAME=VALUE (relative paths are taken from this folder):
;   DLL      the CustomCheck.dll to ship           ../../build/windows/bin/CustomCheck.dll
;   PACKAGE  the package folder                    ../printer-package
;   LIST     the list file's name in the package   list.ini
;   OUTFILE  the installer to write                PrinterPackageSetup.exe
;
; The exit code tells a caller what happened, which is all a silent install reports:
;   0     installed
;   3010  installed; a file that was in use is replaced when Windows restarts (ERROR_SUCCESS_REBOOT_REQUIRED)
;   1-6   the export's failure code; the setup was aborted
;   100   CustomCheck.dll could not be called, or it returned a code it does not document
Unicode true

!include LogicLib.nsh

!ifndef DLL
  !define DLL ../../build/windows/bin/CustomCheck.dll
!endif
!ifndef PACKAGE
  !define PACKAGE ../printer-package
!endif
!ifndef LIST
  !define LIST list.ini
!endif
!ifndef OUTFILE
  !define OUTFILE PrinterPackageSetup.exe
!endif

!define EXIT_RESTART_NEEDED 3010
!define EXIT_NOT_CALLED 100
; HKEY_LOCAL_MACHINE and RRF_RT_ANY, for RegGetValueW.
!define HKLM_HANDLE 0x80000002
!define RRF_RT_ANY 0x0000ffff

Name "Example printer driver"
OutFile "${OUTFILE}"
; The export writes below HKEY_LOCAL_MACHINE and schedules replacements for the next start.
RequestExecutionLevel admin
ShowInstDetails show
Page instfiles

; Pushes the size in bytes of the replacements that Windows makes at its next start, 0 when there are none.
; HKLM\SYSTEM is not redirected for a 32-bit installer on 64-bit Windows.
Function PendingRenamesSize
  Push $0
  Push $1
  StrCpy $1 0
  StrCpy $0 "SYSTEM\CurrentControlSet\Control\Session Manager"
  System::Call 'advapi32::RegGetValueW(p ${HKLM_HANDLE}, w r0, w "PendingFileRenameOperations", i ${RRF_RT_ANY}, p 0, p 0, *i 0 r1) i .r0'
  ${If} $0 != 0
    StrCpy $1 0
  ${EndIf}
  Exch $1
  Exch
  Pop $0
FunctionEnd

Section "Printer driver"
  InitPluginsDir
  ; The package as the export expects it: the list file and every file it names, in one folder.
  SetOutPath "$PLUGINSDIR\package"
  File "${PACKAGE}/*.*"
  File "/oname=$PLUGINSDIR\CustomCheck.dll" "${DLL}"
  ; Leave that folder: NSIS removes $PLUGINSDIR when the installer ends, and Windows keeps a process's working
  ; directory from being removed.
  SetOutPath "$TEMP"

  Call PendingRenamesSize
  Pop $4

  DetailPrint "Installing the printer driver's files and settings"
  ; The paths go in through registers, so that no character of them is read as call syntax. cdecl (?c), two
  ; strings in the ANSI code page (m) and an int back; u unloads the DLL afterwards so that $PLUGINSDIR can go.
  StrCpy $2 "$PLUGINSDIR\package"
  StrCpy $3 "${LIST}"
  System::Call '"$PLUGINSDIR\CustomCheck.dll"::CustomFileCheckUnderDir(m r2, m r3) i .r0 ?cu'
  DetailPrint "CustomFileCheckUnderDir returned $0"

  ; The names and meanings of the result codes, as include/CustomCheck.h and the README give them.
  ${Switch} $0
    ${Case} 0
      StrCpy $1 ""
      ${Break}
    ${Case} 1
      StrCpy $1 "CFC_FILE_INVALID: the list file or a file it names is missing, or a source or destination is a directory."
      ${Break}
    ${Case} 2
      StrCpy $1 "CFC_PATH_FAILURE: a path is too long, or the printer-driver or temporary directory cannot be had."
      ${Break}
    ${Case} 3
      StrCpy $1 "CFC_REGLIST_FORMAT: the list's CUSTOMREG section is malformed; nothing was changed."
      ${Break}
    ${Case} 4
      StrCpy $1 "CFC_REGISTRY_FAILURE: a registry value could not be written; the files are installed."
      ${Break}
    ${Case} 5
      StrCpy $1 "CFC_FILELIST_FORMAT: the list's CUSTOMFILES section is malformed or missing; nothing was changed."
      ${Break}
    ${Case} 6
      StrCpy $1 "CFC_COPY_FAILURE: a file could not be copied, or its replacement at the next start could not be arranged."
      ${Break}
    ${Default}
      ; "error" when the System plugin could not load the DLL or find the export.
      StrCpy $1 "CustomCheck.dll could not be called, or returned a code it does not document ($0)."
      StrCpy $0 ${EXIT_NOT_CALLED}
  ${EndSwitch}

  ${If} $0 != 0
    DetailPrint $1
    MessageBox MB_OK|MB_ICONSTOP "The printer driver could not be installed.$\r$\n$\r$\n$1" /SD IDOK
    SetErrorLevel $0
    Abort
  ${EndIf}

  ; A destination in use is replaced at the next start and reported as success: the list of pending
  ; replacements has grown.
  Call PendingRenamesSize
  Pop $5
  ${If} $5 > $4
    DetailPrint "A file of the driver is in use; Windows replaces it when it restarts."
    SetRebootFlag true
    SetErrorLevel ${EXIT_RESTART_NEEDED}
  ${EndIf}
  DetailPrint "The printer driver is installed."
SectionEnd

Function .onInstSuccess
  ${If} ${RebootFlag}
    ; A silent install never restarts on its own: the exit code tells its caller instead.
    MessageBox MB_YESNO|MB_ICONQUESTION \
        "A file of the printer driver was in use and is replaced when Windows restarts.$\r$\n$\r$\nRestart now?" \
        /SD IDNO IDNO keep_running
    Reboot
    keep_running:
  ${EndIf}
FunctionEnd
