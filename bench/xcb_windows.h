#pragma once

// What the benchmarks that watch the panel on a virtual X server ask of its windows, through
// libxcb: replies freed with free(), atoms, and a top-level window's title.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vokrin_bench {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A reply or event of libxcb, which the caller frees.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The atom named `name` (interned when new); XCB_ATOM_NONE when the server does not answer.
inline xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The text property `property` of `window` (its first 256 bytes); empty without one.
inline std::string WindowText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    if (!reply) {
        return {};
    }
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// Whether `window` is titled `title`, by its EWMH name or its plain one.
inline bool Titled(xcb_connection_t* c, xcb_window_t window, const std::string& title) {
    return WindowText(c, window, Atom(c, "_NET_WM_NAME")) == title ||
           WindowText(c, window, XCB_ATOM_WM_NAME) == title;
}

}  // namespace vokrin_bench
