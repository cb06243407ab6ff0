/*
 * Picks FreeType faces for LOGFONTW requests through a fontconfig configuration private to the
 * process, works out GDI-style text metrics for them, and renders glyphs on demand into coverage
 * bitmaps kept per font. A FontObject is realised through a request cache: on a miss,
 * RealFont::Realize matches a family (falling back by pitch and family), and Open sizes the face
 * and fills the metrics. GetGlyph then loads, transforms and renders each code point once. Adding
 * a new private file, or dropping the last add of one, moves the generation on and empties the
 * cache, so each FontObject matches anew on its next Realize.
 */
#include "platform/gdi/font.h"

#include "platform/base/datapath.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <strings.h>

#include "platform/gdi/utf.h"

namespace miniwin::gdi::detail {

// Owns the FreeType library handle. lib stays null when initialisation fails, and Open and
// AddPrivateFont check for that. Each opened RealFont holds a reference in lib_, so its face is
// done before the library is.
struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};

namespace {

struct FcConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

// The font state of the process: one FreeType library, one fontconfig
// configuration of our own (so the private files we add go to it and nowhere
// else), the private files with their add counts, and realised fonts by request.
struct FontSystem {
  std::shared_ptr<FtLibrary> ft = std::make_shared<FtLibrary>();
  // Can be null; MatchFamily and AddPrivateFont check for that before using it.
  std::unique_ptr<FcConfig, FcConfigDeleter> config{FcInitLoadConfigAndFonts()};
  // Absolute path to the number of adds not yet matched by a remove.
  std::map<std::string, int> privateFiles;
  // Compared against the generation a FontObject stored when it was realised; a mismatch forces a
  // fresh match.
  unsigned generation = 1;
  // Keyed by CacheKey; emptied whenever fonts change, or once it holds 64 entries.
  std::map<std::string, std::shared_ptr<RealFont>> cache;
};

FontSystem& Fonts() {
  static FontSystem fs;
  return fs;
}

// The face name is lowercased, so "Arial" and "arial" share an entry. Italic is always a single
// digit, so joining it with the charset without a separator stays unambiguous. For example, Arial
// at height -12, weight 400, all else 0 gives "arial|-12|0|400|00|0|0".
std::string CacheKey(const LOGFONTW& lf) {
  std::string k = Utf16To8(std::u16string_view(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName)));
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  k += '|' + std::to_string(lf.lfHeight) + '|' + std::to_string(lf.lfWidth) + '|' + std::to_string(lf.lfWeight) + '|' +
       std::to_string(lf.lfItalic != 0) + std::to_string(lf.lfCharSet) + '|' + std::to_string(lf.lfPitchAndFamily) +
       '|' + std::to_string(lf.lfQuality);
  return k;
}

// The face a request falls back to, and the generic family behind it when even that
// face is not installed. Naming the face keeps text the same on every machine that
// has fonts-dejavu-core, whatever else is installed.
struct FallbackFace {
  const char* face;
  const char* generic;
};
// The low two bits hold the pitch and the high nibble holds the family. For example, 0x31
// (FIXED_PITCH|FF_MODERN) gives the mono face, FF_ROMAN gives serif, and FF_SWISS, FF_DONTCARE and
// the rest give sans.
FallbackFace FallbackFor(BYTE pitchAndFamily) {
  BYTE family = pitchAndFamily & 0xF0;
  if ((pitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN) return {"DejaVu Sans Mono", "monospace"};
  if (family == FF_ROMAN) return {"DejaVu Serif", "serif"};
  return {"DejaVu Sans", "sans-serif"};
}

// A language fontconfig can prefer for a non-Latin character set.
const char* CharsetLanguage(BYTE charset) {
  // Any other charset returns nullptr, and then no FC_LANG is added to the pattern.
  switch (charset) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GREEK_CHARSET: return "el";
    case TURKISH_CHARSET: return "tr";
    case HEBREW_CHARSET: return "he";
    case ARABIC_CHARSET: return "ar";
    case BALTIC_CHARSET: return "lt";
    case RUSSIAN_CHARSET: return "ru";
    case THAI_CHARSET: return "th";
    case EASTEUROPE_CHARSET: return "pl";
    default: return nullptr;
  }
}

struct Match {
  std::string file;
  int index = 0;
  std::string family;
  double weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  bool scalable = true;
};

