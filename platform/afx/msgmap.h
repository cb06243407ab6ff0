// Message maps: a static table per class that binds messages to handler members,
// chained to the base class's table. Each entry carries a small typed thunk made by
// the ON_... macro, which unpacks WPARAM/LPARAM and calls the handler with its real
// signature, so no member-function pointer is ever cast.
#pragma once

#include "platform/afx/object.h"

class CCmdTarget;

// Returns true when the entry handled the message; *result receives its result.
using AFX_MSG_THUNK = bool (*)(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message, or WM_COMMAND / WM_NOTIFY for control notifications
  UINT nCode;     // notification code for control notifications
  UINT nID;       // control id (first of a range)
  UINT nLastID;   // last control id of a range
  AFX_MSG_THUNK pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                  \
 protected:                                    \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

// Inside the entries, ThisClass names the class whose map is being defined.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                  \
    using ThisClass [[maybe_unused]] = theClass;                                     \
    using TheBaseClass = baseClass;                                                  \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                            \
  { 0, 0, 0, 0, nullptr }                                                            \
  }                                                                                  \
  ;                                                                                  \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                \
  }

// A map entry for any message with a handler `LRESULT (WPARAM, LPARAM)`.
#define ON_MESSAGE(message, memberFxn)                                                       \
  {static_cast<UINT>(message), 0, 0, 0,                                                      \
   [](CCmdTarget* t, UINT, WPARAM w, LPARAM l, LRESULT* r) -> bool {                         \
     *r = static_cast<ThisClass*>(t)->memberFxn(w, l);                                       \
     return true;                                                                            \
   }},

class CCmdTarget : public CObject {
 public:
  static const CRuntimeClass classCCmdTarget;
  const CRuntimeClass* GetRuntimeClass() const override { return RUNTIME_CLASS(CCmdTarget); }

  // Looks the message up in this class's map and its bases', most derived first,
  // and runs the first entry that takes it.
  bool DispatchThroughMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
      for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
        if (e->nMessage != message || e->nCode != code) continue;
        if (e->nLastID ? (id < e->nID || id > e->nLastID) : e->nID != id) continue;
        if (e->pfn(this, message, wParam, lParam, result)) return true;
      }
    }
    return false;
  }

 protected:
  static const AFX_MSGMAP* GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
  }
  virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
};

inline const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", sizeof(CCmdTarget), RUNTIME_CLASS(CObject)};
