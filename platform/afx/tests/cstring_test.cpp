/*
 * Checks CString::Format against printf-style conversions (widths, flags, precision, integer
 * sizes, wide %s and %ls, narrow %S, characters and %%) and CString's slicing, trimming, searching
 * and buffer editing. Each case compares the UTF-16 result with the expected literal.
 */
#include <gtest/gtest.h>

#include "platform/afx/cstring.h"

namespace {

TEST(CStringFormat, FollowsTheFrameworksConversions) {
  struct Case {
    CString got;
    const char16_t* want;
  };
  auto fmt = [](const WCHAR* f, auto... a) {
    CString s;
    s.Format(f, a...);
    return s;
  };
  const Case cases[] = {
      {fmt(u"%.0f", 440.4), u"440"},
      {fmt(u"%.0f", 440.6), u"441"},
      {fmt(u"%d|%5d|%-4d|%04d", -7, 42, 3, 9), u"-7|   42|3   |0009"},
      {fmt(u"%u %x %X", 4294967295u, 255u, 48879u), u"4294967295 ff BEEF"},
      {fmt(u"%ld", static_cast<LONG>(-8)), u"-8"},
      {fmt(u"%lld", -5000000000LL), u"-5000000000"},
      {fmt(u"%s and %ls", u"C\u266f3", u"B\u266d2"), u"C\u266f3 and B\u266d2"},
      {fmt(u"[%5s][%-3s][%.2s]", u"ab", u"x", u"wxyz"), u"[   ab][x  ][wx]"},
      {fmt(u"%S", "narrow"), u"narrow"},
      {fmt(u"%c%c", u'H', u'\u266f'), u"H\u266f"},
      {fmt(u"100%%"), u"100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.str(), std::u16string(c.want));
}

TEST(CStringEditing, SlicesTrimsAndBuffers) {
  CString s(u"  minihelp.chm  ");
  s.Trim();
  EXPECT_EQ(s, u"minihelp.chm");
  EXPECT_EQ(s.Left(4), u"mini");
  EXPECT_EQ(s.Right(3), u"chm");
  EXPECT_EQ(s.Mid(4, 4), u"help");
  // A start past the end gives an empty string rather than failing.
  EXPECT_EQ(s.Mid(40), u"");
  EXPECT_EQ(s.Find(u'.'), 8);
  EXPECT_EQ(s.ReverseFind(u'/'), -1);
  // The 0 written at index 1 ends the text, and ReleaseBuffer takes the length from it, leaving
  // "M".
  WCHAR* buf = s.GetBuffer(32);
  buf[0] = u'M';
  buf[1] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"M");
  // FromUtf8 decodes UTF-8 bytes into the UTF-16 text shown.
  EXPECT_EQ(CString::FromUtf8("B\xe2\x99\xad").str(), u"B\u266d");
}

}  // namespace
