// Conversions between the layer's UTF-16 strings and the UTF-8 the OS speaks.
// Invalid sequences become U+FFFD rather than being dropped, so a bad name is
// visible instead of silently matching another.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/windef.h"

namespace miniwin {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);
// Length of a zero-terminated wide string; 0 for null.
std::size_t WideLength(const WCHAR* text);
inline std::u16string_view WideView(const WCHAR* text) {
  return text ? std::u16string_view(text, WideLength(text)) : std::u16string_view();
}

}  // namespace miniwin
