#pragma once
// Where things sit on the output frame, by the same rules the editor's canvas
// keeps: the safe zones, the box of an overlay (a picture in a corner keeps
// its own shape) and the typefaces text is drawn in, with the line height
// and the ASS size that give a CSS font size.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clip/clip_document.hpp"

namespace tolvo {

// Shares of the frame kept clear of the platform's buttons and labels.
struct SafeZones {
  double top = 0.08, bottom = 0.18, left = 0.05, right = 0.12;
};

// The zones of the document's framing ("frame"."reframe"."safe_zones"), each
// side missing taking its usual share.
SafeZones safe_zones(const ClipDocument& document);

// A box as fractions of the frame.
struct Box {
  double x = 0, y = 0, width = 1, height = 1;
};

struct PictureSize {
  double width = 0, height = 0;
};

// The box of an overlay (its "placement": "rect", "corner", else the whole
// frame) on a w x h frame. A corner's box is its scale wide and as tall again
// in frame pixels; a picture of known size takes its own shape there, sitting
// on the bottom edge in a bottom corner.
Box overlay_box(const ClipDocument& document, const Overlay& overlay, std::uint32_t w, std::uint32_t h,
                std::optional<PictureSize> picture = std::nullopt);

// A typeface file as the render draws it.
struct Face {
  std::string family;  // the family inside the file
  std::string file;    // its name among the shipped typefaces
  int weight = 700;    // the file's own weight
  // The font's line (Windows ascent and descent) in ems: libass sizes a font
  // by it and stacks lines by it, where CSS sizes by the em.
  double line = 1.2;
};

// The face of a typeface id ("inter", "poppins", ...; an unknown one is
// Inter) at the weight asked (700 or 900), as far as the typeface has it.
Face face_of(const std::optional<std::string>& typeface, int weight);

// The ASS font size that draws letters of `css_px` em.
inline double ass_size(const Face& face, double css_px) { return css_px * face.line; }

// How wide `text` (UTF-8) is drawn in the face at `em` pixels, `spacing`
// pixels after each character, from the font's own advances.
double text_width(const Face& face, std::string_view text, double em, double spacing);

// Where words wrap as the page's text wraps: as many as fit in `width`
// pixels on each line, a space between them; a word wider than the line
// has one of its own. The index of each word that starts a new line, the
// first excepted.
std::vector<std::size_t> line_starts(const Face& face, const std::vector<std::string>& words, double em, double spacing,
                                     double width);

}  // namespace tolvo