// Asks fontconfig for the best face for one family name; nullopt when the face it
// offers belongs to another family (the requested one is not installed) and
// `exact` is set.
std::optional<Match> MatchFamily(const std::string& family, const LOGFONTW& lf, bool exact) {
  FontSystem& fs = Fonts();
  if (!fs.config) return std::nullopt;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // A weight of 0 means FW_NORMAL; any other value is clamped to 1..1000 before conversion to
  // fontconfig's scale. For example, 700 maps to FC_WEIGHT_BOLD.
  int weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 1, 1000);
  FcPatternAddDouble(pat, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // fontconfig may still return a non-scalable face, so Realize checks m->scalable as well.
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  if (const char* lang = CharsetLanguage(lf.lfCharSet)) {
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  }
  // The config substitutions must run before the default ones, and both must run before
  // FcFontMatch.
  FcConfigSubstitute(fs.config.get(), pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(fs.config.get(), pat, &result);
  FcPatternDestroy(pat);
  if (!found) return std::nullopt;

  std::optional<Match> m;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
    // Generic names such as "monospace" resolve to some other family, so a non-exact match accepts
    // whatever fontconfig offers.
    bool familyOk = !exact;
    FcChar8* fam = nullptr;
    std::string first;
    // A face can list several family names. The first one listed is kept unless one equals the
    // request case-insensitively; in that case the font's own spelling of that name is kept.
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
      const char* f = reinterpret_cast<const char*>(fam);
      if (i == 0) first = f;
      if (strcasecmp(f, family.c_str()) == 0) {
        familyOk = true;
        first = f;
      }
    }
    if (familyOk) {
      m.emplace();
      m->file = reinterpret_cast<const char*>(file);
      m->family = first;
      FcPatternGetInteger(found, FC_INDEX, 0, &m->index);
      FcPatternGetDouble(found, FC_WEIGHT, 0, &m->weight);
      FcPatternGetInteger(found, FC_SLANT, 0, &m->slant);
      FcBool scalable = FcTrue;
      FcPatternGetBool(found, FC_SCALABLE, 0, &scalable);
      m->scalable = scalable != FcFalse;
    }
  }
  FcPatternDestroy(found);
  return m;
}

// lround rounds halves away from zero: 2.5 gives 3, and -2.5 gives -3.
long Round(double v) { return std::lround(v); }

}  // namespace

RealFont::~RealFont() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

// Tries the named face exactly, then the named fallback face, then its generic family. For
// example, "MS Shell Dlg" with FF_SWISS becomes DejaVu Sans, or "sans-serif" if that is absent.
// fallback_ is set only when a name was given but not used.
std::shared_ptr<RealFont> RealFont::Realize(const LOGFONTW& lf) {
  std::string face = Utf16To8(std::u16string_view(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName)));
  std::optional<Match> m;
  bool fallback = false;
  if (!face.empty()) m = MatchFamily(face, lf, true);
  if (!m || !m->scalable) {
    // Faces that are not installed ("MS Shell Dlg", "System", a private font that
    // was never added) are drawn with the generic family of their pitch and family.
    fallback = !face.empty();
    FallbackFace fb = FallbackFor(lf.lfPitchAndFamily);
    m = MatchFamily(fb.face, lf, true);
    if (!m || !m->scalable) m = MatchFamily(fb.generic, lf, false);
  }
  if (!m) return nullptr;
  std::shared_ptr<RealFont> rf(new RealFont);
  int wanted = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
  // Weight is simulated when at least FW_SEMIBOLD is wanted but the matched face is lighter than
  // demibold on fontconfig's scale. For example, a request for 700 that gets only a Regular face.
  bool simBold = wanted >= FW_SEMIBOLD && m->weight < FC_WEIGHT_DEMIBOLD;
  // An oblique or italic face counts as slanted already; only a roman face gets the shear.
  bool simItalic = lf.lfItalic && m->slant == FC_SLANT_ROMAN;
  if (!rf->Open(lf, m->file, m->index, simBold, simItalic)) return nullptr;
  rf->family_ = Utf8To16(m->family);
  rf->fallback_ = fallback;
  return rf;
}

