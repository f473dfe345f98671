#include "Editor/X11Menu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include "Editor/CairoCanvas.h"

namespace drums::x11 {

namespace {

using Entries = std::vector<MenuEntry>;

// How far one notch of the wheel scrolls a menu cut to the screen.
constexpr double wheelStep = 3 * menuItemHeight;

double entryHeight(const MenuEntry& entry)
{
    return entry.kind == MenuEntry::Kind::Separator ? menuSeparatorHeight : menuItemHeight;
}

bool choosable(const MenuEntry& entry)
{
    return entry.kind == MenuEntry::Kind::Item && !entry.grayed;
}

// The widest label in layout units as drawn at `scale`, with the room
// drawText keeps at its ends. Measured at the menu's own scale: there the
// glyph advances round to device pixels, and a label can come out wider
// than at scale 1.
double widestLabel(const Entries& entries, double scale)
{
    // Owned, since making a label's text may run out of memory.
    const CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    const CairoContext cr(cairo_create(scratch.get()));
    cairo_scale(cr.get(), scale, scale);
    double widest = 0;
    for (const MenuEntry& entry : entries)
        if (entry.kind != MenuEntry::Kind::Separator)
            widest = std::max(widest, CairoCanvas::textWidth(cr.get(), menuLabel(entry.text), menuFontSize, false));
    return widest + menuFontSize / 3.0 + 2;
}

int pixels(double units, double scale)
{
    return static_cast<int>(std::ceil(units * scale));
}

// One open menu: its window and where its entries lie.
class MenuLevel {
public:
    // A menu with no room on the right of rootX ends at rightEdgeInstead,
    // when that is given (not negative) and leaves it room.
    MenuLevel(Display* display, const Entries& entries, int rootX, int rootY, double scale,
              int rightEdgeInstead = -1);
    ~MenuLevel();
    MenuLevel(const MenuLevel&) = delete;
    MenuLevel& operator=(const MenuLevel&) = delete;

    bool contains(int rootX, int rootY) const;
    // The entry at a root pixel inside this menu, or -1 (the padding).
    int entryAt(int rootY) const;
    // Root pixel of the entry's top-right corner, where its submenu opens.
    int right() const { return x + width; }
    int entryTop(int index) const;
    int left() const { return x; }
    // Moves the entries up (positive) or down within a menu cut to the
    // screen; false when it was already at that end.
    bool scrollBy(double units);
    void draw(const MenuTheme& theme);

    const Entries& entries;
    Window window = 0;
    int highlighted = -1;

private:
    Display* display;
    double scale;
    double unitsWidth;
    std::vector<double> tops;  // layout units from the menu's top
    double unitsHeight = 0;    // all entries and the padding
    double scrolled = 0;       // layout units of the entries above the window
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    cairo_surface_t* surface = nullptr;
};

MenuLevel::MenuLevel(Display* display_, const Entries& entries_, int rootX, int rootY, double scale_,
                     int rightEdgeInstead)
: entries(entries_), display(display_), scale(scale_),
  unitsWidth(std::max(menuMinimumWidth, menuTextLeft + widestLabel(entries_, scale_) + menuTextRight))
{
    double top = menuPadding;
    for (const MenuEntry& entry : entries) {
        tops.push_back(top);
        top += entryHeight(entry);
    }
    unitsHeight = top + menuPadding;
    width = pixels(unitsWidth, scale);
    const int screen = DefaultScreen(display);
    // A list taller than the screen (a folder of many kits) is cut to it and
    // scrolls: the rest would be out of reach.
    height = std::min(pixels(unitsHeight, scale), DisplayHeight(display, screen));

    // Kept on the screen: pushed back from the right and bottom edges.
    const int screenWidth = DisplayWidth(display, screen);
    if (rootX + width > screenWidth && rightEdgeInstead >= width) rootX = rightEdgeInstead - width;
    x = std::max(0, std::min(rootX, screenWidth - width));
    y = std::max(0, std::min(rootY, DisplayHeight(display, screen) - height));

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask;
    window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &attributes);
    XStoreName(display, window, menuWindowName);
    XMapRaised(display, window);
    surface = cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), width, height);
}

MenuLevel::~MenuLevel()
{
    cairo_surface_destroy(surface);
    XDestroyWindow(display, window);
}

bool MenuLevel::contains(int rootX, int rootY) const
{
    return rootX >= x && rootX < x + width && rootY >= y && rootY < y + height;
}

int MenuLevel::entryAt(int rootY) const
{
    const double units = (rootY - y) / scale + scrolled;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (units >= tops[i] && units < tops[i] + entryHeight(entries[i])) return static_cast<int>(i);
    return -1;
}

