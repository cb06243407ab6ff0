// The caller's side of the object model: apartments, GUID text forms, ProgID
// lookup and creation of in-process servers found through the registry.
#pragma once

#include "platform/com/comabi.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// Counted per thread: the first call returns S_OK, later ones S_FALSE, a call asking
// for the other threading model RPC_E_CHANGED_MODE. Each successful call is
// balanced by one CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; returns the characters written with the
// terminating zero, or 0 when the buffer is shorter than 39.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// Reads HKEY_CLASSES_ROOT\<ProgID>\CLSID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// Creates an object of an in-process server named under
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32. The thread must have entered an
// apartment (CO_E_NOTINITIALIZED otherwise). Only absolute library paths are loaded.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID reserved, REFIID riid, LPVOID* ppv);
