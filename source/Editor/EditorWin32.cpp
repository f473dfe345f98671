// The editor's window on Windows: a Win32 child window in the host's parent,
// painted with GDI+ through an off-screen bitmap, and the desktop services the
// editor asks for (menus, message boxes, file dialogs, folders).
#include <windows.h>
#include <windowsx.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Editor/Editor.h"
#include "Editor/GdiplusCanvas.h"
#include "Editor/PlatformWindow.h"
#include "Editor/Win32Text.h"
#include "pluginterfaces/gui/iplugview.h"

namespace drums {

namespace {

constexpr wchar_t windowClassName[] = L"VeltraneEditorV1_2";
constexpr wchar_t windowTitle[] = L"Veltrane 1.4";
constexpr UINT_PTR refreshTimerId = 1;
constexpr UINT refreshPeriodMilliseconds = 50;
constexpr DWORD fileNameCapacity = 32768;

static_assert(sizeof(WNDCLASSEXW) == 80, "the window class structure of 64-bit Windows");
static_assert(sizeof(OPENFILENAMEW) == 152, "the file dialog structure of 64-bit Windows");

// A menu destroyed with its submenus when it goes, unless released to a parent.
struct MenuDestroyer {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using OwnedMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

OwnedMenu buildMenu(const std::vector<MenuEntry>& entries);

// Widening the text can run out of memory; the menus made so far then go
// with their owners.
void appendMenuEntry(HMENU menu, const MenuEntry& entry)
{
    switch (entry.kind) {
    case MenuEntry::Kind::Separator:
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        break;
    case MenuEntry::Kind::Submenu: {
        const std::wstring text = widenUtf8(entry.text);
        OwnedMenu submenu = buildMenu(entry.submenu);
        // Once appended, the submenu is destroyed with its parent.
        if (submenu && AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu.get()), text.c_str()))
            submenu.release();
        break;
    }
    case MenuEntry::Kind::Item: {
        const UINT flags = MF_STRING | (entry.checked ? MF_CHECKED : MF_UNCHECKED) | (entry.grayed ? MF_GRAYED : MF_ENABLED);
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(entry.command), widenUtf8(entry.text).c_str());
        break;
    }
    }
}

OwnedMenu buildMenu(const std::vector<MenuEntry>& entries)
{
    OwnedMenu menu(CreatePopupMenu());
    if (!menu) return menu;
    for (const MenuEntry& entry : entries) appendMenuEntry(menu.get(), entry);
    return menu;
}

DWORD fileDialogFlags(const FileDialogRequest& request)
{
    DWORD flags = OFN_EXPLORER;
    if (request.overwritePrompt) flags |= OFN_OVERWRITEPROMPT;
    if (request.pathMustExist) flags |= OFN_PATHMUSTEXIST;
    if (request.fileMustExist) flags |= OFN_FILEMUSTEXIST;
    if (request.keepWorkingFolder) flags |= OFN_NOCHANGEDIR;
    if (request.hideReadOnly) flags |= OFN_HIDEREADONLY;
    return flags;
}

// The filter's one entry: description and pattern, each closed by a null,
// and the list closed by one more.
std::wstring fileDialogFilter(const FileDialogRequest& request)
{
    std::wstring filter = widenUtf8(request.filterName);
    filter.push_back(L'\0');
    filter += widenUtf8(request.filterPattern);
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

std::vector<wchar_t> fileNameBuffer(const std::string& suggestedName)
{
    std::vector<wchar_t> buffer(fileNameCapacity, L'\0');
    const std::wstring name = widenUtf8(suggestedName);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), fileNameCapacity - 1), buffer.begin());
    return buffer;
}

const wchar_t* nullWhenEmpty(const std::wstring& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// The module this code is linked into: the plug-in module (the handle its
// DLL entry point records as ghInst), or a program that links the editor
// directly, which has no such entry point.
HINSTANCE moduleInstance()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
    return module;
}

void registerWindowClass(WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = moduleInstance();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = windowClassName;
    // Fails harmlessly when another editor window registered it already.
    RegisterClassExW(&windowClass);
}

