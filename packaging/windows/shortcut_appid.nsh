; The application id "Kanvio" on a shortcut (System.AppUserModel.ID), and the class Windows
; calls for a click on one of its toasts kept in the notification centre
; (System.AppUserModel.ToastActivatorCLSID): Windows shows the toasts of a program installed
; without a package only under an id that a Start menu shortcut carries. NSIS has no command for a shortcut's properties, so the System plugin calls the
; shell link's COM interfaces by their vtable slots:
;   IShellLinkW (CLSID_ShellLink) -> IPersistFile::Load (slot 5), IPropertyStore::SetValue (6),
;   IPropertyStore::Commit (7), IPersistFile::Save (6); IUnknown::QueryInterface (0), Release (2).
; Usage, after CreateShortCut:
;   !insertmacro KanvioSetShortcutAppId "$SMPROGRAMS\Kanvio\Kanvio.lnk"
; On failure the error flag is set (IfErrors) and the shortcut is left as it was; the program
; itself writes the id at start when it is missing.
; KanvioGetShortcutAppId PATH VAR reads the id back ("" when none or unreadable).

!ifndef KANVIO_SHORTCUT_APPID_NSH
!define KANVIO_SHORTCUT_APPID_NSH
!include LogicLib.nsh

!define KANVIO_CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define KANVIO_IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define KANVIO_IID_IPersistFile "{0000010B-0000-0000-C000-000000000046}"
!define KANVIO_IID_IPropertyStore "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
; PKEY_AppUserModel_ID
!define KANVIO_FMTID_AppUserModel "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
!define KANVIO_PID_AppUserModel_ID 5
!define KANVIO_PID_ToastActivatorCLSID 26
; The program's toast activator (platform/toast_activator_win.hpp says the same).
!define KANVIO_ACTIVATOR_CLSID "{DDB9502C-E3AF-430C-A964-DD1E47A4C0F7}"
!define KANVIO_VT_LPWSTR 31
!define KANVIO_VT_CLSID 72
!define KANVIO_STGM_READ 0
!define KANVIO_STGM_READWRITE 2

