/*
 * Wraps libxcb requests so that each call sends one and waits for its reply. Failed requests give
 * a null reply, which the methods turn into false, 0 or an empty result. Check Connected() before
 * the rest, since Root(), Pixels() and SpareKeycode() read the setup data that only an established
 * connection has. FindViewable() combines Root(), Viewable() and Titled().
 */
#include "x_connection.h"

#include <algorithm>
#include <cstring>

namespace vokrin_test {

XConnection::XConnection(const std::string& display)
    : connection_(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)) {}

XConnection::~XConnection() {
    // xcb_connect returns an object even when connecting failed, and that one has to be released
    // here too.
    xcb_disconnect(connection_);
}

bool XConnection::Connected() const {
    return xcb_connection_has_error(connection_) == 0;
}

xcb_window_t XConnection::Root() const {
    // Takes the first screen's root; further screens are not looked at.
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

bool XConnection::Viewable(xcb_window_t window) {
    const XReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped. A window destroyed in the
    // meantime gives no reply and counts as not viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_atom_t XConnection::Atom(const char* name) {
    const XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The text property `property` of `window` (its first 1024 bytes); empty without one.
std::string XConnection::Text(xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    const XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply) {
        return {};
    }
    // The value has no terminating NUL, so its length must come from the reply.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool XConnection::Titled(xcb_window_t window, const std::string& title) {
    // Text() is empty for a missing property, so an empty `title` matches a window that lacks
    // either name.
    return Text(window, XCB_ATOM_WM_NAME) == title || Text(window, Atom("_NET_WM_NAME")) == title;
}

xcb_window_t XConnection::FindViewable(const std::string& title) {
    // The tree holds the root's direct children only, from the bottom of the stack to the top; of
    // several windows with the same title the lowest is found.
    const XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, Root()), nullptr));
    if (!tree) {
        return 0;
    }
    // The array lies inside `tree` and is valid only as long as that reply is.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (Viewable(children[i]) && Titled(children[i], title)) {
            return children[i];
        }
    }
    return 0;
}

std::optional<std::pair<int, int>> XConnection::Origin(xcb_window_t window) {
    const XReply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, Root(), 0, 0), nullptr));
    if (!reply) {
        // Kept apart from (0, 0), which is a valid position.
        return std::nullopt;
    }
    return std::pair<int, int>{reply->dst_x, reply->dst_y};
}

std::vector<std::uint32_t> XConnection::Pixels(xcb_window_t window, int x, int y, int width,
                                               int height) {
    const XReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // The length check also bounds the loop below: 10 x 5 pixels must come as exactly 200 bytes,
    // so rows packed at three bytes a pixel are refused.
    if (!reply || reply->depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        xcb_get_image_data_length(reply.get()) != width * height * 4) {
        return {};
    }
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t* pixel = data + i * 4;  // blue, green, red, pad
        // Bytes 10 20 30 00 (hex) become 0xff302010; the pad byte is dropped and alpha is always
        // full.
        pixels[i] =
            0xff000000u | std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0];
    }
    return pixels;
}

xcb_keycode_t XConnection::SpareKeycode() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Both ends count: keycodes 8 to 255 make 248. The protocol starts keycodes at 8, so the count
    // fits a byte and 0 is free to mean "none".
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const XReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
    if (!reply) {
        return 0;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perKeycode = reply->keysyms_per_keycode;
    for (int index = count - 1; index >= 0; --index) {
        // The reply is one flat array with perKeycode keysyms for each keycode, the first row
        // belonging to min_keycode.
        const xcb_keysym_t* row = syms + index * perKeycode;
        if (std::all_of(row, row + perKeycode, [](xcb_keysym_t s) { return s == 0; })) {
            return static_cast<xcb_keycode_t>(setup->min_keycode + index);
        }
    }
    return 0;
}

bool XConnection::Bind(xcb_keycode_t keycode, xcb_keysym_t sym) {
    const XReply<xcb_generic_error_t> error(xcb_request_check(
        connection_, xcb_change_keyboard_mapping_checked(connection_, 1, keycode, 1, &sym)));
    // The check waits for the server's answer, but it also gives null when the connection broke,
    // hence the second condition.
    return error == nullptr && Connected();
}

bool XConnection::NumLockOn() {
    const XReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, Root()), nullptr));
    // The mask carries pointer buttons as well as modifiers, so only the Mod2 bit is tested; no
    // reply reads as off.
    return reply && (reply->mask & XCB_MOD_MASK_2) != 0;
}

}  // namespace vokrin_test
