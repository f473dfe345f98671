// The editor drawn by the cairo canvas: pixels where the layout puts its
// colours, and PNGs of two instruments at scales 1 and 2 for people to see.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Editor/CairoCanvas.h"
#include "EditorTestSupport.h"

namespace drums::testing {
namespace {


class EditorCairo : public EditorFixture {
protected:
    CairoSurface render(int scale)
    {
        CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Editor::layoutWidth * scale,
                                                        Editor::layoutHeight * scale));
        cairo_t* cr = cairo_create(surface.get());
        CairoCanvas canvas(cr);
        editor->paint(canvas, Editor::layoutWidth * scale, Editor::layoutHeight * scale);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << cairo_status_to_string(cairo_status(cr));
        cairo_destroy(cr);
        cairo_surface_flush(surface.get());
        return surface;
    }

    // The colour at a layout point, as 0xRRGGBB.
    static std::uint32_t pixel(cairo_surface_t* surface, double x, double y, int scale)
    {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const int px = static_cast<int>(x * scale);
        const int py = static_cast<int>(y * scale);
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + py * stride);
        return row[px] & 0xFFFFFFu;
    }

    static void save(cairo_surface_t* surface, const std::string& name)
    {
        const std::string path = std::string(VELTRANE_ARTEFACT_DIR) + "/" + name;
        EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    }
};

TEST_F(EditorCairo, PaintsTheLayoutColoursWhereTheyBelong)
{
    for (int scale : {1, 2}) {
        editor->selectedPart = 2;
        const CairoSurface surface = render(scale);
        ASSERT_EQ(cairo_image_surface_get_width(surface.get()), 1040 * scale);
        struct Spot {
            double x, y;
            std::uint32_t colour;
            const char* what;
        };
        const Spot spots[] = {
            {5, 5, 0x0F1418, "background"},
            {600, 60, 0x181F24, "kit display"},
            {1000, 93, 0x412E24, "STOP ALL face"},
            {225, 125, 0x2D4539, "selected pad face"},
            {225, 152, 0x94EDAE, "selected pad underline"},
            {25, 125, 0x181F24, "another pad"},
            {23, 300, 0x94EDAE, "instrument card stripe"},
            {23, 450, 0xFFA75C, "effect card stripe"},
            {280, 286, 0x12181C, "TUNE knob face"},
            {50, 295, 0x263136, "SOUND box"},
            {500, 893.5, 0x303E43, "footer rule"},
        };
        for (const Spot& s : spots)
            EXPECT_EQ(pixel(surface.get(), s.x, s.y, scale), s.colour) << s.what << " at scale " << scale;
    }
}

TEST_F(EditorCairo, FullValueArcCoversTheTrack)
{
    setValue(paramId(0, Tune), 1.0);
    setValue(paramId(0, Decay), 0.0);
    const CairoSurface surface = render(1);
    // Points of each knob's ring, r + 4 from the centre: the track runs
    // clockwise from the lower left over the top to the lower right and
    // leaves the bottom open, on the card's face.
    struct OnRing {
        double dx, dy;
        const char* where;
    };
    for (const OnRing& p : {OnRing{-27, 0, "left"}, OnRing{0, -27, "top"}, OnRing{27, 0, "right"}}) {
        EXPECT_EQ(pixel(surface.get(), 280 + p.dx, 286 + p.dy, 1), 0x94EDAEu) << "value arc, " << p.where;
        EXPECT_EQ(pixel(surface.get(), 380 + p.dx, 286 + p.dy, 1), 0x303E43u) << "bare track, " << p.where;
    }
    for (double cx : {280.0, 380.0})
        EXPECT_EQ(pixel(surface.get(), cx, 286 + 27, 1), 0x181F24u) << "the gap below the knob at x " << cx;
}

// A NaN that a host left in a parameter reaches the knob's arcs: the rest of
// the view must still be drawn, and the knob shows only its track.
TEST_F(EditorCairo, KnobWithANaNValueIsDrawnAtItsMinimum)
{
    setValue(paramId(0, Tune), std::numeric_limits<double>::quiet_NaN());
    const CairoSurface surface = render(1);
    EXPECT_EQ(pixel(surface.get(), 280, 286 - 27, 1), 0x303E43u) << "bare track";
    EXPECT_EQ(pixel(surface.get(), 500, 893.5, 1), 0x303E43u) << "footer rule";
}

