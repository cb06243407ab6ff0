/*
 * Builds and runs the tuner's display panel. Create loads the pictures and the private font, then
 * makes the lamp controls and the labels. OnSize places them and makes the fonts from the panel's
 * size. The worker stores readings and posts WM_DISPLAY_REFRESH. OnDisplayRefresh copies the
 * derived pictures, texts and change flags, then rewrites the controls. DestroyWindow frees the
 * fonts, the font resource and the labels before the panel's own window.
 */
#include "mini/tonaro/TunerDisplay.h"

#include <new>

IMPLEMENT_DYNAMIC(CClearStatic, CStatic)
BEGIN_MESSAGE_MAP(CClearStatic, CStatic)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

IMPLEMENT_DYNAMIC(CTunerDisplay, CMouseRelayWnd)
BEGIN_MESSAGE_MAP(CTunerDisplay, CMouseRelayWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_DISPLAY_REFRESH, OnDisplayRefresh)
END_MESSAGE_MAP()

namespace {

constexpr const WCHAR* kLampNames[kLampCount] = {u"Flat4",  u"Flat3",  u"Flat2",  u"Flat1", u"Center",
                                                 u"Sharp1", u"Sharp2", u"Sharp3", u"Sharp4"};
constexpr DWORD kLampStyle = WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX;

CString FrequencyLabelText(const CString& frequency) {
  // An empty frequency gives an empty label rather than "Hz" alone; "440.0" gives "440.0Hz".
  return frequency.IsEmpty() ? CString() : frequency + u"Hz";
}

void Place(CWnd* w, const RECT& r) {
  // Skips a null or uncreated window and turns the rectangle into a position and a size.
  if (w && w->m_hWnd) w->SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
}

}  // namespace

CTunerDisplay::~CTunerDisplay() {
  delete m_pDeviation;
  delete m_pFrequency;
  delete m_pNote;
}

HBITMAP CTunerDisplay::Picture(UINT id) const {
  // Index i of kPictureIds pairs with m_pictures[i]. A number not in the table yields null.
  for (std::size_t i = 0; i < kPictureIds.size(); ++i)
    if (kPictureIds[i] == id) return m_pictures[i];
  return nullptr;
}

BOOL CTunerDisplay::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                           UINT id, void*) {
  // If creation fails, nothing is loaded and no child is made.
  if (!CWnd::Create(className, windowName, style, rect, parent, id)) return 0;
  ::AddFontResourceEx(kTonalisFontPath, FR_PRIVATE, nullptr);
  for (std::size_t i = 0; i < kPictureIds.size(); ++i) m_pictures[i].LoadBitmap(kPictureIds[i]);
  // Children start at one pixel square; OnSize gives them their places once the panel has a real
  // size.
  const RECT tiny{0, 0, 1, 1};
  for (int i = 0; i < kLampCount; ++i) {
    CStatic& lamp = m_lamps[static_cast<std::size_t>(i)];
    // Control numbers follow lamp order: Center, the fifth lamp, gets kFirstLampId + 4, which is
    // 704.
    lamp.Create(kLampNames[i], kLampStyle, tiny, this, kFirstLampId + static_cast<UINT>(i));
    // Each lamp starts with its normal-view off picture.
    lamp.SetBitmap(Picture(kLampPictures[static_cast<std::size_t>(i)].off));
  }
  // A label that cannot be allocated is left out; the panel works without it.
  auto makeLabel = [&](CClearStatic*& label, const WCHAR* text, UINT labelId) {
    label = new (std::nothrow) CClearStatic;
    if (label) label->CreateEx(WS_EX_TRANSPARENT, u"STATIC", text, kLabelStyle, tiny, this, labelId);
  };
  makeLabel(m_pDeviation, u"", kDeviationLabelId);
  makeLabel(m_pNote, u"-", kNoteLabelId);
  makeLabel(m_pFrequency, u"", kFrequencyLabelId);
  return 1;
}

BOOL CTunerDisplay::DestroyWindow() {
  m_fontDeviation.DeleteObject();
  m_fontFrequency.DeleteObject();
  m_fontNote.DeleteObject();
  m_fontMarks.DeleteObject();
  ::RemoveFontResourceEx(kTonalisFontPath, FR_PRIVATE, nullptr);
  // Each label is destroyed, deleted and nulled, so the destructor's deletes afterwards see null.
  for (CClearStatic** label : {&m_pDeviation, &m_pNote, &m_pFrequency}) {
    if (*label) {
      (*label)->DestroyWindow();
      delete *label;
      *label = nullptr;
    }
  }
  return CWnd::DestroyWindow();
}

void CTunerDisplay::ShowPictures(const std::array<UINT, kLampCount>& pictures) {
  for (int i = 0; i < kLampCount; ++i) {
    CStatic& lamp = m_lamps[static_cast<std::size_t>(i)];
    if (lamp.m_hWnd) lamp.SetBitmap(Picture(pictures[static_cast<std::size_t>(i)]));
  }
}

