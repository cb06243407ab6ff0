// The root of the framework's classes: run-time class information, so that code
// handed an untyped pointer can check what it is before using it.
#pragma once

#include "platform/base/windef.h"

// One record per class, chained to its base through m_pBaseClass.
struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  const CRuntimeClass* m_pBaseClass;

  // Compares record addresses, not names, and counts a class as derived from itself.
  BOOL IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
      if (c == base) return TRUE;
    return FALSE;
  }
};

// Pastes the name, e.g. RUNTIME_CLASS(CException) becomes &CException::classCException.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                     \
 public:                                                \
  static const CRuntimeClass class##class_name;         \
  const CRuntimeClass* GetRuntimeClass() const override;

// The base class must have its own record for RUNTIME_CLASS to resolve.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                        \
  const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name),        \
                                                        RUNTIME_CLASS(base_class_name)};       \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CObject {
 public:
  static const CRuntimeClass classCObject;
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }
  // Goes through the virtual GetRuntimeClass, so the dynamic type decides; a class without its own
  // override reports its nearest base.
  BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

// The null base ends every chain that IsDerivedFrom walks.
inline const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), nullptr};
