// Internal: fonts matched through fontconfig and rasterised by FreeType.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/objects.h"

namespace miniwin::gdi::detail {

struct FtLibrary;

// One rendered glyph: 8-bit coverage, placed relative to the pen position on the
// baseline (left to the right, top above the baseline).
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int advance = 0;
  std::vector<std::uint8_t> coverage;
};

// A LOGFONT realised at one size on one face file.
class RealFont {
 public:
  ~RealFont();
  RealFont(const RealFont&) = delete;
  RealFont& operator=(const RealFont&) = delete;

  static std::shared_ptr<RealFont> Realize(const LOGFONTW& lf);

  const TEXTMETRICW& Metrics() const { return tm_; }
  const std::u16string& Family() const { return family_; }
  const std::string& File() const { return file_; }
  bool Fallback() const { return fallback_; }
  const Glyph& GetGlyph(char32_t c);
  int Advance(char32_t c) { return GetGlyph(c).advance; }
  // Pixels below the baseline to the top of the underline, and its thickness.
  int UnderlineOffset() const { return ulOffset_; }
  int UnderlineThickness() const { return ulThickness_; }
  // Pixels above the baseline to the top of the strike-out line.
  int StrikeOffset() const { return strikeOffset_; }

 private:
  RealFont() = default;
  bool Open(const LOGFONTW& lf, const std::string& file, int index, bool simBold, bool simItalic);

  std::shared_ptr<FtLibrary> lib_;
  void* face_ = nullptr;  // FT_Face
  bool symbolMap_ = false;
  bool simBold_ = false;
  bool simItalic_ = false;
  bool mono_ = false;
  long boldStrength_ = 0;  // 26.6
  TEXTMETRICW tm_{};
  std::u16string family_;
  std::string file_;
  bool fallback_ = false;
  int ulOffset_ = 1;
  int ulThickness_ = 1;
  int strikeOffset_ = 1;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

// The realisation of a font object, matched anew after private fonts changed.
std::shared_ptr<RealFont> Realize(FontObject& font);
// The same font rasterised for a surface of `scale` device pixels per logical
// pixel: the face of Realize at `scale` times the height and width. Layout and
// measurement keep using Realize; this one only draws.
std::shared_ptr<RealFont> RealizeScaled(FontObject& font, int scale);

int AddPrivateFont(const std::u16string& path);
bool RemovePrivateFont(const std::u16string& path);
// A Windows-style path made absolute: backslashes to slashes, relative paths taken
// from the current directory.
std::string ResolveFontPath(const std::u16string& path);

}  // namespace miniwin::gdi::detail
