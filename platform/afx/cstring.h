// CString: the framework's wide string, UTF-16 like all text of the programs.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/base/text.h"
#include "platform/base/windef.h"

class CString {
 public:
  CString() = default;
  CString(const WCHAR* text) : s_(miniwin::WideView(text)) {}  // NOLINT: implicit as in the framework
  CString(const WCHAR* text, int length) : s_(text ? std::u16string(text, static_cast<std::size_t>(length)) : u"") {}
  CString(std::u16string text) : s_(std::move(text)) {}  // NOLINT
  CString(WCHAR ch, int repeat = 1) : s_(static_cast<std::size_t>(repeat > 0 ? repeat : 0), ch) {}

  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty() ? TRUE : FALSE; }
  void Empty() { s_.clear(); }
  WCHAR GetAt(int i) const { return s_.at(static_cast<std::size_t>(i)); }
  WCHAR operator[](int i) const { return GetAt(i); }
  void SetAt(int i, WCHAR ch) { s_.at(static_cast<std::size_t>(i)) = ch; }
  operator const WCHAR*() const { return s_.c_str(); }  // NOLINT: the framework's conversion
  const WCHAR* GetString() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::string ToUtf8() const { return miniwin::ToUtf8(s_); }
  static CString FromUtf8(std::string_view text) { return CString(miniwin::ToUtf16(text)); }

  CString& operator=(const WCHAR* text) {
    s_ = miniwin::WideView(text);
    return *this;
  }
  CString& operator+=(const CString& other) {
    s_ += other.s_;
    return *this;
  }
  CString& operator+=(const WCHAR* text) {
    s_ += miniwin::WideView(text);
    return *this;
  }
  CString& operator+=(WCHAR ch) {
    s_ += ch;
    return *this;
  }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend CString operator+(CString a, const WCHAR* b) { return a += b; }
  friend CString operator+(const WCHAR* a, const CString& b) { return CString(a) += b; }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const WCHAR* b) { return a.s_ == miniwin::WideView(b); }
  int Compare(const WCHAR* other) const { return s_.compare(miniwin::WideView(other)); }

  int Find(WCHAR ch, int start = 0) const { return Index(s_.find(ch, Start(start))); }
  int Find(const WCHAR* sub, int start = 0) const { return Index(s_.find(miniwin::WideView(sub), Start(start))); }
  int ReverseFind(WCHAR ch) const { return Index(s_.rfind(ch)); }
  CString Left(int n) const { return CString(s_.substr(0, Count(n))); }
  CString Right(int n) const {
    std::size_t c = Count(n);
    return CString(c >= s_.size() ? s_ : s_.substr(s_.size() - c));
  }
  CString Mid(int first) const { return CString(Start(first) >= s_.size() ? u"" : s_.substr(Start(first))); }
  CString Mid(int first, int n) const {
    return CString(Start(first) >= s_.size() ? u"" : s_.substr(Start(first), Count(n)));
  }
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();

  // Buffer access for APIs that write text: GetBuffer(n) gives room for n characters
  // and a terminator; ReleaseBuffer(-1) takes the length from the terminator.
  WCHAR* GetBuffer(int minLength = 0);
  void ReleaseBuffer(int newLength = -1);

  // printf-style formatting with the framework's meanings: %s and %ls take a wide
  // string, %S and %hs a narrow one, %c a wide character; 'l' keeps 32-bit integers
  // (as LONG and DWORD are), 'll' or 'I64' takes 64 bits.
  void Format(const WCHAR* format, ...);
  void FormatV(const WCHAR* format, va_list args);
  void AppendFormat(const WCHAR* format, ...);

 private:
  static std::size_t Start(int i) { return i < 0 ? 0 : static_cast<std::size_t>(i); }
  static std::size_t Count(int n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }
  static int Index(std::size_t pos) { return pos == std::u16string::npos ? -1 : static_cast<int>(pos); }
  std::u16string s_;
};
