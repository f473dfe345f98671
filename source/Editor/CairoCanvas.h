// A Canvas on a cairo context: the Linux editor window draws with it, and the
// PNG renderer of the editor's look. No windowing headers here.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "Editor/Canvas.h"

namespace drums {

// cairo contexts and surfaces owned for a scope, released on every way out.
struct CairoRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoRelease>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoRelease>;

class CairoCanvas : public Canvas {
public:
    // Draws on cr (not owned); the transform cr has now is the device's, and
    // setScale works on top of it.
    explicit CairoCanvas(cairo_t* cr);

    void setScale(double sx, double sy) override;
    void clear(Argb colour) override;
    void fillRect(const CanvasRect& r, Argb colour) override;
    void fillEllipse(const CanvasRect& r, Argb colour) override;
    void drawEllipse(const CanvasRect& r, Argb colour, float penWidth) override;
    void drawArc(const CanvasRect& r, float startDegrees, float sweepDegrees, Argb colour, float penWidth) override;
    void drawLine(CanvasPoint from, CanvasPoint to, Argb colour, float penWidth) override;
    void drawPolyline(const CanvasPoint* points, std::size_t count, Argb colour, float penWidth) override;
    void drawText(const std::string& utf8, const CanvasRect& r, float sizePixels, Argb colour, bool bold,
                  TextAlign align) override;

    // The text as drawText and textWidth hand it to cairo: every byte that
    // starts no well-formed UTF-8 sequence, and every noncharacter (U+FDD0 to
    // U+FDEF and the last two code points of every plane), replaced by
    // U+FFFD. cairo refuses both, and a context handed either draws nothing
    // more; the noncharacters are well-formed, so a kit's name may hold them.
    static std::string drawableText(const std::string& utf8);

    // The advance of one line of text as drawText draws it (without the room
    // it keeps at its ends), in cr's user units.
    static double textWidth(cairo_t* cr, const std::string& utf8, float sizePixels, bool bold);

private:
    void setColour(Argb colour);
    bool ellipsePath(const CanvasRect& r, double startRadians, double endRadians);
    void stroke(Argb colour, float penWidth);
    struct Fitted {
        std::string utf8;  // empty when not even the ellipsis fits
        double width = 0;
    };
    // Both take text that cairo accepts as it is (see drawText).
    Fitted fitted(const std::string& utf8, double width, float sizePixels, bool bold);
    static double runsWidth(cairo_t* cr, const std::string& utf8, float sizePixels, bool bold);

    cairo_t* cr;
    cairo_matrix_t device;
};

}  // namespace drums