// A flat ellipse draws nothing and leaves the canvas usable for what follows.
TEST_F(EditorCairo, DegenerateEllipsesDrawNothingAndBreakNothing)
{
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40));
    cairo_t* cr = cairo_create(surface.get());
    {
        CairoCanvas canvas(cr);
        canvas.clear(0xFF000000);
        canvas.fillEllipse({10, 10, 0, 20}, 0xFFFF0000);
        canvas.drawEllipse({10, 10, 20, 0}, 0xFFFF0000, 2);
        canvas.drawArc({10, 10, 0, 0}, 135, 90, 0xFFFF0000, 2);
        canvas.fillRect({20, 20, 10, 10}, 0xFF00FF00);
    }
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    EXPECT_EQ(pixel(surface.get(), 10, 20, 1), 0x000000u);
    EXPECT_EQ(pixel(surface.get(), 25, 25, 1), 0x00FF00u);
}

// An image of the size, black, with one text drawn on it.
CairoSurface textOnBlack(int width, int height, const std::string& text, const CanvasRect& r, float size, Argb colour,
                         bool bold, TextAlign align)
{
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    {
        const CairoContext cr(cairo_create(surface.get()));
        CairoCanvas canvas(cr.get());
        canvas.clear(0xFF000000);
        canvas.drawText(text, r, size, colour, bold, align);
    }
    cairo_surface_flush(surface.get());
    return surface;
}

// Where a text's ink lies on a black surface: its bounding box, and whether
// some pixel has the text's colour itself (a glyph's solid inside).
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int topOfRightmostColumn = -1;
    bool fullColour = false;
};

Ink inkOf(cairo_surface_t* surface, std::uint32_t colour)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    Ink ink;
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
            const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFFu;
            if (p == 0) continue;
            ink.left = std::min(ink.left, x);
            // Rows run top down: a new rightmost column is met at its top.
            if (x > ink.right) {
                ink.right = x;
                ink.topOfRightmostColumn = y;
            }
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            ink.fullColour = ink.fullColour || p == colour;
        }
    return ink;
}

// Text lies inside its rectangle, vertically centred, left-aligned a sixth of
// the em in or centred, and a text too long for the rectangle is cut short of
// its end, with an ellipsis (low dots last, not a letter), rather than at
// its edge.
TEST_F(EditorCairo, TextIsDrawnInItsColourAlignedAndFittedInItsRectangle)
{
    struct Case {
        const char* what;
        const char* text;
        TextAlign align;
        bool cut;
    };
    const CanvasRect r{20, 10, 200, 40};
    constexpr float size = 18;
    const double padding = size / 6.0;
    // The CJK characters come from a fallback family (the setup installs
    // fonts-droid-fallback), whose widths the centring must use.
    for (const Case& c : {Case{"left", "MIX", TextAlign::Left, false}, Case{"centred", "MIX", TextAlign::Center, false},
                          Case{"too long", "RESONANCE RESONANCE RESONANCE", TextAlign::Left, true},
                          Case{"centred, partly from a fallback family", "\xE9\xBC\x93\xE7\xBB\x84\xE9\xBC\x93 MIX",
                               TextAlign::Center, false}}) {
        const CairoSurface surface = textOnBlack(240, 60, c.text, r, size, 0xFFFF0000, true, c.align);
        const Ink ink = inkOf(surface.get(), 0xFF0000);
        ASSERT_GE(ink.right, 0) << c.what << ": no text drawn";
        EXPECT_TRUE(ink.fullColour) << c.what;
        EXPECT_GE(ink.top, r.y) << c.what;
        EXPECT_LE(ink.bottom, r.y + r.h) << c.what;
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, r.y + r.h / 2, 3) << c.what << ": vertically centred";
        if (c.align == TextAlign::Center)
            EXPECT_NEAR((ink.left + ink.right) / 2.0, r.x + r.w / 2, 2) << c.what;
        else
            EXPECT_NEAR(ink.left, r.x + padding, 2) << c.what;
        EXPECT_LT(ink.right, r.x + r.w - padding + 1) << c.what << ": cut at the rectangle's edge";
        const bool endsLow = ink.topOfRightmostColumn > (ink.top + ink.bottom) / 2;
        EXPECT_EQ(endsLow, c.cut) << c.what << ": ellipsis";
    }
}

// The pixels of a text drawn white on black in a 160 x 40 image, in a
// rectangle of the width at its left.
std::vector<std::uint32_t> textPixels(const std::string& text, bool bold = false, float width = 160)
{
    const CairoSurface surface = textOnBlack(160, 40, text, {0, 0, width, 40}, 18, 0xFFFFFFFF, bold, TextAlign::Left);
    const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface.get()));
    return {data, data + 160 * 40};
}

// The columns left of x.
std::vector<std::uint32_t> leftOf(const std::vector<std::uint32_t>& pixels, int x)
{
    std::vector<std::uint32_t> columns;
    for (int y = 0; y < 40; ++y) columns.insert(columns.end(), pixels.begin() + y * 160, pixels.begin() + y * 160 + x);
    return columns;
}