bool RealFont::Open(const LOGFONTW& lf, const std::string& file, int index, bool simBold, bool simItalic) {
  lib_ = Fonts().ft;
  if (!lib_->lib) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(lib_->lib, file.c_str(), index, &face) != 0) return false;
  // Stored before the checks below, so the destructor frees the face when Open returns false.
  face_ = face;
  file_ = file;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
  // Symbol fonts without a Unicode map set symbolMap_, which GetGlyph uses to move codes below
  // 0x100 into the 0xF000 range.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) symbolMap_ = true;
  }
  simBold_ = simBold;
  simItalic_ = simItalic;
  mono_ = lf.lfQuality == NONANTIALIASED_QUALITY;

  const double upem = face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double winAsc = face->ascender;
  double winDesc = -face->descender;
  // An OS/2 version of 0xFFFF is FreeType's mark for a table that is not really present.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    winAsc = os2->usWinAscent;
    winDesc = os2->usWinDescent;
  }
  if (winAsc + winDesc <= 0) {
    winAsc = upem * 0.8;
    winDesc = upem * 0.2;
  }

  // A positive height asks for the cell (ascent + descent), a negative one for the
  // character height (the em); 0 means the default cell height.
  LONG height = lf.lfHeight == 0 ? 16 : lf.lfHeight;
  double em = 0;
  LONG ascent = 0;
  LONG descent = 0;
  // With upem 2048, winAsc 1900, winDesc 500: a height of 24 gives em 20.48, ascent 19 and descent
  // 5. A height of -16 gives em 16, ascent round(14.84)=15 and descent round(3.91)=4.
  if (height > 0) {
    em = height * upem / (winAsc + winDesc);
    ascent = Round(height * winAsc / (winAsc + winDesc));
    descent = height - ascent;
  } else {
    em = -static_cast<double>(height);
    ascent = Round(winAsc * em / upem);
    descent = Round(winDesc * em / upem);
  }
  em = std::max(em, 1.0);

  // The average width scales the glyphs horizontally against the face's own
  // average character width at this size.
  double naturalAvg = 0;
  // Falls back to the advance of 'x' in font units, then to half the em.
  if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
    naturalAvg = os2->xAvgCharWidth * em / upem;
  } else {
    FT_UInt gi = FT_Get_Char_Index(face, 'x');
    if (gi && FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE) == 0) naturalAvg = face->glyph->advance.x * em / upem;
    if (naturalAvg <= 0) naturalAvg = em / 2;
  }
  double xem = em;
  // For example, em 16, naturalAvg 8 and lfWidth 12 give xem 24, which stretches the glyphs by
  // 1.5.
  if (lf.lfWidth > 0) xem = em * lf.lfWidth / naturalAvg;
  xem = std::clamp(xem, 1.0, 4096.0);
  em = std::min(em, 4096.0);

  // A nominal request in 26.6 fixed point, hence the factor of 64.
  FT_Size_RequestRec req{};
  req.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  req.width = Round(xem * 64);
  req.height = Round(em * 64);
  if (FT_Request_Size(face, &req) != 0) return false;
  const double xscale = xem / upem;
  const double yscale = em / upem;
  // In 26.6 units: xem/24 pixels, at least half a pixel. For example, xem 16 gives
  // round(42.67)=43.
  if (simBold_) boldStrength_ = std::max<long>(32, Round(xem * 64 / 24));

  tm_.tmHeight = ascent + descent;
  tm_.tmAscent = ascent;
  tm_.tmDescent = descent;
  // In the height -16 example, 19 - 16 gives an internal leading of 3.
  tm_.tmInternalLeading = std::max<LONG>(0, tm_.tmHeight - Round(em));
  // The face's line spacing beyond the Windows ascent and descent, never negative.
  tm_.tmExternalLeading = std::max<LONG>(0, Round((face->height - (winAsc + winDesc)) * yscale));
  tm_.tmAveCharWidth = lf.lfWidth > 0 ? lf.lfWidth : std::max<LONG>(1, Round(naturalAvg));
  tm_.tmMaxCharWidth = Round(face->max_advance_width * xscale) + (simBold_ ? Round(boldStrength_ / 64.0) : 0);
  tm_.tmWeight = simBold_ ? FW_BOLD : (lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight);
  tm_.tmOverhang = 0;
  tm_.tmDigitizedAspectX = 96;
  tm_.tmDigitizedAspectY = 96;
  FT_UInt gi = 0;
  // Walks the charmap to the last code that fits in a WCHAR. The loop stops at the end of the map
  // (gi 0) or at the first code above 0xFFFF.
  FT_ULong first = FT_Get_First_Char(face, &gi);
  FT_ULong last = first;
  for (FT_ULong c = first; gi != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(face, c, &gi)) last = c;
  tm_.tmFirstChar = static_cast<WCHAR>(std::min<FT_ULong>(first, 0xFFFF));
  tm_.tmLastChar = static_cast<WCHAR>(std::min<FT_ULong>(last, 0xFFFF));
  tm_.tmDefaultChar = u'?';
  tm_.tmBreakChar = u' ';
  tm_.tmItalic = lf.lfItalic ? 1 : 0;
  tm_.tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm_.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  BYTE family = lf.lfPitchAndFamily & 0xF0;
  if (family == FF_DONTCARE) family = FT_IS_FIXED_WIDTH(face) ? FF_MODERN : FF_SWISS;
  // As in GDI, TMPF_FIXED_PITCH set means variable pitch, so the bit is added only for faces that
  // are not fixed width.
  tm_.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_VECTOR | TMPF_TRUETYPE |
                                           (FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH));
  tm_.tmCharSet = symbolMap_ ? SYMBOL_CHARSET : (lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet);

  // underline_position is negative below the baseline, so negating it gives a downward offset, at
  // least one pixel.
  ulOffset_ = std::max<int>(1, Round(-face->underline_position * yscale));
  ulThickness_ = std::max<int>(1, Round(face->underline_thickness * yscale));
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0) {
    strikeOffset_ = std::max<int>(1, Round(os2->yStrikeoutPosition * yscale));
  } else {
    // Without an OS/2 strikeout position, the strike line sits a third of the ascent above the
    // baseline.
    strikeOffset_ = std::max<int>(1, ascent / 3);
  }
  return true;
}

