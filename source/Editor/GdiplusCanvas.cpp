#include "Editor/GdiplusCanvas.h"

#include <memory>
#include <vector>

#include "Editor/Win32Text.h"

namespace drums {

using namespace Gdiplus::DllExports;
using Gdiplus::GpBrush;
using Gdiplus::GpFont;
using Gdiplus::GpFontFamily;
using Gdiplus::GpPen;
using Gdiplus::GpSolidFill;
using Gdiplus::GpStringFormat;

namespace {

struct BrushDeleter {
    void operator()(GpSolidFill* brush) const { GdipDeleteBrush(brush); }
};
struct PenDeleter {
    void operator()(GpPen* pen) const { GdipDeletePen(pen); }
};
struct FontDeleter {
    void operator()(GpFont* font) const { GdipDeleteFont(font); }
};
struct FamilyDeleter {
    void operator()(GpFontFamily* family) const { GdipDeleteFontFamily(family); }
};
struct FormatDeleter {
    void operator()(GpStringFormat* format) const { GdipDeleteStringFormat(format); }
};
using Brush = std::unique_ptr<GpSolidFill, BrushDeleter>;
using Pen = std::unique_ptr<GpPen, PenDeleter>;
using Font = std::unique_ptr<GpFont, FontDeleter>;
using Family = std::unique_ptr<GpFontFamily, FamilyDeleter>;
using Format = std::unique_ptr<GpStringFormat, FormatDeleter>;

Brush solidBrush(Argb colour)
{
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(colour, &brush);
    return Brush(brush);
}

// Solid, flat-ended, its width in layout units.
Pen solidPen(Argb colour, float width)
{
    GpPen* pen = nullptr;
    GdipCreatePen1(colour, width, Gdiplus::UnitWorld, &pen);
    return Pen(pen);
}

Family uiFamily()
{
    GpFontFamily* family = nullptr;
    const std::wstring name = widenUtf8(uiFontFamily);
    if (GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) != Gdiplus::Ok) return Family();
    return Family(family);
}

// One centred line, cut with an ellipsis; left-aligned unless centred.
Format lineFormat(TextAlign align)
{
    GpStringFormat* format = nullptr;
    if (GdipCreateStringFormat(0, LANG_NEUTRAL, &format) != Gdiplus::Ok) return Format();
    GdipSetStringFormatLineAlign(format, Gdiplus::StringAlignmentCenter);
    if (align == TextAlign::Center) GdipSetStringFormatAlign(format, Gdiplus::StringAlignmentCenter);
    GdipSetStringFormatFlags(format, Gdiplus::StringFormatFlagsNoWrap);
    GdipSetStringFormatTrimming(format, Gdiplus::StringTrimmingEllipsisCharacter);
    return Format(format);
}

}  // namespace

GdiplusSession::GdiplusSession()
{
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, background thread and codecs on
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
}

GdiplusSession::~GdiplusSession()
{
    if (fallback != nullptr) GdipDeleteFontFamily(fallback);
    if (token != 0) Gdiplus::GdiplusShutdown(token);
}

GpFontFamily* GdiplusSession::fallbackFamily()
{
    if (!fallbackFetched) {
        fallbackFetched = true;
        if (GdipGetGenericFontFamilySansSerif(&fallback) != Gdiplus::Ok) fallback = nullptr;
    }
    return fallback;
}

GdiplusCanvas::GdiplusCanvas(HDC dc, GdiplusSession& session_) : session(session_)
{
    GdipCreateFromHDC(dc, &graphics);
    GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeAntiAlias);
    GdipSetTextRenderingHint(graphics, Gdiplus::TextRenderingHintAntiAliasGridFit);
}

GdiplusCanvas::~GdiplusCanvas()
{
    if (graphics != nullptr) GdipDeleteGraphics(graphics);
}

void GdiplusCanvas::setScale(double sx, double sy)
{
    GdipResetWorldTransform(graphics);
    GdipScaleWorldTransform(graphics, static_cast<float>(sx), static_cast<float>(sy), Gdiplus::MatrixOrderPrepend);
}

void GdiplusCanvas::clear(Argb colour)
{
    GdipGraphicsClear(graphics, colour);
}

void GdiplusCanvas::fillRect(const CanvasRect& r, Argb colour)
{
    const Brush brush = solidBrush(colour);
    GdipFillRectangle(graphics, brush.get(), r.x, r.y, r.w, r.h);
}

void GdiplusCanvas::fillEllipse(const CanvasRect& r, Argb colour)
{
    const Brush brush = solidBrush(colour);
    GdipFillEllipse(graphics, brush.get(), r.x, r.y, r.w, r.h);
}

void GdiplusCanvas::drawEllipse(const CanvasRect& r, Argb colour, float penWidth)
{
    const Pen pen = solidPen(colour, penWidth);
    GdipDrawEllipse(graphics, pen.get(), r.x, r.y, r.w, r.h);
}

void GdiplusCanvas::drawArc(const CanvasRect& r, float startDegrees, float sweepDegrees, Argb colour, float penWidth)
{
    if (sweepDegrees == 0.0f) return;
    const Pen pen = solidPen(colour, penWidth);
    GdipDrawArc(graphics, pen.get(), r.x, r.y, r.w, r.h, startDegrees, sweepDegrees);
}

void GdiplusCanvas::drawLine(CanvasPoint from, CanvasPoint to, Argb colour, float penWidth)
{
    const Pen pen = solidPen(colour, penWidth);
    GdipDrawLine(graphics, pen.get(), from.x, from.y, to.x, to.y);
}

void GdiplusCanvas::drawPolyline(const CanvasPoint* points, std::size_t count, Argb colour, float penWidth)
{
    if (count < 2) return;
    std::vector<Gdiplus::PointF> gdiplusPoints;
    gdiplusPoints.reserve(count);
    for (std::size_t i = 0; i < count; ++i) gdiplusPoints.emplace_back(points[i].x, points[i].y);
    const Pen pen = solidPen(colour, penWidth);
    GdipDrawLines(graphics, pen.get(), gdiplusPoints.data(), static_cast<INT>(count));
}

void GdiplusCanvas::drawText(const std::string& utf8, const CanvasRect& r, float sizePixels, Argb colour, bool bold,
                             TextAlign align)
{
    const Family family = uiFamily();
    GpFontFamily* face = family ? family.get() : session.fallbackFamily();
    GpFont* rawFont = nullptr;
    const INT style = bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
    if (face != nullptr) GdipCreateFont(face, sizePixels, style, Gdiplus::UnitPixel, &rawFont);
    const Font font(rawFont);
    const Brush brush = solidBrush(colour);
    const Format format = lineFormat(align);
    const std::wstring text = widenUtf8(utf8);
    const Gdiplus::RectF layout(r.x, r.y, r.w, r.h);
    GdipDrawString(graphics, text.c_str(), static_cast<INT>(text.size()), font.get(), &layout, format.get(),
                   brush.get());
}

}  // namespace drums
