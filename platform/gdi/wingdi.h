// Windows-shaped drawing API: device contexts over 32-bit software surfaces, pens,
// brushes, bitmaps, regions, icons, fonts and text. Every handle is checked against
// the live object table: a stale or made-up handle makes the call fail (FALSE, 0,
// nullptr or CLR_INVALID as the Windows call would), it never touches memory.
//
// The calls are thread-safe (one lock guards the object table and the surfaces).
// Strings are UTF-16 (WCHAR = char16_t); a count of -1 means "up to the NUL".
#pragma once

#include <span>

#include "platform/base/windef.h"

// ---------------------------------------------------------------------------------
// Structures

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 0;
  WORD bmBitsPixel = 0;
  LPVOID bmBits = nullptr;
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth{};
  COLORREF lopnColor = 0;
};

struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;
};

constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  WCHAR lfFaceName[LF_FACESIZE] = {};
};
using LOGFONT = LOGFONTW;

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICW;

struct ICONINFO {
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  HBITMAP hbmMask = nullptr;
  HBITMAP hbmColor = nullptr;
};

// Filled by BeginPaint, which belongs to the window layer.
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint{};
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// ---------------------------------------------------------------------------------
// Constants

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
#define GDI_ERROR (0xFFFFFFFFL)
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1)))

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Object types (GetObjectType).
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Raster operations of BitBlt and PatBlt.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

// Brush styles.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

// Region results and combine modes.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// Text alignment (SetTextAlign).
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// DrawText formats.
constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_HIDEPREFIX = 0x00100000;
constexpr UINT DT_PREFIXONLY = 0x00200000;

// Font weights, character sets, precision, quality, pitch and family.
constexpr int FW_DONTCARE = 0;
constexpr int FW_THIN = 100;
constexpr int FW_LIGHT = 300;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE OEM_CHARSET = 255;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;
// TEXTMETRIC.tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

// AddFontResourceEx flags.
constexpr DWORD FR_PRIVATE = 0x10;
constexpr DWORD FR_NOT_ENUM = 0x20;

// DrawIconEx flags.
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_DEFAULTSIZE = 0x0008;

// GetDeviceCaps indexes.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// The size an icon has when a caller asks for "the default size".
constexpr int MINI_DEFAULT_ICON_SIZE = 32;

// ---------------------------------------------------------------------------------
// Device contexts

HDC CreateCompatibleDC(HDC hdc);  // nullptr: compatible with the screen
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);  // negative: relative to the newest saved state
int GetDeviceCaps(HDC hdc, int index);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
DWORD GetObjectType(HGDIOBJ h);

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT pt);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old);

// ---------------------------------------------------------------------------------
// Objects, selection and deletion

HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ h);
int GetObjectW(HGDIOBJ h, int size, LPVOID out);

// The typed handles convert to HGDIOBJ explicitly in this layer, so the calls the
// programs make with typed handles get overloads that keep the type.
inline HGDIOBJ ToGdiObj(HBITMAP h) { return reinterpret_cast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HBRUSH h) { return reinterpret_cast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HPEN h) { return reinterpret_cast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HFONT h) { return reinterpret_cast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HRGN h) { return reinterpret_cast<HGDIOBJ>(h); }
inline HBITMAP SelectObject(HDC hdc, HBITMAP h) { return reinterpret_cast<HBITMAP>(SelectObject(hdc, ToGdiObj(h))); }
inline HBRUSH SelectObject(HDC hdc, HBRUSH h) { return reinterpret_cast<HBRUSH>(SelectObject(hdc, ToGdiObj(h))); }
inline HPEN SelectObject(HDC hdc, HPEN h) { return reinterpret_cast<HPEN>(SelectObject(hdc, ToGdiObj(h))); }
inline HFONT SelectObject(HDC hdc, HFONT h) { return reinterpret_cast<HFONT>(SelectObject(hdc, ToGdiObj(h))); }
inline BOOL DeleteObject(HBITMAP h) { return DeleteObject(ToGdiObj(h)); }
inline BOOL DeleteObject(HBRUSH h) { return DeleteObject(ToGdiObj(h)); }
inline BOOL DeleteObject(HPEN h) { return DeleteObject(ToGdiObj(h)); }
inline BOOL DeleteObject(HFONT h) { return DeleteObject(ToGdiObj(h)); }
inline BOOL DeleteObject(HRGN h) { return DeleteObject(ToGdiObj(h)); }
inline int GetObject(HGDIOBJ h, int size, LPVOID out) { return GetObjectW(h, size, out); }
inline DWORD GetObjectType(HBITMAP h) { return GetObjectType(ToGdiObj(h)); }
inline DWORD GetObjectType(HBRUSH h) { return GetObjectType(ToGdiObj(h)); }
inline DWORD GetObjectType(HPEN h) { return GetObjectType(ToGdiObj(h)); }
inline DWORD GetObjectType(HFONT h) { return GetObjectType(ToGdiObj(h)); }
inline int GetObject(HBITMAP h, int size, LPVOID out) { return GetObjectW(ToGdiObj(h), size, out); }
inline int GetObject(HFONT h, int size, LPVOID out) { return GetObjectW(ToGdiObj(h), size, out); }
inline int GetObject(HBRUSH h, int size, LPVOID out) { return GetObjectW(ToGdiObj(h), size, out); }
inline int GetObject(HPEN h, int size, LPVOID out) { return GetObjectW(ToGdiObj(h), size, out); }

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);

