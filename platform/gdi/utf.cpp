#include "platform/gdi/utf.h"

namespace miniwin::gdi::detail {

std::u32string Utf16To32(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Worked values: 0xD800 followed by 0xDC00 gives 0x10000, and 0xDBFF followed by 0xDFFF gives
    // 0x10FFFF.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return out;
}

// Converts text between UTF-16, UTF-32 and UTF-8 for the GDI text code, and turns a
// pointer-and-count pair into a UTF-16 view. Malformed input never fails a conversion: a lone
// surrogate, a bad lead or continuation byte, a truncated sequence or a value above 0x10FFFF each
// becomes U+FFFD. Utf16To8 decodes through Utf16To32 first, so surrogate pairs and lone surrogates
// are settled before any UTF-8 bytes are produced. Utf8To16 decodes one UTF-8 sequence at a time
// and splits anything above the BMP into a surrogate pair.
std::string Utf16To8(std::u16string_view s) {
  std::string out;
  for (char32_t c : Utf16To32(s)) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string Utf8To16(std::string_view s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c = 0xFFFD;
    // The lead byte gives the number of continuation bytes: 110xxxxx needs one, 1110xxxx two and
    // 11110xxx three. A stray continuation byte, or a byte of 0xF8 or above, is marked invalid
    // with -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // An invalid lead, or a sequence cut short by the end of input, consumes only the lead byte
    // and emits U+FFFD.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      ++i;
    } else {
      // 0x3F >> extra keeps the payload bits of the lead byte: 0x1F for two-byte, 0x0F for
      // three-byte and 0x07 for four-byte sequences.
      c = extra == 0 ? b : (b & (0x3F >> extra));
      bool ok = true;
      for (int k = 1; k <= extra; ++k) {
        unsigned char n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((n & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (n & 0x3F);
      }
      i += static_cast<std::size_t>(extra) + 1;
      // A bad continuation byte or a value above 0x10FFFF still consumes the full sequence length,
      // but emits U+FFFD.
      if (!ok || c > 0x10FFFF) c = 0xFFFD;
    }
    // Code points above the BMP are split into a high and a low surrogate: 0x10000 becomes 0xD800
    // followed by 0xDC00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string_view CountedString(const char16_t* s, int count) {
  // A null pointer always gives an empty view, whatever count is. A negative count reads up to the
  // terminator.
  if (!s) return {};
  if (count < 0) return std::u16string_view(s);
  return std::u16string_view(s, static_cast<std::size_t>(count));
}

}  // namespace miniwin::gdi::detail