; $1 IShellLinkW, $2 IPersistFile, $3 IPropertyStore, $4 PROPERTYKEY, $5 PROPVARIANT,
; $6 the id's text, $7-$9 the activator's key, class and value; $0 each call's HRESULT.
!macro KanvioSetShortcutAppId LINK
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $1 0
  StrCpy $2 0
  StrCpy $3 0
  ClearErrors
  System::Call 'ole32::CoCreateInstance(g "${KANVIO_CLSID_ShellLink}", p 0, i 1, g "${KANVIO_IID_IShellLinkW}", *p .r1) i .r0'
  ${If} $0 = 0
    System::Call '$1->0(g "${KANVIO_IID_IPersistFile}", *p .r2) i .r0'
  ${EndIf}
  ${If} $0 = 0
    System::Call '$2->5(w "${LINK}", i ${KANVIO_STGM_READWRITE}) i .r0'
  ${EndIf}
  ${If} $0 = 0
    System::Call '$1->0(g "${KANVIO_IID_IPropertyStore}", *p .r3) i .r0'
  ${EndIf}
  ${If} $0 = 0
    ; PROPERTYKEY {fmtid, pid}; PROPVARIANT {vt, three reserved words, the string's address, padding}.
    System::Call '*(g "${KANVIO_FMTID_AppUserModel}", i ${KANVIO_PID_AppUserModel_ID}) p .r4'
    System::Call '*(&w16 "Kanvio") p .r6'
    Push $6 ; the id's buffer, freed below
    System::Call '*(&i2 ${KANVIO_VT_LPWSTR}, &i2 0, &i2 0, &i2 0, p r6, p 0) p .r5'
    System::Call '$3->6(p r4, p r5) i .r0'
    ${If} $0 = 0
      System::Call '*(g "${KANVIO_FMTID_AppUserModel}", i ${KANVIO_PID_ToastActivatorCLSID}) p .r7'
      System::Call '*(g "${KANVIO_ACTIVATOR_CLSID}") p .r8'
      System::Call '*(&i2 ${KANVIO_VT_CLSID}, &i2 0, &i2 0, &i2 0, p r8, p 0) p .r9'
      System::Call '$3->6(p r7, p r9) i .r0'
      System::Free $9
      System::Free $8
      System::Free $7
    ${EndIf}
    ${If} $0 = 0
      System::Call '$3->7() i .r0'
    ${EndIf}
    ; Read back (IPropertyStore::GetValue, slot 5): a shell that takes the value without
    ; keeping it (Wine 8's links answer S_OK and keep nothing) counts as a failure.
    ${If} $0 = 0
      System::Call '*$5(&i2 0, &i2 0, &i2 0, &i2 0, p 0, p 0)'
      System::Call '$3->5(p r4, p r5) i .r0'
      ${If} $0 = 0
        System::Call '*$5(&i2 .r0, &i2, &i2, &i2, p .r6)'
        ${If} $0 = ${KANVIO_VT_LPWSTR}
        ${AndIf} $6 P<> 0
          System::Call 'kernel32::lstrcmpW(p r6, w "Kanvio") i .r0'
          System::Call 'ole32::PropVariantClear(p r5)'
          ${If} $0 = 0
          ${Else}
            StrCpy $0 0x80004001
          ${EndIf}
        ${Else}
          System::Call 'ole32::PropVariantClear(p r5)'
          StrCpy $0 0x80004001
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Free $5
    Pop $6
    System::Free $6
    System::Free $4
  ${EndIf}
  ${If} $0 = 0
    System::Call '$2->6(w "${LINK}", i 1) i .r0'
  ${EndIf}
  ${If} $3 P<> 0
    System::Call '$3->2()'
  ${EndIf}
  ${If} $2 P<> 0
    System::Call '$2->2()'
  ${EndIf}
  ${If} $1 P<> 0
    System::Call '$1->2()'
  ${EndIf}
  ; Set last: restoring the registers leaves the error flag alone.
  ${If} $0 <> 0
    DetailPrint "The shortcut ${LINK} got no application id (HRESULT $0)"
    SetErrors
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
!macroend

; VAR = the shortcut's application id; "" when it has none or cannot be read.
Var /GLOBAL KanvioShortcutAppIdRead
!macro KanvioGetShortcutAppId LINK VAR
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $1 0
  StrCpy $2 0
  StrCpy $3 0
  StrCpy $KanvioShortcutAppIdRead ""
  System::Call 'ole32::CoCreateInstance(g "${KANVIO_CLSID_ShellLink}", p 0, i 1, g "${KANVIO_IID_IShellLinkW}", *p .r1) i .r0'
  ${If} $0 = 0
    System::Call '$1->0(g "${KANVIO_IID_IPersistFile}", *p .r2) i .r0'
  ${EndIf}
  ${If} $0 = 0
    System::Call '$2->5(w "${LINK}", i ${KANVIO_STGM_READ}) i .r0'
  ${EndIf}
  ${If} $0 = 0
    System::Call '$1->0(g "${KANVIO_IID_IPropertyStore}", *p .r3) i .r0'
  ${EndIf}
  ${If} $0 = 0
    System::Call '*(g "${KANVIO_FMTID_AppUserModel}", i ${KANVIO_PID_AppUserModel_ID}) p .r4'
    System::Call '*(&i2 0, &i2 0, &i2 0, &i2 0, p 0, p 0) p .r5'
    System::Call '$3->5(p r4, p r5) i .r0'
    ${If} $0 = 0
      System::Call '*$5(&i2 .r0, &i2, &i2, &i2, p .r6)'
      ${If} $0 = ${KANVIO_VT_LPWSTR}
      ${AndIf} $6 P<> 0
        System::Call 'kernel32::lstrcpynW(w .s, p r6, i ${NSIS_MAX_STRLEN})'
        Pop $KanvioShortcutAppIdRead
      ${EndIf}
      System::Call 'ole32::PropVariantClear(p r5)'
    ${EndIf}
    System::Free $5
    System::Free $4
  ${EndIf}
  ${If} $3 P<> 0
    System::Call '$3->2()'
  ${EndIf}
  ${If} $2 P<> 0
    System::Call '$2->2()'
  ${EndIf}
  ${If} $1 P<> 0
    System::Call '$1->2()'
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  StrCpy ${VAR} $KanvioShortcutAppIdRead
!macroend

!endif