int MenuLevel::entryTop(int index) const
{
    return y + static_cast<int>((tops[static_cast<std::size_t>(index)] - scrolled - menuPadding) * scale);
}

bool MenuLevel::scrollBy(double units)
{
    const double last = std::max(0.0, unitsHeight - height / scale);
    const double wanted = std::clamp(scrolled + units, 0.0, last);
    if (wanted == scrolled) return false;
    scrolled = wanted;
    return true;
}

void MenuLevel::draw(const MenuTheme& theme)
{
    // Drawn into memory and shown in one paint: no flicker, and no text drawn
    // on the connection (see showImage).
    const CairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    const CairoContext cr(cairo_create(image.get()));
    {
        CairoCanvas canvas(cr.get());
        canvas.setScale(scale, scale);
        canvas.clear(theme.face);
        const auto w = static_cast<float>(unitsWidth);
        const auto itemHeight = static_cast<float>(menuItemHeight);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const MenuEntry& entry = entries[i];
            const auto top = static_cast<float>(tops[i] - scrolled);
            if (top + entryHeight(entry) < 0 || top > height / scale) continue;  // scrolled out of the window
            if (entry.kind == MenuEntry::Kind::Separator) {
                canvas.fillRect({6, top + 4, w - 12, 1}, theme.rule);
                continue;
            }
            const bool enabled = !entry.grayed;
            if (static_cast<int>(i) == highlighted && enabled) canvas.fillRect({1, top, w - 2, itemHeight}, theme.highlight);
            const Argb colour = enabled ? theme.text : theme.grayed;
            if (entry.checked) {
                const CanvasPoint tick[] = {{8, top + 11}, {11.5f, top + 15}, {18, top + 7}};
                canvas.drawPolyline(tick, 3, theme.check, 2);
            }
            canvas.drawText(menuLabel(entry.text),
                            {static_cast<float>(menuTextLeft), top,
                             w - static_cast<float>(menuTextLeft + menuTextRight), itemHeight},
                            static_cast<float>(menuFontSize), colour, false, TextAlign::Left);
            if (entry.kind == MenuEntry::Kind::Submenu) {
                const CanvasPoint arrow[] = {{w - 15, top + 7}, {w - 10, top + 11}, {w - 15, top + 15}};
                canvas.drawPolyline(arrow, 3, colour, 1.5f);
            }
        }
        const auto h = static_cast<float>(height / scale);
        for (const CanvasRect& edge : {CanvasRect{0, 0, w, 1}, CanvasRect{0, h - 1, w, 1}, CanvasRect{0, 0, 1, h},
                                       CanvasRect{w - 1, 0, 1, h}})
            canvas.fillRect(edge, theme.rule);
    }
    showImage(image.get(), surface);
    XFlush(display);
}

// The open menus (the root and at most one submenu) and the nested loop.
class MenuSession {
public:
    MenuSession(Display* display_, const MenuTheme& theme_, double scale_,
                const std::function<void(XEvent&)>& otherEvent_)
    : display(display_), theme(theme_), scale(scale_), otherEvent(otherEvent_)
    {
    }

    int run(const Entries& entries, int rootX, int rootY);

private:
    bool grab();
    void ungrab();
    void pointerAt(int rootX, int rootY);
    void scroll(const XButtonEvent& wheel);
    void openSubmenu(int index);
    void closeSubmenu();
    MenuLevel* levelAt(int rootX, int rootY) const;
    bool chosenAt(int rootX, int rootY, int& command) const;
    bool redraw(Window window);

    Display* display;
    const MenuTheme& theme;
    double scale;
    const std::function<void(XEvent&)>& otherEvent;
    std::unique_ptr<MenuLevel> root;
    std::unique_ptr<MenuLevel> submenu;
    int submenuOf = -1;
    // The release of the click that opened the menu chooses nothing until the
    // pointer has moved over the menu.
    bool armed = false;
};

int MenuSession::run(const Entries& entries, int rootX, int rootY)
{
    root = std::make_unique<MenuLevel>(display, entries, rootX, rootY, scale);
    if (!grab()) {
        root.reset();
        XFlush(display);
        return 0;
    }
    int result = 0;
    for (bool open = true; open;) {
        XEvent event;
        if (!waitForEvent(display, event)) return 0;  // nothing of the menu is left on the server
        switch (event.type) {
        case MotionNotify:
            pointerAt(event.xmotion.x_root, event.xmotion.y_root);
            break;
        case ButtonPress:
            if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
                scroll(event.xbutton);
                break;
            }
            if (event.xbutton.button > Button3) break;  // the sideways wheel
            if (levelAt(event.xbutton.x_root, event.xbutton.y_root) == nullptr) open = false;
            armed = true;
            break;
        case ButtonRelease:
            if (event.xbutton.button <= Button3 && armed &&
                chosenAt(event.xbutton.x_root, event.xbutton.y_root, result))
                open = false;
            break;
        case KeyPress:
            if (XLookupKeysym(&event.xkey, 0) == XK_Escape) open = false;
            break;
        case Expose:
            if (!redraw(event.xexpose.window)) otherEvent(event);
            break;
        default:
            otherEvent(event);
            break;
        }
    }
    ungrab();
    return result;
}