// BeginPaint and EndPaint around a WM_PAINT, also when the painting throws.
class PaintScope {
public:
    explicit PaintScope(HWND window_) : window(window_), dc(BeginPaint(window_, &paintStruct)) {}
    ~PaintScope() { EndPaint(window, &paintStruct); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    HDC windowDc() const { return dc; }

private:
    HWND window;
    PAINTSTRUCT paintStruct{};
    HDC dc;
};

// A memory device context with a bitmap of the window's size selected into
// it, all given back in reverse order however the painting ends.
class OffscreenBitmap {
public:
    OffscreenBitmap(HDC windowDc, int width, int height)
        : dc(CreateCompatibleDC(windowDc)),
          bitmap(dc != nullptr ? CreateCompatibleBitmap(windowDc, width, height) : nullptr),
          previous(bitmap != nullptr ? SelectObject(dc, bitmap) : nullptr)
    {
    }
    ~OffscreenBitmap()
    {
        if (bitmap != nullptr) {
            SelectObject(dc, previous);
            DeleteObject(bitmap);
        }
        if (dc != nullptr) DeleteDC(dc);
    }
    OffscreenBitmap(const OffscreenBitmap&) = delete;
    OffscreenBitmap& operator=(const OffscreenBitmap&) = delete;

    // Null when either could not be created.
    HDC memoryDc() const { return bitmap != nullptr ? dc : nullptr; }

private:
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
};

class Win32Window final : public PlatformWindow {
public:
    explicit Win32Window(Editor& editor_) : editor(editor_) {}
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool create(HWND parent, int width, int height);

    void resize(int width, int height) override;
    void invalidate() override;
    void capturePointer() override;
    void releasePointer() override;
    void requestLeaveNotice() override;
    bool shiftDown() override;
    void startRefreshTimer() override;
    void stopRefreshTimer() override;
    int popupMenu(const std::vector<MenuEntry>& entries, int x, int y) override;
    void warning(const std::string& text, const std::string& caption) override;
    FileDialogResult fileDialog(const FileDialogRequest& request) override;
    bool applicationDataFolder(std::filesystem::path& folder) override;
    bool showFolder(const std::filesystem::path& folder) override;

private:
    static LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void repaint();
    void wheel(WPARAM wParam, LPARAM lParam);

