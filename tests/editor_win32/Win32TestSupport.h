// What the editor window tests need of Windows itself: a host window to put
// the view in, a message pump, screenshots, and counts of the process's GDI
// and USER objects.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace drums::testing {

// A borderless top-level window at (0, 0) whose client area is the given
// size, standing in for the host's editor frame.
class HostWindow {
public:
    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return window; }
    void resize(int width, int height);
    void moveTo(int x, int y);

private:
    HWND window = nullptr;
};

// Runs the thread's message loop for about `milliseconds`.
void pumpMessages(int milliseconds);
// Runs it until `done` answers true (checked every 10 ms) or `milliseconds`
// have passed; returns the last answer.
bool pumpUntil(const std::function<bool()>& done, int milliseconds);
// Paints the window now, synchronously, whatever is pending.
void paintNow(HWND window);

// Answers the next modal window (a pop-up menu, a file dialog) that the code
// under test opens and waits in, from inside its modal loop: every 50 ms
// `find` looks for it, and once found `answer` acts on it, once. After five
// seconds without an answer `giveUp` runs (it should close the modal window)
// so that a failure cannot hang the test. Only while the object lives; several
// may wait at once, for modal windows that follow one another.
class ModalAnswer {
public:
    ModalAnswer(std::function<HWND()> find, std::function<void(HWND)> answer, std::function<void()> giveUp);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool answered() const { return done; }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
    void poll();

    std::function<HWND()> find;
    std::function<void(HWND)> answer;
    std::function<void()> giveUp;
    UINT_PTR timer = 0;
    int ticksLeft = 100;
    bool done = false;
};

// The window's client area as 32-bit 0x00RRGGBB pixels, top row first,
// copied from its device context.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Mean colour of a rectangle of pixels, per channel.
    std::uint32_t mean(int x, int y, int w, int h) const;
};
Screenshot capture(HWND window);
// The same for a window in `host` that may be taller than the screen: the
// host is moved up to bring the rest into view (only what is on the screen
// is drawn) and the parts are put together. The host ends up at (0, 0).
Screenshot captureWhole(HostWindow& host, HWND window);
// Saves a screenshot as a PNG through GDI+'s encoder; false on failure.
bool savePng(const Screenshot& shot, const std::wstring& path);

// Live GDI objects (bitmaps, DCs, brushes...) and USER objects (windows,
// menus...) of this process. GetGuiResources where the system provides it;
// under wine, where it answers 0, the GDI handle table, this thread's
// windows and the process's menus are counted instead.
std::uint32_t liveGdiObjects();
std::uint32_t liveUserObjects();

}  // namespace drums::testing
