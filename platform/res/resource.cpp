/*
 * Keeps a process-wide list of resource tables and answers Windows-shaped loading calls from it.
 * Tables are added and removed under one mutex, and every lookup walks the list newest first, so a
 * table registered later hides entries of equal type, number and scale in earlier ones. LoadString
 * reads text entries through Find; LoadBitmap and LoadIcon go through LoadImage, which hands the
 * picture bytes to the GDI loaders and caches shared icons per number and size for the life of the
 * process.
 */
#include "platform/res/resource.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace miniwin::res {
namespace {

// One registered table as it was passed in: the entries are not copied, so the array must stay
// valid until UnregisterModule.
struct Module {
  const Entry* entries;
  std::size_t count;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// Filled by static initialisers, so made on first use.
std::vector<Module>& Modules() {
  static std::vector<Module> m;
  return m;
}

}  // namespace

// Appends without checking for duplicates, so the same table may be listed twice.
bool RegisterModule(const Entry* entries, std::size_t count) {
  std::lock_guard g(Lock());
  Modules().push_back(Module{entries, count});
  return true;
}

// Removes every registration of this table pointer, so a table registered twice goes in one call.
void UnregisterModule(const Entry* entries) {
  std::lock_guard g(Lock());
  std::erase_if(Modules(), [&](const Module& m) { return m.entries == entries; });
}

// Searching from the back makes the newest table win. The mutex guards only the walk; the returned
// entry lives in the caller's table.
const Entry* FindScaled(Type type, WORD id, int scale) {
  std::lock_guard g(Lock());
  auto& mods = Modules();
  for (auto it = mods.rbegin(); it != mods.rend(); ++it)
    for (std::size_t i = 0; i < it->count; ++i) {
      const Entry& e = it->entries[i];
      if (e.type == type && e.id == id && e.scale == scale) return &e;
    }
  return nullptr;
}

const Entry* Find(Type type, WORD id) { return FindScaled(type, id, 1); }

// Empty both when no entry exists and when the entry's data is null.
std::span<const BYTE> FindData(Type type, WORD id) {
  const Entry* e = Find(type, id);
  if (!e || !e->data) return {};
  return std::span<const BYTE>(e->data, e->size);
}

const DialogTemplate* FindDialog(WORD id) {
  const Entry* e = Find(Type::Dialog, id);
  return e ? e->dialog : nullptr;
}

}  // namespace miniwin::res

using namespace miniwin::res;

namespace {

// Resource names are numbers here; a name given as a string is not found.
bool IdOf(LPCWSTR name, WORD* id) {
  // A null name or a string name fails; otherwise the number is the pointer's value cut to 16
  // bits.
  if (!name || !IS_INTRESOURCE(name)) return false;
  *id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  return true;
}

std::size_t Length(const char16_t* s) {
  std::size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

}  // namespace

// A fixed non-null handle; no lookup here reads it.
HINSTANCE AfxGetResourceHandleDefault() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000)); }

// Only a null name, the program's own module, gets a handle; any named module gives null.
HMODULE GetModuleHandle(LPCWSTR moduleName) { return moduleName ? nullptr : AfxGetResourceHandleDefault(); }

int LoadString(HINSTANCE, UINT id, LPWSTR buffer, int maxCount) {
  // An id above 0xFFFF cannot be a resource number, so 0 is returned without touching the buffer.
  if (!buffer || id > 0xFFFF) return 0;
  const Entry* e = Find(Type::String, static_cast<WORD>(id));
  if (!e || !e->text) {
    if (maxCount > 0) buffer[0] = 0;
    SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NOT_FOUND));
    return 0;
  }
  int n = static_cast<int>(Length(e->text));
  // Here buffer is really a slot for a char16_t pointer: the string is not copied and is not cut
  // to any length.
  if (maxCount == 0) {
    *reinterpret_cast<const char16_t**>(buffer) = e->text;
    return n;
  }
  // Truncation keeps room for the terminator: maxCount 5 with a 19-character string copies 4.
  n = std::min(n, maxCount - 1);
  std::copy_n(e->text, n, buffer);
  buffer[n] = 0;
  return n;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HICON LoadIcon(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HICON>(LoadImage(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HANDLE LoadImage(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  WORD id;
  if (!IdOf(name, &id)) {
    SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NOT_FOUND));
    return nullptr;
  }
  if (type == IMAGE_BITMAP) {
    auto bytes = FindData(Type::Bitmap, id);
    if (bytes.empty()) {
      SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NOT_FOUND));
      return nullptr;
    }
    // On a high-DPI desktop the picture drawn for its scale, when the program has
    // one; it keeps the 1x picture's logical size. Without one the 1x picture is
    // enlarged where it is drawn.
    const int scale = miniwin::gdi::ScreenScale();
    // The 1x picture must exist even when a scaled one does, and a failed hi-res decode falls back
    // to the 1x bytes.
    if (const Entry* e = scale > 1 ? FindScaled(Type::Bitmap, id, scale) : nullptr; e && e->data)
      if (HBITMAP hires = LoadBitmapFromMemory(std::span<const BYTE>(e->data, e->size), scale)) return hires;
    return LoadBitmapFromMemory(bytes);
  }
  // Cursors and any other type return null without setting an error.
  if (type != IMAGE_ICON) return nullptr;
  auto bytes = FindData(Type::Icon, id);
  if (bytes.empty()) {
    SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NOT_FOUND));
    return nullptr;
  }
  // Only zero sizes are replaced; an explicit cx or cy is kept.
  if (flags & LR_DEFAULTSIZE) {
    if (!cx) cx = GetSystemMetrics(SM_CXICON);
    if (!cy) cy = GetSystemMetrics(SM_CYICON);
  }
  if (!(flags & LR_SHARED)) return LoadIconFromMemory(bytes, cx, cy);
  // Shared icons live as long as the process: one per number and size.
  static std::mutex lock;
  static std::map<std::tuple<WORD, int, int>, HICON> shared;
  std::lock_guard g(lock);
  // The key leaves out the instance. A failed load leaves the slot null, so the next call tries
  // again.
  HICON& slot = shared[{id, cx, cy}];
  if (!slot) slot = LoadIconFromMemory(bytes, cx, cy);
  return slot;
}