// Characters that the UI family lacks (a kit named in Chinese, say) come from
// a family that has them: with the UI family alone, both characters of each
// pair below would show as the same empty box. Bold text (the kit title) is
// checked on its own, since a bold face may lack characters that the regular
// face of its family has. The UI family's own characters stay as they are in
// front of them.
TEST_F(EditorCairo, CharactersTheUiFamilyLacksAreDrawnFromAFamilyThatHasThem)
{
    struct Pair {
        const char* what;
        const char* one;
        const char* other;
        bool bold;
    };
    const Pair pairs[] = {
        // Needs a font with CJK characters (the setup installs fonts-droid-fallback).
        {"CJK", "\xE9\xBC\x93", "\xE7\xBB\x84", false},  // U+9F13, U+7EC4
        {"CJK in bold", "\xE9\xBC\x93", "\xE7\xBB\x84", true},
        // Letters as names styled for social media are written (U+1D5A0,
        // U+1D5A1): DejaVu Sans has them, its bold face does not.
        {"mathematical sans-serif letters in bold", "\xF0\x9D\x96\xA0", "\xF0\x9D\x96\xA1", true},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        const auto one = textPixels(p.one, p.bold);
        EXPECT_NE(one, textPixels(p.other, p.bold));
        EXPECT_NE(one, textPixels("", p.bold)) << "something is drawn";
    }

    const auto latinOnly = textPixels("Kit");
    const auto mixed = textPixels("Kit \xE9\xBC\x93");
    EXPECT_EQ(leftOf(mixed, 30), leftOf(latinOnly, 30));
    EXPECT_NE(mixed, latinOnly);
}

// A text too long for its rectangle keeps the longest start that fits there
// with an ellipsis, as measured one character at a time; with no room even
// for the ellipsis, nothing is drawn.
TEST_F(EditorCairo, ACutTextKeepsTheLongestStartThatFits)
{
    const std::string text = "RESONANCE 1234567890 RESONANCE";
    const std::string ellipsis = "\xE2\x80\xA6";
    constexpr float size = 18;
    const CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    cairo_t* cr = cairo_create(scratch.get());
    for (float width : {8.0f, 30.0f, 61.0f, 97.0f, 130.0f, 159.0f}) {
        const double room = width - 2 * size / 6.0;  // drawText keeps a sixth of the em free at each end
        const auto fits = [&](std::size_t n) {
            return CairoCanvas::textWidth(cr, text.substr(0, n) + ellipsis, size, false) <= room;
        };
        std::size_t n = 0;
        while (n < text.size() && fits(n + 1)) ++n;
        const std::string expected = fits(n) ? text.substr(0, n) + ellipsis : std::string();
        EXPECT_EQ(textPixels(text, false, width), textPixels(expected)) << width << ": " << expected;
    }
    cairo_destroy(cr);
}

// cairo refuses the Unicode noncharacters, which are well-formed UTF-8 and
// so may be in a kit's name, and ill-formed bytes; given one, a cairo
// context draws nothing more. Each is drawn as U+FFFD, and the rest of the
// editor is drawn around such a kit name.
TEST_F(EditorCairo, CharactersCairoRefusesAreDrawnAsReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        const char* refused;
        bool validInAName;
    };
    for (const Case& c : {Case{"U+FFFF", "\xEF\xBF\xBF", true}, Case{"U+FDD0", "\xEF\xB7\x90", true},
                          Case{"U+10FFFE", "\xF4\x8F\xBF\xBE", true},
                          Case{"a stray continuation byte", "\x80", false}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textPixels(std::string("Kit") + c.refused + "Kit"), textPixels("Kit" + replacement + "Kit"));
        if (!c.validInAName) continue;
        ASSERT_TRUE(controller->loadUserPreset(UserPreset{std::string("Kick") + c.refused, defaults()}));
        editor->selectedPart = 2;
        const CairoSurface surface = render(1);
        EXPECT_EQ(pixel(surface.get(), 225, 152, 1), 0x94EDAEu) << "selected pad underline";
        EXPECT_EQ(pixel(surface.get(), 280, 286, 1), 0x12181Cu) << "TUNE knob face";
    }
}

TEST_F(EditorCairo, WritesThePicturesOfTwoInstruments)
{
    struct Picture {
        int part;
        const char* name;
    };
    editor->hoverIndex = controlIndex(Output);
    for (const Picture& p : {Picture{0, "editor-KICK"}, Picture{9, "editor-RIDE"}}) {
        editor->selectedPart = p.part;
        save(render(1).get(), std::string(p.name) + ".png");
        save(render(2).get(), std::string(p.name) + "@2.png");
    }
}

}  // namespace
}  // namespace drums::testing
