/*
 * Implements CString's trimming, raw buffer access and printf-style formatting. FormatV walks the
 * wide format string and rebuilds each conversion as a narrow C specification. Numeric and pointer
 * values go through snprintf in AppendC; characters and strings are padded directly in UTF-16 by
 * AppendPadded. Format and AppendFormat only wrap FormatV around a va_list. ReleaseBuffer sets the
 * final length after text was written through the pointer GetBuffer returned.
 */
#include "platform/afx/cstring.h"

#include <cstdio>

namespace {

// Space plus the range tab through carriage return: tab, newline, vertical tab, form feed and
// carriage return.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Formats one numeric or narrow conversion through the C library.
template <typename T>
void AppendC(std::u16string& out, const std::string& spec, T value) {
  char buffer[512];
  // snprintf returns the full length it needed even when it cut the output short, so n shows
  // whether the stack buffer was big enough; a negative n appends nothing.
  int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    out += miniwin::ToUtf16(std::string_view(buffer, static_cast<std::size_t>(n)));
    return;
  }
  // Second pass at the exact size plus the terminator, e.g. "%600d" gives n = 600 and a
  // 601-character string; the resize then drops the terminator.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  out += miniwin::ToUtf16(big);
}

// Pads a text conversion to its width.
void AppendPadded(std::u16string& out, std::u16string text, int width, int precision, bool left) {
  // Precision cuts the text, e.g. "%.3s" of "hello" keeps "hel"; width 6 then adds 3 spaces, and a
  // width not above the length adds none.
  if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) text.resize(static_cast<std::size_t>(precision));
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > text.size() ? width - text.size() : 0;
  if (!left) out.append(pad, u' ');
  out += text;
  if (left) out.append(pad, u' ');
}

}  // namespace

CString& CString::TrimLeft() {
  std::size_t i = 0;
  while (i < s_.size() && IsSpace(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  while (!s_.empty() && IsSpace(s_.back())) s_.pop_back();
  return *this;
}

// An all-space string is already empty after TrimRight.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

WCHAR* CString::GetBuffer(int minLength) {
  // Only grows the string, filling new places with zero; a smaller request keeps the current
  // length.
  if (minLength > GetLength()) s_.resize(static_cast<std::size_t>(minLength));
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // With -1 the length stops at the first zero character, so text shorter than the buffer drops
  // the unused tail.
  if (newLength < 0) s_.resize(miniwin::WideLength(s_.c_str()));
  else s_.resize(static_cast<std::size_t>(newLength));
}

void CString::Format(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(const WCHAR* format, ...) {
  // Formats into a separate string because FormatV replaces the whole content.
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  s_ += more.s_;
}

void CString::FormatV(const WCHAR* format, va_list args) {
  std::u16string out;
  std::u16string_view f = miniwin::WideView(format);
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%') {
      out += f[i];
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    std::string spec = "%";
    std::size_t j = i + 1;
    bool left = false;
    while (j < f.size() && (f[j] == u'-' || f[j] == u'+' || f[j] == u' ' || f[j] == u'#' || f[j] == u'0')) {
      if (f[j] == u'-') left = true;
      spec += static_cast<char>(f[j++]);
    }
    int width = 0, precision = -1;
    if (j < f.size() && f[j] == u'*') {
      // A '*' width takes the next int argument before the value; a negative one left-justifies,
      // e.g. -8 puts "-8" in the spec.
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        width = -width;
        spec += '-';
      }
      spec += std::to_string(width);
      ++j;
    } else {
      while (j < f.size() && f[j] >= u'0' && f[j] <= u'9') {
        width = width * 10 + (f[j] - u'0');
        spec += static_cast<char>(f[j++]);
      }
    }
    if (j < f.size() && f[j] == u'.') {
      spec += '.';
      ++j;
      // A '.' with no digits means precision 0.
      precision = 0;
      if (j < f.size() && f[j] == u'*') {
        precision = va_arg(args, int);
        spec += std::to_string(precision);
        ++j;
      } else {
        while (j < f.size() && f[j] >= u'0' && f[j] <= u'9') {
          precision = precision * 10 + (f[j] - u'0');
          spec += static_cast<char>(f[j++]);
        }
      }
    }
    enum { kDefault, kShort, kLong, kLongLong } length = kDefault;
    if (j < f.size() && f[j] == u'h') {
      length = kShort;
      ++j;
    } else if (j + 1 < f.size() && f[j] == u'l' && f[j + 1] == u'l') {
      length = kLongLong;
      j += 2;
    } else if (j < f.size() && f[j] == u'l') {
      length = kLong;
      ++j;
    } else if (j + 2 < f.size() && f[j] == u'I' && f[j + 1] == u'6' && f[j + 2] == u'4') {
      length = kLongLong;
      j += 3;
    }
    // A format ending inside a specification stops formatting, and the unfinished part is dropped.
    if (j >= f.size()) break;
    const char16_t conv = f[j];
    // The loop's ++i then resumes after the conversion character.
    i = j;
    switch (conv) {
      case u'd':
      case u'i':
        // The length letter never goes into spec; 'h' and 'l' both format as a plain int here.
        if (length == kLongLong) AppendC(out, spec + "lld", va_arg(args, long long));
        else AppendC(out, spec + "d", va_arg(args, int));
        break;
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        const char c = static_cast<char>(conv);
        if (length == kLongLong) AppendC(out, spec + "ll" + c, va_arg(args, unsigned long long));
        else AppendC(out, spec + c, va_arg(args, unsigned int));
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
        AppendC(out, spec + static_cast<char>(conv), va_arg(args, double));
        break;
      case u'c':
        // %c takes an int, as a promoted char16_t arrives; width applies, precision does not.
        AppendPadded(out, std::u16string(1, static_cast<char16_t>(va_arg(args, int))), width, -1, left);
        break;
      case u's':
        if (length == kShort) {
          const char* s = va_arg(args, const char*);
          AppendPadded(out, miniwin::ToUtf16(s ? s : "(null)"), width, precision, left);
        } else {
          const WCHAR* s = va_arg(args, const WCHAR*);
          AppendPadded(out, s ? std::u16string(miniwin::WideView(s)) : u"(null)", width, precision, left);
        }
        break;
      case u'S': {
        const char* s = va_arg(args, const char*);
        AppendPadded(out, miniwin::ToUtf16(s ? s : "(null)"), width, precision, left);
        break;
      }
      case u'p':
        AppendC(out, spec + "p", va_arg(args, void*));
        break;
      default:  // an unknown conversion is copied as it stands
        // No argument is consumed, and flags and width are dropped, e.g. "%5k" yields "%k".
        out += u'%';
        out += conv;
        break;
    }
  }
  // s_ is replaced only at the end, so a format that points into this string is still read whole.
  s_ = std::move(out);
}