// Each code point is loaded at most once. The entry is inserted before loading, so a glyph that
// fails stays cached as a default Glyph and is not retried.
const Glyph& RealFont::GetGlyph(char32_t c) {
  auto it = glyphs_.find(c);
  if (it != glyphs_.end()) return it->second;
  Glyph& g = glyphs_[c];
  auto* face = static_cast<FT_Face>(face_);
  FT_UInt gi = FT_Get_Char_Index(face, c);
  // For example, 'A' (0x41) is looked up as 0xF041.
  if (gi == 0 && symbolMap_ && c < 0x100) gi = FT_Get_Char_Index(face, 0xF000 | c);
  // NO_BITMAP forces outlines, so embedded bitmaps cannot skip the shear and emboldening below.
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono_ ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT);
  if (FT_Load_Glyph(face, gi, flags) != 0) return g;
  FT_GlyphSlot slot = face->glyph;
  long advance = slot->advance.x;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (simItalic_) {
      // A 16.16 matrix: 0x366A/0x10000 ≈ 0.2126 ≈ tan 12°, so x' = x + 0.2126·y.
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(&slot->outline, &shear);
    }
    if (simBold_) {
      // Widens only horizontally, and the advance grows by the same amount.
      FT_Outline_EmboldenXY(&slot->outline, boldStrength_, 0);
      advance += boldStrength_;
    }
  }
  // Rounds 26.6 to whole pixels: 650 gives (650+32)>>6 = 10.
  g.advance = static_cast<int>((advance + 32) >> 6);
  // When rendering fails, the glyph keeps its advance but has no bitmap.
  if (FT_Render_Glyph(slot, mono_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_LIGHT) != 0) return g;
  const FT_Bitmap& bm = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.rows = static_cast<int>(bm.rows);
  // Row-major, one byte per pixel. Source rows are pitch bytes apart, which can exceed the width.
  g.coverage.resize(static_cast<std::size_t>(g.width) * g.rows);
  for (int y = 0; y < g.rows; ++y) {
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    std::uint8_t* dst = g.coverage.data() + static_cast<std::size_t>(y) * g.width;
    for (int x = 0; x < g.width; ++x) {
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Mono bitmaps pack eight pixels per byte, most significant bit first; each becomes 0 or
        // 255.
        dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else {
        dst[x] = src[x];
      }
    }
  }
  return g;
}

