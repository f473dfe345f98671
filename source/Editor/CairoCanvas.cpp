#include "Editor/CairoCanvas.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "Editor/FontFallback.h"
#include "UserPresets/UserPreset.h"

namespace drums {

namespace {

constexpr double pi = 3.14159265358979323846;

double radians(double degrees)
{
    return degrees * pi / 180;
}

// Byte length of the first n code points of well-formed UTF-8.
std::size_t prefixBytes(const std::string& utf8, std::size_t codePoints)
{
    std::size_t i = 0;
    for (std::size_t n = 0; i < utf8.size() && n < codePoints; ++n) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

std::size_t codePointCount(const std::string& utf8)
{
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void selectFace(cairo_t* cr, const std::string& family, float sizePixels, bool bold)
{
    cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, sizePixels);
}

// Calls draw(family, bold, text) for each run of the text in turn; a text
// that the UI family draws whole is passed as it is, without copies.
template <typename Draw>
void forEachRun(const std::string& utf8, bool bold, Draw&& draw)
{
    if (uiFamilyHasAll(utf8, bold)) {
        draw(uiFamily(), bold, utf8.c_str());
        return;
    }
    for (const FontRun& run : fontRuns(utf8, bold)) draw(run.face.family, run.face.bold, run.utf8.c_str());
}

}  // namespace

CairoCanvas::CairoCanvas(cairo_t* cr_) : cr(cr_)
{
    cairo_get_matrix(cr, &device);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
}

void CairoCanvas::setScale(double sx, double sy)
{
    cairo_set_matrix(cr, &device);
    cairo_scale(cr, sx, sy);
}

void CairoCanvas::setColour(Argb colour)
{
    const auto channel = [colour](int shift) { return static_cast<double>((colour >> shift) & 0xFFu) / 255.0; };
    cairo_set_source_rgba(cr, channel(16), channel(8), channel(0), channel(24));
}

void CairoCanvas::clear(Argb colour)
{
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setColour(colour);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CairoCanvas::fillRect(const CanvasRect& r, Argb colour)
{
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    setColour(colour);
    cairo_fill(cr);
}

// The path is built in the ellipse's own unit circle; the pen is applied
// after the transform is restored, so its width stays in layout units. An
// ellipse without width or height has no path: scaling the unit circle by 0
// would put the whole cairo context into its error state.
bool CairoCanvas::ellipsePath(const CanvasRect& r, double startRadians, double endRadians)
{
    cairo_new_path(cr);
    if (r.w == 0 || r.h == 0) return false;
    cairo_save(cr);
    cairo_translate(cr, r.x + r.w / 2.0, r.y + r.h / 2.0);
    cairo_scale(cr, r.w / 2.0, r.h / 2.0);
    if (endRadians >= startRadians)
        cairo_arc(cr, 0, 0, 1, startRadians, endRadians);
    else
        cairo_arc_negative(cr, 0, 0, 1, startRadians, endRadians);
    cairo_restore(cr);
    return true;
}

void CairoCanvas::stroke(Argb colour, float penWidth)
{
    setColour(colour);
    cairo_set_line_width(cr, penWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

void CairoCanvas::fillEllipse(const CanvasRect& r, Argb colour)
{
    if (!ellipsePath(r, 0, 2 * pi)) return;
    cairo_close_path(cr);
    setColour(colour);
    cairo_fill(cr);
}

void CairoCanvas::drawEllipse(const CanvasRect& r, Argb colour, float penWidth)
{
    if (!ellipsePath(r, 0, 2 * pi)) return;
    cairo_close_path(cr);
    stroke(colour, penWidth);
}

// cairo's angles, like GDI+'s, turn from +x towards +y, which is clockwise on
// a y-down surface (exact for circles, which are all the editor draws).
void CairoCanvas::drawArc(const CanvasRect& r, float startDegrees, float sweepDegrees, Argb colour, float penWidth)
{
    if (sweepDegrees == 0) return;
    const double end = static_cast<double>(startDegrees) + sweepDegrees;
    if (!ellipsePath(r, radians(startDegrees), radians(end))) return;
    stroke(colour, penWidth);
}

void CairoCanvas::drawLine(CanvasPoint from, CanvasPoint to, Argb colour, float penWidth)
{
    cairo_new_path(cr);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    stroke(colour, penWidth);
}

void CairoCanvas::drawPolyline(const CanvasPoint* points, std::size_t count, Argb colour, float penWidth)
{
    if (count < 2) return;
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < count; ++i) cairo_line_to(cr, points[i].x, points[i].y);
    stroke(colour, penWidth);
}

std::string CairoCanvas::drawableText(const std::string& utf8)
{
    constexpr const char* replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = utf8SequenceLength(utf8, i);
        std::size_t next = i;
        const std::uint32_t c = nextCodePoint(utf8, next);
        const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFEu) == 0xFFFEu;
        if (length == 0 || nonCharacter)
            text += replacement;
        else
            text.append(utf8, i, length);
        i += length == 0 ? 1 : length;
    }
    return text;
}

double CairoCanvas::textWidth(cairo_t* cr, const std::string& utf8, float sizePixels, bool bold)
{
    return runsWidth(cr, drawableText(utf8), sizePixels, bold);
}

double CairoCanvas::runsWidth(cairo_t* cr, const std::string& utf8, float sizePixels, bool bold)
{
    double width = 0;
    forEachRun(utf8, bold, [&](const std::string& family, bool runBold, const char* text) {
        selectFace(cr, family, sizePixels, runBold);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text, &extents);
        width += extents.x_advance;
    });
    return width;
}

// The longest prefix of the text that, with an ellipsis, fits the width, and
// its width. A longer prefix is never narrower, so it is found by halving:
// the title is fitted at every repaint, and a kit name may be 512 bytes long.
CairoCanvas::Fitted CairoCanvas::fitted(const std::string& utf8, double width, float sizePixels, bool bold)
{
    const double whole = runsWidth(cr, utf8, sizePixels, bold);
    if (whole <= width) return {utf8, whole};
    static const std::string ellipsis = "\xE2\x80\xA6";
    const auto candidate = [&utf8](std::size_t n) { return utf8.substr(0, prefixBytes(utf8, n)) + ellipsis; };
    // Prefixes shorter than `low` code points fit; those of `high` or more do
    // not. The last prefix that fitted is the longest, low - 1.
    std::size_t low = 0;
    std::size_t high = codePointCount(utf8);
    double longestWidth = 0;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const double candidateWidth = runsWidth(cr, candidate(middle), sizePixels, bold);
        if (candidateWidth <= width) {
            low = middle + 1;
            longestWidth = candidateWidth;
        } else {
            high = middle;
        }
    }
    return low == 0 ? Fitted{} : Fitted{candidate(low - 1), longestWidth};
}

void CairoCanvas::drawText(const std::string& utf8, const CanvasRect& r, float sizePixels, Argb colour, bool bold,
                           TextAlign align)
{
    if (utf8.empty()) return;
    // Like GDI+'s default layout, a sixth of the em is kept free at each end.
    const double padding = sizePixels / 6.0;
    const Fitted text = fitted(drawableText(utf8), r.w - 2 * padding, sizePixels, bold);
    if (text.utf8.empty()) return;

    // The UI family's line places the text; characters of other families
    // share its baseline.
    selectFace(cr, uiFamily(), sizePixels, bold);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double x = align == TextAlign::Center ? r.x + (r.w - text.width) / 2.0 : r.x + padding;
    const double baseline = r.y + (r.h - (font.ascent + font.descent)) / 2.0 + font.ascent;

    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_clip(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, x, baseline);
    setColour(colour);
    // Each run goes on from where the one before it ended.
    forEachRun(text.utf8, bold, [&](const std::string& family, bool runBold, const char* run) {
        selectFace(cr, family, sizePixels, runBold);
        cairo_show_text(cr, run);
    });
    cairo_restore(cr);
}

}  // namespace drums
