#include "mini/shell/WindowPosStore.h"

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

void WriteCoordinate(HKEY key, const WCHAR* name, LONG coordinate) {
  const auto value = static_cast<DWORD>(coordinate);  // a negative coordinate as its two's complement
  RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

CWindowPosStore::~CWindowPosStore() {
  if (m_hKey) RegCloseKey(m_hKey);
}

bool CWindowPosStore::Load() {
  OpenProgramKey();
  return ReadPosition();
}

bool CWindowPosStore::Save() { return WritePosition(); }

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

HKEY CWindowPosStore::OpenPositionKey() const {
  if (!m_hKey) return nullptr;
  HKEY key = nullptr;
  if (RegCreateKeyEx(m_hKey, kNames[0], 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

bool CWindowPosStore::ReadPosition() {
  HKEY key = OpenPositionKey();
  if (!key) return false;
  ReadCoordinate(key, kNames[1], m_nLeft);
  ReadCoordinate(key, kNames[2], m_nTop);
  RegCloseKey(key);
  return true;
}

bool CWindowPosStore::WritePosition() {
  HKEY key = OpenPositionKey();
  if (!key) return false;
  WriteCoordinate(key, kNames[1], m_nLeft);
  WriteCoordinate(key, kNames[2], m_nTop);
  RegCloseKey(key);
  return true;
}
