// Pop-up menus for the X11 editor window, drawn by the editor itself with
// cairo in override-redirect windows: checked and grayed items, separators and
// one level of submenus; a menu taller than the screen is cut to it and
// scrolls with the wheel. Running one blocks, as a native modal menu does: a
// nested loop on the window's own display connection, until an item is chosen
// or Escape or a click outside cancels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Editor/Canvas.h"
#include "Editor/Desktop.h"
// Xlib after everything else: its macros (None, Status, Bool) would clash.
#include <X11/Xlib.h>
#include <cairo.h>

namespace drums::x11 {

struct MenuTheme {
    Argb face;       // menu background
    Argb text;       // item text, check marks, arrows
    Argb grayed;     // text of items that cannot be chosen
    Argb highlight;  // face of the item under the pointer
    Argb rule;       // border and separators
    Argb check;      // the check mark
};

// Geometry in layout units, multiplied by the editor's content scale.
constexpr double menuPadding = 4;        // above the first and below the last entry
constexpr double menuItemHeight = 22;
constexpr double menuSeparatorHeight = 9;
constexpr double menuFontSize = 12;
constexpr double menuTextLeft = 26;      // room for the check mark
constexpr double menuTextRight = 24;     // room for the submenu arrow
constexpr double menuMinimumWidth = 140;
// The WM_NAME of every menu window, so tools and tests can find them.
constexpr const char* menuWindowName = "Veltrane 1.4 menu";

// The text a menu shows: "&&" is one ampersand, a lone "&" (a Windows
// mnemonic mark) is dropped, and the rest is as CairoCanvas::drawableText
// gives it.
std::string menuLabel(const std::string& text);

// Copies a picture drawn in memory onto an X surface, replacing what was
// there. Text drawn straight onto a cairo-xlib surface leaves cairo's
// per-connection glyph data behind when the connection closes (cairo 1.16):
// a leak for every editor and menu opened and closed. Pictures with text are
// therefore drawn into an image and shown with this.
void showImage(cairo_surface_t* image, cairo_surface_t* target);

// Waits for the next event of a modal loop; false once the connection has
// broken, where Xlib's own wait would block or fault.
bool waitForEvent(Display* display, XEvent& event);

// Shows entries with the top-left corner at root pixel (rootX, rootY) and
// returns the chosen item's command, 0 when cancelled, when the pointer could
// not be grabbed or when the connection broke. Events of other windows on the
// display that arrive meanwhile go to otherEvent (expose events of the editor
// window, for one).
int runPopupMenu(Display* display, const std::vector<MenuEntry>& entries, int rootX, int rootY,
                 const MenuTheme& theme, double scale, const std::function<void(XEvent&)>& otherEvent);

}  // namespace drums::x11
