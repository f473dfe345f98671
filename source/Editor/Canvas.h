// The drawing surface the editor paints on: a handful of anti-aliased
// operations in layout units, mapped to device pixels by a scale transform.
// Each platform supplies one (GDI+ on Windows, cairo on Linux); tests record
// the calls. No platform headers here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drums {

// 32-bit colour, alpha in the top byte: 0xAARRGGBB.
using Argb = std::uint32_t;

// The one type face of the editor; a canvas falls back to its platform's
// generic sans-serif family when this one is missing.
constexpr const char* uiFontFamily = "Segoe UI";

struct CanvasPoint {
    float x;
    float y;
};

// A rectangle in layout units: left, top, width, height.
struct CanvasRect {
    float x;
    float y;
    float w;
    float h;
};

enum class TextAlign { Left, Center };

// Pens are solid, their width in layout units, with flat ends.
class Canvas {
public:
    virtual ~Canvas() = default;

    // From now on a layout point (x, y) lands on device pixel (x * sx, y * sy).
    virtual void setScale(double sx, double sy) = 0;
    // Fills the whole device surface, whatever the transform.
    virtual void clear(Argb colour) = 0;

    virtual void fillRect(const CanvasRect& r, Argb colour) = 0;
    // The ellipse inscribed in r.
    virtual void fillEllipse(const CanvasRect& r, Argb colour) = 0;
    virtual void drawEllipse(const CanvasRect& r, Argb colour, float penWidth) = 0;
    // An arc of the ellipse inscribed in r. Angles in degrees, clockwise from
    // the positive x axis with y pointing down (GDI+ convention); a sweep of 0
    // draws nothing.
    virtual void drawArc(const CanvasRect& r, float startDegrees, float sweepDegrees, Argb colour,
                         float penWidth) = 0;
    virtual void drawLine(CanvasPoint from, CanvasPoint to, Argb colour, float penWidth) = 0;
    // Straight segments through count points, in order (closed when the last
    // point repeats the first).
    virtual void drawPolyline(const CanvasPoint* points, std::size_t count, Argb colour, float penWidth) = 0;
    // One line of UTF-8 text in uiFontFamily, sizePixels as the em size,
    // vertically centred in r, cut with an ellipsis when it does not fit.
    virtual void drawText(const std::string& utf8, const CanvasRect& r, float sizePixels, Argb colour, bool bold,
                          TextAlign align) = 0;
};

}  // namespace drums