// All pointer events come to the root menu, in root coordinates; the
// keyboard too, for Escape (the menu works without it).
bool MenuSession::grab()
{
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(display, root->window, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
        GrabSuccess)
        return false;
    XGrabKeyboard(display, root->window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    return true;
}

void MenuSession::ungrab()
{
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    submenu.reset();
    root.reset();
    XFlush(display);
}

void MenuSession::pointerAt(int rootX, int rootY)
{
    MenuLevel* level = levelAt(rootX, rootY);
    if (level == nullptr) return;
    armed = true;
    const int index = level->entryAt(rootY);
    if (level == root.get() && index != submenuOf) {
        closeSubmenu();
        if (index >= 0 && root->entries[static_cast<std::size_t>(index)].kind == MenuEntry::Kind::Submenu)
            openSubmenu(index);
    }
    if (index == level->highlighted) return;
    level->highlighted = index;
    level->draw(theme);
}

void MenuSession::scroll(const XButtonEvent& wheel)
{
    MenuLevel* level = levelAt(wheel.x_root, wheel.y_root);
    if (level == nullptr || !level->scrollBy(wheel.button == Button4 ? -wheelStep : wheelStep)) return;
    level->highlighted = level->entryAt(wheel.y_root);
    level->draw(theme);
    if (level != root.get()) return;
    closeSubmenu();  // its entry has moved
    pointerAt(wheel.x_root, wheel.y_root);
}

void MenuSession::openSubmenu(int index)
{
    const Entries& entries = root->entries[static_cast<std::size_t>(index)].submenu;
    if (entries.empty()) return;
    // Beside its entry: on the right, else on the left, where pushing it back
    // onto the screen would hide the entries of the menu that it came from.
    submenu = std::make_unique<MenuLevel>(display, entries, root->right() - 2, root->entryTop(index), scale,
                                          root->left() + 2);
    submenuOf = index;
}

void MenuSession::closeSubmenu()
{
    submenu.reset();
    submenuOf = -1;
}

MenuLevel* MenuSession::levelAt(int rootX, int rootY) const
{
    if (submenu && submenu->contains(rootX, rootY)) return submenu.get();
    if (root->contains(rootX, rootY)) return root.get();
    return nullptr;
}

bool MenuSession::chosenAt(int rootX, int rootY, int& command) const
{
    const MenuLevel* level = levelAt(rootX, rootY);
    if (level == nullptr) return false;
    const int index = level->entryAt(rootY);
    if (index < 0 || !choosable(level->entries[static_cast<std::size_t>(index)])) return false;
    command = level->entries[static_cast<std::size_t>(index)].command;
    return true;
}

bool MenuSession::redraw(Window window)
{
    for (MenuLevel* level : {root.get(), submenu.get()})
        if (level != nullptr && level->window == window) {
            level->draw(theme);
            return true;
        }
    return false;
}

}  // namespace

// A broken connection's socket reports its end for ever; Xlib then has
// nothing more to give.
bool waitForEvent(Display* display, XEvent& event)
{
    for (;;) {
        if (XPending(display) > 0) {
            XNextEvent(display, &event);
            return true;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        if (poll(&connection, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if ((connection.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && XPending(display) == 0) return false;
    }
}

std::string menuLabel(const std::string& text)
{
    // A kit file's name is whatever bytes the folder holds; they are shown as
    // cairo can draw them. An ampersand is never part of a longer sequence,
    // so the ampersands can be resolved first.
    std::string label;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            const bool doubled = i + 1 < text.size() && text[i + 1] == '&';
            if (doubled) label += '&';
            i += doubled ? 2 : 1;
        } else {
            label += text[i++];
        }
    }
    return CairoCanvas::drawableText(label);
}

void showImage(cairo_surface_t* image, cairo_surface_t* target)
{
    cairo_surface_flush(image);
    const CairoContext cr(cairo_create(target));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr.get(), image, 0, 0);
    cairo_paint(cr.get());
    cairo_surface_flush(target);
}

int runPopupMenu(Display* display, const std::vector<MenuEntry>& entries, int rootX, int rootY,
                 const MenuTheme& theme, double scale, const std::function<void(XEvent&)>& otherEvent)
{
    if (entries.empty()) return 0;
    MenuSession session(display, theme, scale, otherEvent);
    return session.run(entries, rootX, rootY);
}

}  // namespace drums::x11
