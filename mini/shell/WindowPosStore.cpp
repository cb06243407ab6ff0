#include "mini/shell/WindowPosStore.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/base/text.h"

namespace {

constexpr const WCHAR* kCompany = u"Halvern\\";
constexpr const WCHAR* kNames[] = {u"Position", u"Left", u"Top"};
constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

void ReadCoordinate(HKEY key, const WCHAR* name, LONG& coordinate) {
  DWORD type = REG_NONE;
  DWORD size = sizeof(DWORD);
  DWORD value = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof(DWORD))
    coordinate = static_cast<LONG>(value);
}

LONG WriteCoordinate(HKEY key, const WCHAR* name, LONG coordinate) {
  const auto value = static_cast<DWORD>(coordinate);  // a negative coordinate as its two's complement
  return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// What the registry answers when another process holds the hive.
bool Busy(LONG status) { return status == ERROR_TIMEOUT; }

}  // namespace

CWindowPosStore::~CWindowPosStore() {
  // The user's last move is not dropped because another process held the registry
  // a moment ago: one more attempt, this time waiting for the lock a while.
  if (m_bSavePending) WritePosition();
  if (m_hKey) RegCloseKey(m_hKey);
}

bool CWindowPosStore::Load() {
  miniwin::reg::NoWaitScope noWait;
  m_bLoadBusy = Busy(OpenProgramKey());
  return ReadPosition();
}

bool CWindowPosStore::Save() {
  miniwin::reg::NoWaitScope noWait;
  return WritePosition();
}

LONG CWindowPosStore::OpenProgramKey() {
  const std::u16string path = std::u16string(kCompany) + std::u16string(miniwin::WideView(m_pszProgramKeyWord));
  if (m_hKey) {
    RegCloseKey(m_hKey);
    m_hKey = nullptr;
  }
  HKEY key = nullptr;
  LONG status = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                               nullptr, &key, nullptr);
  m_hKey = status == ERROR_SUCCESS ? key : nullptr;
  return status;
}

HKEY CWindowPosStore::OpenPositionKey(LONG* status) const {
  if (!m_hKey) return nullptr;
  HKEY key = nullptr;
  LONG s = RegCreateKeyEx(m_hKey, kNames[0], 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr, &key, nullptr);
  if (status) *status = s;
  return s == ERROR_SUCCESS ? key : nullptr;
}

bool CWindowPosStore::ReadPosition() {
  LONG status = ERROR_SUCCESS;
  HKEY key = OpenPositionKey(&status);
  if (!key) {
    m_bLoadBusy = m_bLoadBusy || Busy(status);
    return false;
  }
  ReadCoordinate(key, kNames[1], m_nLeft);
  ReadCoordinate(key, kNames[2], m_nTop);
  RegCloseKey(key);
  return true;
}

bool CWindowPosStore::WritePosition() {
  // The program key could not be opened while another process held the registry.
  LONG status = ERROR_SUCCESS;
  if (!m_hKey && (m_bSavePending || m_bLoadBusy)) status = OpenProgramKey();
  HKEY key = m_hKey ? OpenPositionKey(&status) : nullptr;
  if (!key) {
    m_bSavePending = Busy(status);
    return false;
  }
  const LONG left = WriteCoordinate(key, kNames[1], m_nLeft);
  const LONG top = WriteCoordinate(key, kNames[2], m_nTop);
  RegCloseKey(key);
  m_bSavePending = Busy(left) || Busy(top);
  return true;
}

namespace {

struct Span {
  std::int64_t left, top, right, bottom;
};

std::int64_t Gap(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }

}  // namespace

bool KeepOnScreen(LONG& left, LONG& top, LONG width, LONG height, const std::vector<RECT>& screens) {
  // Everything in 64 bits: a stored coordinate may be anything a 32-bit value holds.
  const std::int64_t w = std::max<std::int64_t>(width, 1), h = std::max<std::int64_t>(height, 1);
  const Span win{left, top, std::int64_t{left} + w, std::int64_t{top} + h};
  std::vector<Span> usable;
  for (const RECT& r : screens)
    if (r.right > r.left && r.bottom > r.top) usable.push_back(Span{r.left, r.top, r.right, r.bottom});
  if (usable.empty()) usable.push_back(Span{0, 0, 1024, 768});
  double visible = 0;
  for (const Span& s : usable) {
    const std::int64_t ow = std::min(win.right, s.right) - std::max(win.left, s.left);
    const std::int64_t oh = std::min(win.bottom, s.bottom) - std::max(win.top, s.top);
    if (ow > 0 && oh > 0) visible += static_cast<double>(ow) * static_cast<double>(oh);
  }
  if (visible * 2 >= static_cast<double>(w) * static_cast<double>(h)) return false;
  // The screen nearest the window's centre.
  const std::int64_t cx = win.left + w / 2, cy = win.top + h / 2;
  const Span* nearest = &usable.front();
  double best = std::numeric_limits<double>::infinity();
  for (const Span& s : usable) {
    const double dx = static_cast<double>(Gap(cx, s.left, s.right)), dy = static_cast<double>(Gap(cy, s.top, s.bottom));
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = &s;
    }
  }
  // As close to where it was as fits; a window larger than the screen keeps its
  // top-left corner (and so its buttons) on it.
  const std::int64_t x = std::max(nearest->left, std::min(win.left, nearest->right - w));
  const std::int64_t y = std::max(nearest->top, std::min(win.top, nearest->bottom - h));
  left = static_cast<LONG>(x);
  top = static_cast<LONG>(y);
  return true;
}
