#pragma once

// A connection of the test's own to an X server (libxcb), for what xdotool cannot do or cannot
// do fast enough: find a top-level window and where it is, read its pixels back, hear windows
// being mapped, and change the keyboard mapping. Linux only.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vokrin_test {

struct XFree {
    void operator()(void* p) const { std::free(p); }
};
// A reply, error or event of libxcb, which the caller frees.
template <typename T>
using XReply = std::unique_ptr<T, XFree>;

class XConnection {
public:
    // Connects to `display` (":N"); to the one DISPLAY names when it is empty.
    explicit XConnection(const std::string& display = {});
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Connected() const;
    xcb_connection_t* native() const { return connection_; }
    xcb_window_t Root() const;

    // Whether `window` is viewable now, and whether it is titled `title` (by its EWMH name or its
    // plain one).
    bool Viewable(xcb_window_t window);
    bool Titled(xcb_window_t window, const std::string& title);
    // The viewable top-level window titled `title`; 0 while there is none.
    xcb_window_t FindViewable(const std::string& title);
    // Where the window's top-left pixel is on the screen.
    std::optional<std::pair<int, int>> Origin(xcb_window_t window);
    // The pixels of the window's rectangle at (x, y) as the server holds them, row by row, each
    // 0xffRRGGBB (as QRgb has them); empty when they cannot be read (the window is gone, or its
    // format is not 24 bits deep in 32 a pixel, least significant byte first).
    std::vector<std::uint32_t> Pixels(xcb_window_t window, int x, int y, int width, int height);

    // The last keycode without any keysym; 0 when there is none.
    xcb_keycode_t SpareKeycode();
    // Puts `sym` alone on `keycode` (XCB_NO_SYMBOL: nothing); true once the server has done so.
    bool Bind(xcb_keycode_t keycode, xcb_keysym_t sym);
    // Whether Num Lock is on: Mod2 in the modifier state (Num Lock's modifier in Xvfb's keymap).
    bool NumLockOn();

private:
    std::string Text(xcb_window_t window, xcb_atom_t property);
    xcb_atom_t Atom(const char* name);

    xcb_connection_t* connection_;
};

}  // namespace vokrin_test
