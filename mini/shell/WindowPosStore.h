// CWindowPosStore keeps the screen position of a program's main dialog (the
// top-left corner of its window) in the current user's registry, under
// HKEY_CURRENT_USER\Halvern\<program key word>\Position, values "Left" and "Top" as
// REG_DWORD. The owner reads and writes m_nLeft and m_nTop directly, calls Load once
// while the dialog initialises and Save after every move.
#pragma once

#include "platform/reg/registry.h"

// The program key words; each program passes its own to the store.
inline constexpr const WCHAR* kTonaroKeyWord = u"MINITonaro\\";
inline constexpr const WCHAR* kMetrovaKeyWord = u"MINIMetrova\\";

class CWindowPosStore {
 public:
  explicit CWindowPosStore(const WCHAR* programKeyWord) : m_pszProgramKeyWord(programKeyWord) {}
  virtual ~CWindowPosStore();
  CWindowPosStore(const CWindowPosStore&) = delete;
  CWindowPosStore& operator=(const CWindowPosStore&) = delete;

  // Opens the program key (its status is not examined) and reads the position.
  bool Load();
  // Writes m_nLeft and m_nTop.
  bool Save();
  // Creates or opens HKEY_CURRENT_USER\Halvern\<key word> into m_hKey, closing any
  // key held before; returns the registry status.
  LONG OpenProgramKey();
  // True when the "Position" sub-key could be created or opened. A value that is
  // missing, or is not a 4-byte REG_DWORD, leaves its coordinate unchanged.
  bool ReadPosition();
  bool WritePosition();

  LONG m_nLeft = 0;
  LONG m_nTop = 0;
  HKEY m_hKey = nullptr;

 private:
  HKEY OpenPositionKey() const;
  const WCHAR* m_pszProgramKeyWord;
};
