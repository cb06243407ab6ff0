// CWindowPosStore keeps the screen position of a program's main dialog (the
// top-left corner of its window) in the current user's registry, under
// HKEY_CURRENT_USER\Halvern\<program key word>\Position, values "Left" and "Top" as
// REG_DWORD. The owner reads and writes m_nLeft and m_nTop directly, calls Load once
// while the dialog initialises and Save after every move.
//
// Neither waits for another process that holds the registry (a second instance, a
// backup tool): the window must open at once. A position that cannot be written
// yet stays pending; the owner calls Save again until it is written, and the store
// makes a last, waiting attempt when it is destroyed.
#pragma once

#include <vector>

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
  // Whether the last Save could not be written because another process held the
  // registry; the position is written by a later Save or on destruction.
  bool SavePending() const { return m_bSavePending; }
  // Whether Load could not read the stored position because another process held
  // the registry (the coordinates kept their values).
  bool LoadBusy() const { return m_bLoadBusy; }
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
  HKEY OpenPositionKey(LONG* status = nullptr) const;
  const WCHAR* m_pszProgramKeyWord;
  bool m_bSavePending = false;
  bool m_bLoadBusy = false;
};

// Keeps a window of the given size that is to open at (left, top) on a visible
// screen: when less than half of it would be on the screens, it is moved onto the
// nearest screen, as close to where it was as fits. Any stored value, up to the
// extremes of a damaged registry, is safe to pass. Returns whether it moved.
bool KeepOnScreen(LONG& left, LONG& top, LONG width, LONG height, const std::vector<RECT>& screens);
