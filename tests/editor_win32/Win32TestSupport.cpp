/*
 * Helpers that let a test drive real windows on its own thread. HostWindow supplies the frame, and
 * the pump functions dispatch that thread's queue, which also carries the timer ticks through
 * which ModalAnswer acts while a modal loop is running. Captures copy a window's client pixels
 * into a Screenshot, which can then be averaged or saved as a PNG. The object counts ask the
 * system first and fall back to walking handle tables and windows when it answers 0. Windows,
 * pumping and ModalAnswer objects belong on one thread, because queues are per thread and the list
 * of waiting answers has no lock.
 */
#include "Win32TestSupport.h"

#include <winternl.h>
#include <gdiplus.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace drums::testing {

namespace {

constexpr wchar_t hostClassName[] = L"VeltraneTestHost";

// Runs for every HostWindow. From the second one on, registration fails because the class exists
// already; the result is ignored since the first registration still serves.
void registerHostClass()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = hostClassName;
    RegisterClassExW(&windowClass);
}

}  // namespace

HostWindow::HostWindow(int width, int height)
{
    registerHostClass();
    // WS_POPUP gives no border or caption, so the window size is also the client size.
    // WS_CLIPCHILDREN keeps the black background from being painted over the view inside.
    window = CreateWindowExW(0, hostClassName, L"Test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                             height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

HostWindow::~HostWindow()
{
    if (window != nullptr) DestroyWindow(window);
}

void HostWindow::resize(int width, int height)
{
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HostWindow::moveTo(int x, int y)
{
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void pumpMessages(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        MSG message;
        // The null window filter also fetches thread timer messages, which belong to no window.
        // The queue is drained before the clock is read, so even a call with 0 milliseconds
        // dispatches what is waiting.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Must come before the cast below: a negative remainder would turn into a huge DWORD
        // timeout.
        if (left.count() <= 0) break;
        // Returns early when a message arrives, so the loop drains the queue again and works out
        // the remaining time afresh.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

bool pumpUntil(const std::function<bool()>& done, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the deadline, so it is asked at least once and once more
    // after the last pump.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pumpMessages(10);
    }
    return true;
}

void paintNow(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

namespace {

// The answers waiting, by timer; the timer callback has no other way to
// reach them.
std::vector<std::pair<UINT_PTR, ModalAnswer*>>& waitingAnswers()
{
    static std::vector<std::pair<UINT_PTR, ModalAnswer*>> answers;
    return answers;
}

}  // namespace

ModalAnswer::ModalAnswer(std::function<HWND()> find_, std::function<void(HWND)> answer_, std::function<void()> giveUp_)
: find(std::move(find_)), answer(std::move(answer_)), giveUp(std::move(giveUp_))
{
    // With no window the system picks the timer id and ignores the 0 passed here. Any loop on this
    // thread that dispatches messages runs the callback, including a modal loop inside the code
    // under test.
    timer = SetTimer(nullptr, 0, 50, &ModalAnswer::tick);
    waitingAnswers().emplace_back(timer, this);
}

ModalAnswer::~ModalAnswer()
{
    // A tick already queued can still arrive after this; tick then finds no entry with its id and
    // does nothing.
    KillTimer(nullptr, timer);
    auto& answers = waitingAnswers();
    answers.erase(std::remove(answers.begin(), answers.end(), std::make_pair(timer, this)), answers.end());
}

void CALLBACK ModalAnswer::tick(HWND, UINT, UINT_PTR id, DWORD)
{
    for (const auto& [timerId, waiting] : waitingAnswers())
        if (timerId == id) {
            waiting->poll();
            // Leaves at once because poll runs test callbacks, which may add or remove answers and
            // so invalidate the loop's iterators.
            return;
        }
}

void ModalAnswer::poll()
{
    if (done) return;
    if (const HWND modal = find(); modal != nullptr) {
        // Set before the callback runs: answer may dispatch messages itself, and a nested tick
        // would otherwise act on the modal window a second time.
        done = true;
        answer(modal);
    } else if (--ticksLeft == 0) {
        done = true;
        giveUp();
    }
}

// The rectangle must lie inside the image and hold at least one pixel, since at checks no bounds
// and the sum is divided by the pixel count.
std::uint32_t Screenshot::mean(int x, int y, int w, int h) const
{
    std::uint64_t sum[3] = {0, 0, 0};
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) {
            const std::uint32_t p = at(column, row);
            for (int c = 0; c < 3; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
    const std::uint64_t count = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    std::uint32_t colour = 0;
    // Adding half the count rounds to nearest: channel values 10 and 13 sum to 23, and (23 + 1) /
    // 2 gives 12.
    for (int c = 0; c < 3; ++c) colour |= static_cast<std::uint32_t>((sum[c] + count / 2) / count) << (8 * c);
    return colour;
}

Screenshot capture(HWND window)
{
    Screenshot shot;
    RECT client{};
    GetClientRect(window, &client);
    shot.width = client.right;
    shot.height = client.bottom;
    shot.pixels.assign(static_cast<std::size_t>(shot.width) * shot.height, 0);

    const HDC windowDc = GetDC(window);
    const HDC memoryDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // At four bytes a pixel the rows need no padding, so the bitmap can be read below as one
    // continuous array.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    BitBlt(memoryDc, 0, 0, shot.width, shot.height, windowDc, 0, 0, SRCCOPY);
    // GDI may batch drawing calls; the bits may be read directly only once the copy has been
    // carried out.
    GdiFlush();
    const auto* source = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) shot.pixels[i] = source[i] & 0x00FFFFFF;
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memoryDc, previous);
    DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return shot;
}

Screenshot captureWhole(HostWindow& host, HWND window)
{
    host.moveTo(0, 0);
    RedrawWindow(host.handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Screenshot whole = capture(window);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (whole.height <= screenHeight) return whole;

    // For a window 1840 high on a screen of 1080, 760 rows are hidden. Moving the host to -760
    // puts rows 760 to 1839 on the screen, and rows 1080 onward are taken from the second capture.
    // Two captures cover at most twice the screen's height.
    const int hidden = whole.height - screenHeight;
    host.moveTo(0, -hidden);
    RedrawWindow(host.handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const Screenshot lower = capture(window);
    const auto firstRow = static_cast<std::ptrdiff_t>(screenHeight) * whole.width;
    std::copy(lower.pixels.begin() + firstRow, lower.pixels.end(), whole.pixels.begin() + firstRow);
    host.moveTo(0, 0);
    return whole;
}

namespace {

bool pngEncoder(CLSID& encoder)
{
    using namespace Gdiplus::DllExports;
    UINT count = 0;
    UINT bytes = 0;
    if (GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    // Sized by the reported bytes rather than by count, because the strings that the entries point
    // to are stored in the same buffer.
    std::vector<unsigned char> storage(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (GdipGetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            encoder = codecs[i].Clsid;
            return true;
        }
    return false;
}

}  // namespace

bool savePng(const Screenshot& shot, const std::wstring& path)
{
    using namespace Gdiplus::DllExports;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool saved = false;
    {
        std::vector<std::uint32_t> opaque(shot.pixels);
        // Screenshot pixels have a zero top byte, which as alpha would make the PNG fully
        // transparent.
        for (std::uint32_t& p : opaque) p |= 0xFF000000u;
        Gdiplus::GpBitmap* image = nullptr;
        CLSID encoder{};
        // The bitmap uses the pixel buffer in place, so that buffer must outlive it, and the image
        // must be disposed of before GDI+ shuts down.
        if (pngEncoder(encoder) &&
            GdipCreateBitmapFromScan0(shot.width, shot.height, shot.width * 4, PixelFormat32bppARGB,
                                      reinterpret_cast<BYTE*>(opaque.data()), &image) == Gdiplus::Ok) {
            saved = GdipSaveImageToFile(image, path.c_str(), &encoder, nullptr) == Gdiplus::Ok;
            GdipDisposeImage(image);
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

namespace {

// One entry of the GDI handle table that Windows and wine map into every
// process (the PEB's GdiSharedHandleTable).
struct GdiHandleEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;
    std::uint8_t type;
    std::uint8_t stock;
    std::uint64_t user;
};
static_assert(sizeof(GdiHandleEntry) == 24, "layout of a GDI handle table entry");
constexpr std::size_t gdiHandleTableSize = 0x10000;
// Byte offset of the table pointer within the PEB of a 64-bit process.
constexpr std::size_t pebGdiSharedHandleTable = 0xF8;

std::uint32_t countGdiHandleTable()
{
    PROCESS_BASIC_INFORMATION process{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &process, sizeof(process), nullptr) != 0)
        return 0;
    const auto* peb = reinterpret_cast<const unsigned char*>(process.PebBaseAddress);
    const GdiHandleEntry* table = nullptr;
    std::memcpy(&table, peb + pebGdiSharedHandleTable, sizeof(table));
    if (table == nullptr) return 0;
    std::uint32_t live = 0;
    // Type 0 marks a free slot; stock objects are left out because they exist whatever the test
    // creates.
    for (std::size_t i = 0; i < gdiHandleTableSize; ++i)
        if (table[i].type != 0 && table[i].stock == 0) ++live;
    return live;
}

BOOL CALLBACK countChildWindow(HWND, LPARAM counter)
{
    ++*reinterpret_cast<std::uint32_t*>(counter);
    return TRUE;
}

// A top-level window and all its descendants.
BOOL CALLBACK countWindow(HWND window, LPARAM counter)
{
    ++*reinterpret_cast<std::uint32_t*>(counter);
    // EnumChildWindows already descends through all levels, so its callback only counts and does
    // not recurse.
    EnumChildWindows(window, countChildWindow, counter);
    return TRUE;
}

// This process's menus, found by trying every slot of wine's USER handle
// table: a handle whose high word (the slot's generation) is 0 stands for
// whatever object lives in that slot.
std::uint32_t countMenus()
{
    constexpr UINT_PTR firstUserHandle = 0x20;
    constexpr UINT_PTR userHandleSlots = 0x8000;
    std::uint32_t menus = 0;
    for (UINT_PTR slot = 0; slot < userHandleSlots; ++slot)
        if (IsMenu(reinterpret_cast<HMENU>(firstUserHandle + 2 * slot))) ++menus;
    return menus;
}

}  // namespace

std::uint32_t liveGdiObjects()
{
    const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    return reported != 0 ? reported : countGdiHandleTable();
}

std::uint32_t liveUserObjects()
{
    const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (reported != 0) return reported;
    std::uint32_t windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&windows));
    return windows + countMenus();
}

}  // namespace drums::testing
