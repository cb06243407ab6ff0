#include <gtest/gtest.h>

#include "platform/base/text.h"

using miniwin::ToUtf16;
using miniwin::ToUtf8;

TEST(Text, RoundTripsEveryPlaneAndMarksBrokenInput) {
  const std::u16string wide = u"A\u00e9\u266f\u266d\U0001D11E";  // letters, accidentals, a clef
  EXPECT_EQ(ToUtf16(ToUtf8(wide)), wide);
  EXPECT_EQ(ToUtf8(u"\u266f"), "\xe2\x99\xaf");
  EXPECT_EQ(ToUtf16("\xff" "a"), u"\uFFFDa");          // not a lead byte
  EXPECT_EQ(ToUtf16("\xe2\x99"), u"\uFFFD\uFFFD");     // truncated sequence
  EXPECT_EQ(ToUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");     // overlong encoding of '/'
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");  // lone surrogate
}
