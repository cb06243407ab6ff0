// The display's reading: which lamp a deviation lights, the deviation text, the
// whole-number rule that keeps the labels still, and the hand-over to the window
// thread.
#include <gtest/gtest.h>

#include <string>

#include "mini/tonaro/MouseRelayWnd.h"
#include "platform/backend/headless/video_headless.h"

namespace {

// The reading without the panel's controls: Reset stores the idle reading only.
class CReadingOnly : public CMouseRelayWnd {
 public:
  // Going through SetReading means the idle reading raises the change flags just as a measured one
  // does, which the reset test below relies on.
  void Reset() override { SetReading(u"", u"-", 0); }
};

// The lamp whose picture is an "on" picture, or kLampCount; fails on two lit lamps.
int LitLamp(const CMouseRelayWnd& d) {
  // kLampCount stands for "no lamp lit"; once a match has set lit, a second match finds it no
  // longer equal to kLampCount and fails the expectation.
  int lit = kLampCount;
  for (int i = 0; i < kLampCount; ++i) {
    const LampPictures& p = kLampPictures[static_cast<std::size_t>(i)];
    // A lamp counts as lit with either its normal "on" picture or its maximised one, so the helper
    // works in both views.
    if (d.m_nLampPicture[static_cast<std::size_t>(i)] == p.on || d.m_nLampPicture[static_cast<std::size_t>(i)] == p.maxOn) {
      EXPECT_EQ(lit, kLampCount) << "two lamps lit";
      lit = i;
    }
  }
  return lit;
}

struct Shown {
  int lamp;
  std::u16string deviation;
};
// UpdateIndicators runs first because the lamp pictures and the deviation text are derived from
// the stored reading only there; reading them straight after SetReading would give the previous
// values.
Shown Refresh(CReadingOnly& d) {
  d.UpdateIndicators();
  return {LitLamp(d), d.m_strDeviation.str()};
}

TEST(TunerDisplayState, LampsAndDeviationTextFollowTheDeviation) {
  struct Case {
    const char16_t* note;
    float deviation;
    int lamp;
    const char16_t* text;
    float stored;
  };
  // The cases trace the bands: below 3 in size lights the centre, 3 up to 6 the first lamp, 6 up
  // to 12 the second, 12 up to 25 the third, 25 and above the fourth. The text drops the fraction
  // toward zero, so 12.7 shows "+12%" and -0.4 shows "0%" with no sign. 80 is stored as 50. A note
  // of "-" or "" with 1.0 or -2.0 shows nothing, yet "-" with 12.0 still lights kSharp3.
  const Case cases[] = {
      {u"A", 2.99f, kCenter, u"+2%", 2.99f},    {u"A", -2.99f, kCenter, u"-2%", -2.99f},
      {u"A", 3.0f, kSharp1, u"+3%", 3.0f},      {u"A", -3.0f, kFlat1, u"-3%", -3.0f},
      {u"A", 5.99f, kSharp1, u"+5%", 5.99f},    {u"A", 6.0f, kSharp2, u"+6%", 6.0f},
      {u"A", -6.0f, kFlat2, u"-6%", -6.0f},     {u"A", 12.0f, kSharp3, u"+12%", 12.0f},
      {u"A", -11.99f, kFlat2, u"-11%", -11.99f}, {u"A", -12.0f, kFlat3, u"-12%", -12.0f},
      {u"A", 24.99f, kSharp3, u"+24%", 24.99f}, {u"A", 25.0f, kSharp4, u"+25%", 25.0f},
      {u"A", -25.0f, kFlat4, u"-25%", -25.0f},  {u"A", 80.0f, kSharp4, u"+50%", 50.0f},
      {u"A", -80.0f, kFlat4, u"-50%", -50.0f},  {u"A", 0.4f, kCenter, u"0%", 0.4f},
      {u"A", -0.4f, kCenter, u"0%", -0.4f},     {u"A", 12.7f, kSharp3, u"+12%", 12.7f},
      {u"-", 1.0f, kLampCount, u"", 1.0f},      {u"", -2.0f, kLampCount, u"", -2.0f},
      {u"-", 12.0f, kSharp3, u"+12%", 12.0f},   {u"C\u266F", -7.9f, kFlat2, u"-7%", -7.9f},
  };
  for (const Case& c : cases) {
    // A fresh display for each case, so the whole-number rule cannot keep a value from the case
    // before.
    CReadingOnly d;
    EXPECT_EQ(d.SetReading(u"440", c.note, c.deviation), 1);  // no window: stored, nothing posted
    EXPECT_FLOAT_EQ(d.m_fDeviation, c.stored) << c.deviation;
    Shown s = Refresh(d);
    EXPECT_EQ(s.lamp, c.lamp) << c.deviation;
    EXPECT_EQ(s.deviation, c.text) << c.deviation;
  }
}

TEST(TunerDisplayState, ADeviationMovesOnlyWhenItsWholeNumberDoes) {
  CReadingOnly d;
  d.Reset();
  d.SetReading(u"441", u"A", 5.2f);
  EXPECT_EQ(Refresh(d).lamp, kSharp1);
  // The flags are cleared by hand so the next SetReading's flags show only what that call changed.
  d.m_bDeviationChanged = d.m_bNoteChanged = d.m_bFrequencyChanged = false;

  // 5.9 has the same whole number as 5.2, so neither the deviation nor the unchanged texts are
  // stored or flagged; 6.1 reaches 6 and is stored along with the new frequency text.
  d.SetReading(u"441", u"A", 5.9f);
  EXPECT_FLOAT_EQ(d.m_fDeviation, 5.2f);
  EXPECT_FALSE(d.m_bDeviationChanged);
  EXPECT_FALSE(d.m_bNoteChanged);
  EXPECT_FALSE(d.m_bFrequencyChanged);

  d.SetReading(u"442", u"A", 6.1f);
  EXPECT_FLOAT_EQ(d.m_fDeviation, 6.1f);
  EXPECT_TRUE(d.m_bDeviationChanged);
  EXPECT_TRUE(d.m_bFrequencyChanged);
  EXPECT_FALSE(d.m_bNoteChanged);
  EXPECT_EQ(Refresh(d).lamp, kSharp2);

  // The same rule on the flat side: -5.2 then -5.9 keeps -5.2.
  d.SetReading(u"430", u"A", -5.2f);
  d.SetReading(u"430", u"A", -5.9f);
  EXPECT_FLOAT_EQ(d.m_fDeviation, -5.2f);
}

TEST(TunerDisplayState, ResetShowsTheIdleLookAndTheNextReadingAlwaysCounts) {
  CReadingOnly d;
  d.SetReading(u"440", u"A", 0.3f);
  d.m_bDeviationChanged = d.m_bNoteChanged = d.m_bFrequencyChanged = false;
  d.Reset();
  EXPECT_TRUE(d.m_bDeviationChanged && d.m_bNoteChanged && d.m_bFrequencyChanged);
  Shown idle = Refresh(d);
  EXPECT_EQ(idle.lamp, kLampCount);
  EXPECT_EQ(idle.deviation, u"");
  EXPECT_EQ(d.m_strNote, u"-");
  EXPECT_EQ(d.m_strFrequency, u"");
  // Cleared so the check below sees that SetReading, not Reset, raised it.
  d.m_bDeviationChanged = false;

  // 0.3 after the reset's 0 is in the same whole number, and is stored all the same.
  d.SetReading(u"440", u"A", 0.3f);
  EXPECT_FLOAT_EQ(d.m_fDeviation, 0.3f);
  EXPECT_TRUE(d.m_bDeviationChanged);
  EXPECT_EQ(Refresh(d).deviation, u"0%");
}

TEST(TunerDisplayState, AnAbsentTextChangesNothing) {
  CReadingOnly d;
  d.SetReading(u"440", u"A", 7.0f);
  d.m_bDeviationChanged = d.m_bNoteChanged = d.m_bFrequencyChanged = false;
  // A null text rejects the whole reading: 0 is returned and neither the other text nor the
  // deviation is kept.
  EXPECT_EQ(d.SetReading(u"500", nullptr, 20.0f), 0);
  EXPECT_EQ(d.SetReading(nullptr, u"B", 20.0f), 0);
  EXPECT_EQ(d.m_strFrequency, u"440");
  EXPECT_EQ(d.m_strNote, u"A");
  EXPECT_FLOAT_EQ(d.m_fDeviation, 7.0f);
  EXPECT_FALSE(d.m_bDeviationChanged || d.m_bNoteChanged || d.m_bFrequencyChanged);
}

TEST(TunerDisplayState, MaximisedViewUsesTheSolidPictures) {
  CReadingOnly d;
  // The maximised flag switches UpdateIndicators to the solid picture set; the centre lamp has one
  // picture when it is lit and another when a different lamp is lit.
  d.m_bMaximized = true;
  d.SetReading(u"446", u"A", 7.0f);
  d.UpdateIndicators();
  for (int i = 0; i < kLampCount; ++i) {
    UINT expected = i == kSharp2 ? 135u : (i == kCenter ? 136u : 134u);
    EXPECT_EQ(d.m_nLampPicture[static_cast<std::size_t>(i)], expected) << i;
  }
  d.SetReading(u"440", u"A", 0.0f);
  d.UpdateIndicators();
  EXPECT_EQ(d.m_nLampPicture[kCenter], 133u);
  EXPECT_EQ(d.m_nLampPicture[kSharp2], 134u);
  // Leaving the maximised view and refreshing redraws every lamp from the normal set without a new
  // reading.
  d.m_bMaximized = false;
  d.UpdateIndicators();
  EXPECT_EQ(d.m_nLampPicture[kCenter], 165u);
  EXPECT_EQ(d.m_nLampPicture[kFlat4], 150u);
}

// With a window, a reading is handed over as one posted WM_DISPLAY_REFRESH.
TEST(TunerDisplayState, AReadingPostsARefreshToItsWindow) {
  miniwin::backend::UseHeadlessVideo();
  CReadingOnly d;
  ASSERT_TRUE(d.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr));
  MSG m;
  // Drains the messages from creation, so the filtered peek below can only find the refresh.
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_NE(d.SetReading(u"440", u"A", 1.0f), 0);
  // A refresh with wParam and lParam both 0 carries no data: the reading travels in the display's
  // own fields.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_DISPLAY_REFRESH, WM_DISPLAY_REFRESH, PM_REMOVE));
  EXPECT_EQ(m.hwnd, d.m_hWnd);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(m.lParam, 0);
  d.DestroyWindow();
}

}  // namespace