// ---------------------------------------------------------------------------------
// Bitmaps and block transfers

// A 32-bit bitmap of the given size, filled with black. Every bitmap of this layer
// is 32-bit, also one made compatible with a memory DC.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP CreateBitmap(int cx, int cy, UINT planes, UINT bitsPerPixel, const void* bits);
// Decodes a BMP file image or a packed DIB (BITMAPINFOHEADER, palette, pixels) as
// bitmap resources store it. Every header field is checked against the data size;
// a bad or truncated image gives nullptr.
// With a scale above 1 the image is a picture drawn for a desktop of that scale:
// the bitmap's logical size is the image's divided by the scale (an image whose
// size is not a multiple of it is refused).
HBITMAP LoadBitmapFromMemory(std::span<const BYTE> bytes, int scale = 1);

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, int cx1, int cy1, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// ---------------------------------------------------------------------------------
// Shapes

int FillRect(HDC hdc, const RECT* rc, HBRUSH hbr);
int FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr);
BOOL InvertRect(HDC hdc, const RECT* rc);
BOOL DrawFocusRect(HDC hdc, const RECT* rc);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* pts, int count);
BOOL Polygon(HDC hdc, const POINT* pts, int count);

// ---------------------------------------------------------------------------------
// Regions and clipping (clip regions are in device units of the DC)

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rc);
BOOL SetRectRgn(HRGN h, int left, int top, int right, int bottom);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN h, int dx, int dy);
int GetRgnBox(HRGN h, LPRECT rc);
BOOL PtInRegion(HRGN h, int x, int y);
BOOL RectInRegion(HRGN h, const RECT* rc);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC hdc, HRGN h, HBRUSH hbr);
int SelectClipRgn(HDC hdc, HRGN h);  // nullptr removes the DC's own clip region
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, LPRECT rc);
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* rc);

// ---------------------------------------------------------------------------------
// Icons

// Picks the image of an ICO file image that suits cx × cy best (the nearest size,
// then the most colours) and scales it to cx × cy; 0 keeps the chosen image's own
// size in that dimension (the image is picked for the default icon size then).
HICON LoadIconFromMemory(std::span<const BYTE> bytes, int cx, int cy);
// One icon image as an RT_ICON resource holds it (a DIB with its AND mask).
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int cx, int cy, UINT flags);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DestroyIcon(HICON icon);
HICON CopyIcon(HICON icon);
BOOL GetIconInfo(HICON icon, ICONINFO* info);  // the caller deletes both bitmaps

// ---------------------------------------------------------------------------------
// Fonts and text

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
HFONT CreateFontIndirectW(const LOGFONTW* lf);
// Adds a font file to this process's fonts (FR_PRIVATE). A Windows-style relative
// path (".\dir\file.ttf") is taken relative to the current directory. Returns the
// number of faces added, 0 on failure. Adds of one file are counted; the file stays
// until it has been removed as often as it was added.
int AddFontResourceExW(LPCWSTR path, DWORD flags, LPVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, LPVOID reserved);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT* dx);
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size);
// nFit counts the characters that fit in maxExtent (when fit is given); dx gets the
// extent of each prefix of the string.
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, SIZE* size);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm);
// The family name of the face the selected font was matched to.
int GetTextFaceW(HDC hdc, int count, LPWSTR face);

inline HFONT CreateFont(int h, int w, int esc, int ori, int weight, DWORD it, DWORD ul, DWORD so, DWORD cs, DWORD op,
                        DWORD cp, DWORD q, DWORD pf, LPCWSTR face) {
  return CreateFontW(h, w, esc, ori, weight, it, ul, so, cs, op, cp, q, pf, face);
}
inline HFONT CreateFontIndirect(const LOGFONTW* lf) { return CreateFontIndirectW(lf); }
inline int AddFontResourceEx(LPCWSTR path, DWORD flags, LPVOID reserved) { return AddFontResourceExW(path, flags, reserved); }
inline BOOL RemoveFontResourceEx(LPCWSTR path, DWORD flags, LPVOID reserved) {
  return RemoveFontResourceExW(path, flags, reserved);
}
inline BOOL TextOut(HDC hdc, int x, int y, LPCWSTR s, int n) { return TextOutW(hdc, x, y, s, n); }
inline BOOL ExtTextOut(HDC hdc, int x, int y, UINT o, const RECT* rc, LPCWSTR s, UINT n, const INT* dx) {
  return ExtTextOutW(hdc, x, y, o, rc, s, n, dx);
}
inline int DrawText(HDC hdc, LPCWSTR s, int n, LPRECT rc, UINT f) { return DrawTextW(hdc, s, n, rc, f); }
inline BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR s, int n, SIZE* sz) { return GetTextExtentPoint32W(hdc, s, n, sz); }
inline BOOL GetTextMetrics(HDC hdc, TEXTMETRICW* tm) { return GetTextMetricsW(hdc, tm); }
inline int GetTextFace(HDC hdc, int n, LPWSTR face) { return GetTextFaceW(hdc, n, face); }