    Editor& editor;
    // Declared before the window so that GDI+ outlives it.
    GdiplusSession gdiplus;
    HWND window = nullptr;
    // Set while a paint is under way and left set when it is cut short
    // (memory or GDI handles ran out), so that the next timer tick asks for
    // it again.
    bool paintIncomplete = false;
};

bool Win32Window::create(HWND parent, int width, int height)
{
    registerWindowClass(&Win32Window::wndProc);
    // wndProc stores `window` at WM_NCCREATE.
    const HWND created = CreateWindowExW(0, windowClassName, windowTitle, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                         width, height, parent, nullptr, moduleInstance(), this);
    return created != nullptr;
}

Win32Window::~Win32Window()
{
    if (window != nullptr) {
        // Messages sent while the window goes (a lost capture among them) no
        // longer reach the editor, which is already letting go of this window.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        KillTimer(window, refreshTimerId);
        DestroyWindow(window);
    }
    // A module that is unloaded leaves its classes registered, with a window
    // procedure that no longer exists; a later copy of the module would find
    // that class and crash in it. Only the last editor window succeeds here.
    UnregisterClassW(windowClassName, moduleInstance());
}

LRESULT CALLBACK Win32Window::wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        self = static_cast<Win32Window*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The last message of the window, when the host destroys its parent
        // before removing the view: a drag cannot go on without the window,
        // and the handle is forgotten, so that nothing is later sent to a
        // window that no longer exists. (Removal clears the user data first
        // and never gets here.) A window the editor has let go of (see
        // handle()) has no drag of its own: one now runs in the editor's
        // current window.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->window = nullptr;
        if (self->editor.window.get() == self) self->editor.captureLost();
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // No exception may unwind through the system's frames into the host: a
    // message whose handling runs out of memory gets the default handling.
    // The host may close the view from inside an edit that a message makes:
    // the scope parks the window until the message is handled, so that it
    // does not go while its own frames are on the stack.
    const Editor::PressScope scope(self->editor);
    try {
        return self->handle(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window that the editor has let go of (removed while a press's menu,
    // dialog or message box is still open, see Editor::closedWindows) stays
    // until that press ends; it still paints, but its input and timer no
    // longer reach the editor, whose window is now another one or none.
    if (editor.window.get() != this && message != WM_PAINT && message != WM_ERASEBKGND)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        repaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the repaint covers everything; erasing first would flicker
    case WM_TIMER:
        editor.timerTick();
        if (paintIncomplete) invalidate();
        return 0;
    case WM_MOUSEMOVE:
        editor.pointerMoved(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        editor.pointerPressed(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        editor.pointerReleased();
        return 0;
    case WM_LBUTTONDBLCLK:
        editor.doubleClicked(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEWHEEL:
        wheel(wParam, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        editor.captureLost();
        return 0;
    case WM_MOUSELEAVE:
        editor.pointerLeft();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Wheel positions come in screen coordinates.
void Win32Window::wheel(WPARAM wParam, LPARAM lParam)
{
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &point);
    const bool shift = (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0;
    editor.wheelTurned(point.x, point.y, GET_WHEEL_DELTA_WPARAM(wParam), shift);
}

// Draws into an off-screen bitmap and copies it to the window in one go.
void Win32Window::repaint()
{
    const PaintScope paint(window);
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    paintIncomplete = true;
    const OffscreenBitmap offscreen(paint.windowDc(), width, height);
    if (offscreen.memoryDc() == nullptr) return;
    {
        GdiplusCanvas canvas(offscreen.memoryDc(), gdiplus);
        editor.paint(canvas, width, height);
    }
    BitBlt(paint.windowDc(), 0, 0, width, height, offscreen.memoryDc(), 0, 0, SRCCOPY);
    paintIncomplete = false;
}

// Without a window these do nothing: a null handle would stand for the
// whole desktop or the thread (InvalidateRect, SetTimer).
void Win32Window::resize(int width, int height)
{
    if (window == nullptr) return;
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, FALSE);
}

void Win32Window::invalidate()
{
    if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
}

void Win32Window::capturePointer()
{
    if (window != nullptr) SetCapture(window);
}

void Win32Window::releasePointer()
{
    if (window != nullptr && GetCapture() == window) ReleaseCapture();
}

void Win32Window::requestLeaveNotice()
{
    if (window == nullptr) return;
    TRACKMOUSEEVENT request{};
    request.cbSize = sizeof(request);
    request.dwFlags = TME_LEAVE;
    request.hwndTrack = window;
    request.dwHoverTime = 0;
    TrackMouseEvent(&request);
}

bool Win32Window::shiftDown()
{
    return GetKeyState(VK_SHIFT) < 0;
}

void Win32Window::startRefreshTimer()
{
    if (window != nullptr) SetTimer(window, refreshTimerId, refreshPeriodMilliseconds, nullptr);
}

void Win32Window::stopRefreshTimer()
{
    if (window != nullptr) KillTimer(window, refreshTimerId);
}

int Win32Window::popupMenu(const std::vector<MenuEntry>& entries, int x, int y)
{
    if (window == nullptr) return 0;
    const OwnedMenu menu = buildMenu(entries);
    if (!menu) return 0;
    POINT corner{x, y};
    ClientToScreen(window, &corner);
    return static_cast<int>(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, corner.x,
                                           corner.y, 0, window, nullptr));
}

void Win32Window::warning(const std::string& text, const std::string& caption)
{
    MessageBoxW(window, widenUtf8(text).c_str(), widenUtf8(caption).c_str(), MB_ICONWARNING | MB_OK);
}

FileDialogResult Win32Window::fileDialog(const FileDialogRequest& request)
{
    const std::wstring filter = fileDialogFilter(request);
    const std::wstring title = widenUtf8(request.title);
    const std::wstring extension = widenUtf8(request.defaultExtension);
    const std::wstring folder = request.folder.wstring();
    std::vector<wchar_t> fileName = fileNameBuffer(request.suggestedName);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = fileNameCapacity;
    dialog.lpstrInitialDir = nullWhenEmpty(folder);
    dialog.lpstrTitle = nullWhenEmpty(title);
    dialog.lpstrDefExt = nullWhenEmpty(extension);
    dialog.Flags = fileDialogFlags(request);

    const BOOL chosen = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    FileDialogResult result;
    if (!chosen) {
        // A plain cancel leaves no extended error.
        result.outcome = CommDlgExtendedError() != 0 ? FileDialogResult::Outcome::Failed
                                                     : FileDialogResult::Outcome::Cancelled;
        return result;
    }
    result.outcome = FileDialogResult::Outcome::Chosen;
    result.path = std::filesystem::path(fileName.data());
    return result;
}

bool Win32Window::applicationDataFolder(std::filesystem::path& folder)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(window, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return false;
    folder = std::filesystem::path(path);
    return true;
}

bool Win32Window::showFolder(const std::filesystem::path& folder)
{
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace

bool platformTypeSupported(Steinberg::FIDString type)
{
    return type != nullptr && std::strcmp(type, Steinberg::kPlatformTypeHWND) == 0;
}

std::unique_ptr<PlatformWindow> openPlatformWindow(Editor& editor, void* parent, Steinberg::FIDString type,
                                                   int width, int height)
{
    if (parent == nullptr || !platformTypeSupported(type)) return nullptr;
    auto window = std::make_unique<Win32Window>(editor);
    if (!window->create(static_cast<HWND>(parent), width, height)) return nullptr;
    return window;
}

}  // namespace drums