void CTunerDisplay::SetLabel(CClearStatic* label, const CString& text, bool repaint) {
  if (!label || !label->m_hWnd) return;
  label->SetWindowText(text);
  // With repaint, the label is invalidated and painted at once; Reset passes false.
  if (repaint) {
    label->Invalidate(TRUE);
    label->UpdateWindow();
  }
}

// Runs on the worker thread: the control changes below are requests that the
// window thread carries out while the worker waits.
void CTunerDisplay::Reset() {
  // The idle values are also stored, so a later refresh keeps the idle look. Without a window,
  // only the stored reading changes.
  SetReading(u"", u"-", 0);
  if (!m_hWnd) return;
  ShowPictures(OffPictures());
  SetLabel(m_pDeviation, CString(), false);
  SetLabel(m_pNote, CString(u"-"), false);
  SetLabel(m_pFrequency, CString(), false);
}

LRESULT CTunerDisplay::OnDisplayRefresh(WPARAM, LPARAM) {
  // A refresh that arrives before the lamps exist does nothing.
  if (!LampsExist()) return 0;
  std::array<UINT, kLampCount> pictures;
  CString note, deviation, frequency;
  bool noteChanged, deviationChanged, frequencyChanged;
  {
    // All reading and clearing happens inside this block. Controls are changed only after it, so
    // the lock is never held while a window is called.
    std::lock_guard<std::mutex> hold(m_lock);
    UpdateIndicators();
    pictures = m_nLampPicture;
    note = m_strNote;
    deviation = m_strDeviation;
    frequency = FrequencyLabelText(m_strFrequency);
    noteChanged = m_bNoteChanged;
    deviationChanged = m_bDeviationChanged;
    frequencyChanged = m_bFrequencyChanged;
    // Labels are rewritten only when a new reading changed them; the lamp pictures are set on
    // every refresh.
    m_bNoteChanged = m_bDeviationChanged = m_bFrequencyChanged = false;
  }
  ShowPictures(pictures);
  if (noteChanged) SetLabel(m_pNote, note, true);
  if (deviationChanged) SetLabel(m_pDeviation, deviation, true);
  if (frequencyChanged) SetLabel(m_pFrequency, frequency, true);
  return 0;
}

void CTunerDisplay::OnSize(UINT type, int cx, int cy) {
  CMouseRelayWnd::OnSize(type, cx, cy);
  // Only a normal size with a nonzero area re-lays the panel. A minimised or empty size keeps the
  // previous layout and fonts.
  if (!LampsExist() || type != SIZE_RESTORED || cx == 0 || cy == 0) return;
  CalcTunerLayout(cx, cy, m_layout);
  for (int i = 0; i < kLampCount; ++i) Place(&m_lamps[static_cast<std::size_t>(i)], m_layout.lamps[static_cast<std::size_t>(i)]);
  Place(m_pDeviation, m_layout.deviation);
  Place(m_pNote, m_layout.note);
  Place(m_pFrequency, m_layout.frequency);

  // At 289 x 102, for example, the deviation font is 17 high (102 / 6) and 12 wide (289 / 24) at
  // weight 700.
  const TunerFonts sizes = TunerFontsFor(cx, cy);
  auto make = [](CFont& font, const TunerFontSize& size, const WCHAR* face) {
    // Deleting first lets every resize replace the previous font.
    font.DeleteObject();
    font.CreateFont(size.height, size.width, 0, 0, size.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face);
  };
  // A null face leaves the typeface to the FF_SWISS family.
  make(m_fontDeviation, sizes.deviation, nullptr);
  make(m_fontFrequency, sizes.frequency, nullptr);
  make(m_fontNote, sizes.note, u"Tonalis");
  make(m_fontMarks, sizes.marks, u"Tonalis");
  if (m_pDeviation && m_pDeviation->m_hWnd) m_pDeviation->SetFont(&m_fontDeviation, TRUE);
  if (m_pFrequency && m_pFrequency->m_hWnd) m_pFrequency->SetFont(&m_fontFrequency, TRUE);
  if (m_pNote && m_pNote->m_hWnd) m_pNote->SetFont(&m_fontNote, TRUE);
}

void CTunerDisplay::OnPaint() {
  CPaintDC dc(this);
  int oldMode = dc.SetBkMode(TRANSPARENT);
  // Until OnSize has made the marks font, the marks use the device context's current font.
  CFont* oldFont = m_fontMarks.m_hObject ? dc.SelectObject(&m_fontMarks) : nullptr;
  RECT left = m_layout.leftMarks;
  RECT right = m_layout.rightMarks;
  // DT_NOCLIP lets a mark spill past its rectangle instead of being cut off.
  dc.DrawText(u"H", 1, &left, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  dc.DrawText(u"I", 1, &right, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  dc.SetBkMode(oldMode);
  if (oldFont) dc.SelectObject(oldFont);
}
