// Internal: conversions between the layer's UTF-16 strings and FreeType's code
// points and fontconfig's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace miniwin::gdi::detail {

// Unpaired surrogates become U+FFFD.
std::u32string Utf16To32(std::u16string_view s);
std::string Utf16To8(std::u16string_view s);
std::u16string Utf8To16(std::string_view s);
// A counted or NUL-terminated (count < 0) string; nullptr gives an empty view.
std::u16string_view CountedString(const char16_t* s, int count);

}  // namespace miniwin::gdi::detail