// Returns the FontObject's own font while its generation is current. Otherwise it goes through the
// shared cache, realising on a miss. Clearing the full cache does not free fonts that a FontObject
// still holds.
std::shared_ptr<RealFont> Realize(FontObject& font) {
  FontSystem& fs = Fonts();
  if (font.real && font.generation == fs.generation) return font.real;
  std::string key = CacheKey(font.lf);
  auto it = fs.cache.find(key);
  std::shared_ptr<RealFont> rf;
  if (it != fs.cache.end()) {
    rf = it->second;
  } else {
    rf = RealFont::Realize(font.lf);
    if (!rf) return nullptr;
    if (fs.cache.size() >= 64) fs.cache.clear();
    fs.cache.emplace(key, rf);
  }
  font.real = rf;
  font.generation = fs.generation;
  return rf;
}

// Realises a second font with height and width multiplied by scale, kept in its own slot. For
// example, height -12 at scale 2 becomes -24, and a zero width stays zero.
std::shared_ptr<RealFont> RealizeScaled(FontObject& font, int scale) {
  if (scale <= 1) return Realize(font);
  if (!Realize(font)) return nullptr;  // matches anew after private fonts changed
  if (font.scaled && font.scaledScale == scale && font.scaledGeneration == Fonts().generation) return font.scaled;
  LOGFONTW lf = font.lf;
  lf.lfHeight = (lf.lfHeight == 0 ? 16 : lf.lfHeight) * scale;
  lf.lfWidth *= scale;
  FontSystem& fs = Fonts();
  std::string key = CacheKey(lf);
  auto it = fs.cache.find(key);
  std::shared_ptr<RealFont> rf;
  if (it != fs.cache.end()) {
    rf = it->second;
  } else {
    rf = RealFont::Realize(lf);
    if (!rf) return nullptr;
    if (fs.cache.size() >= 64) fs.cache.clear();
    fs.cache.emplace(key, rf);
  }
  font.scaled = rf;
  font.scaledScale = scale;
  font.scaledGeneration = fs.generation;
  return rf;
}

// A font file named relative to the program is one of its data files, found from
// the executable's place, never from the working directory. fontconfig keeps the
// path as given, so it is made absolute first.
std::string ResolveFontPath(const std::u16string& path) { return miniwin::DataFilePath(Utf16To8(path)); }

namespace {

// A new generation makes every stored FontObject font stale; the cache is emptied with it.
void FontsChanged(FontSystem& fs) {
  ++fs.generation;
  fs.cache.clear();
}

}  // namespace

// Returns the number of faces in the file, or 0 on failure. Index -1 opens the file only to count
// its faces. A repeat add only raises the count, and a file that fontconfig refuses is not
// recorded.
int AddPrivateFont(const std::u16string& path) {
  FontSystem& fs = Fonts();
  std::string abs = ResolveFontPath(path);
  std::error_code ec;
  if (abs.empty() || !fs.config || !fs.ft->lib || !std::filesystem::is_regular_file(abs, ec)) return 0;
  FT_Face probe = nullptr;
  if (FT_New_Face(fs.ft->lib, abs.c_str(), -1, &probe) != 0) return 0;
  int faces = static_cast<int>(probe->num_faces);
  FT_Done_Face(probe);
  auto it = fs.privateFiles.find(abs);
  if (it != fs.privateFiles.end()) {
    ++it->second;
    return faces;
  }
  if (!FcConfigAppFontAddFile(fs.config.get(), reinterpret_cast<const FcChar8*>(abs.c_str()))) return 0;
  fs.privateFiles.emplace(abs, 1);
  FontsChanged(fs);
  return faces;
}

// Returns false for a path never added. Only the last remove of a file changes the font set.
bool RemovePrivateFont(const std::u16string& path) {
  FontSystem& fs = Fonts();
  auto it = fs.privateFiles.find(ResolveFontPath(path));
  if (it == fs.privateFiles.end()) return false;
  if (--it->second > 0) return true;
  fs.privateFiles.erase(it);
  // fontconfig can only drop all application fonts at once: drop them and add back
  // the files that are still wanted.
  FcConfigAppFontClear(fs.config.get());
  for (const auto& [file, count] : fs.privateFiles) {
    FcConfigAppFontAddFile(fs.config.get(), reinterpret_cast<const FcChar8*>(file.c_str()));
  }
  FontsChanged(fs);
  return true;
}

}  // namespace miniwin::gdi::detail
