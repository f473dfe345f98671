// The editor's Canvas on Windows: GDI+ through its flat API, drawing onto a
// device context (the off-screen bitmap of a repaint).
#pragma once

#include <windows.h>

#include <gdiplus.h>

#include "Editor/Canvas.h"

namespace drums {

// One GDI+ start-up (one token) and what lives only as long as it: the
// generic sans-serif family that text falls back to when "Segoe UI" is
// missing, fetched once on first need.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    // Null when GDI+ has no sans-serif family either.
    Gdiplus::GpFontFamily* fallbackFamily();

private:
    ULONG_PTR token = 0;
    Gdiplus::GpFontFamily* fallback = nullptr;
    bool fallbackFetched = false;
};

// Draws on `dc` for as long as it lives; every pen, brush, font and string
// format is made for one call and deleted after it. GDI+ failures are not
// reported: the element in question is simply missing.
class GdiplusCanvas final : public Canvas {
public:
    GdiplusCanvas(HDC dc, GdiplusSession& session);
    ~GdiplusCanvas() override;
    GdiplusCanvas(const GdiplusCanvas&) = delete;
    GdiplusCanvas& operator=(const GdiplusCanvas&) = delete;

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

private:
    Gdiplus::GpGraphics* graphics = nullptr;
    GdiplusSession& session;
};

}  // namespace drums
