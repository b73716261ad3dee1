// The key-state query's Windows side: GetAsyncKeyState's held bit, passed on alone. Keys are
// pressed with SendInput, which reaches the same keyboard state a real key does (under Wine
// too, without a display).

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os/key_state.h"
#include "test_support.h"

namespace platform {
namespace {

bool Send(WORD code, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return ::SendInput(1, &input, sizeof input) == 1;
}

bool Held(int code) {
    return PhysicalKeyState(code) < 0;
}

// The keys pressed here are pressed for every program of the desktop (of the Wine server under
// test): none of them is a key another test asks for ('C' is), and on a real desktop this test
// types into the window that has the focus.
TEST(KeyStateOnWindows, APressedKeyAnswersHeldUntilReleased) {
    // The panel's kinds of keys: a letter, a top-row digit, a keypad digit, an arrow, backslash,
    // Control.
    for (const int code : {int{'V'}, int{'2'}, VK_NUMPAD5, VK_DOWN, VK_OEM_5, VK_LCONTROL}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(Send(static_cast<WORD>(code), true)) << ::GetLastError();
        ASSERT_TRUE(vokrin_test::WaitUntil([&] { return Held(code); }, std::chrono::seconds(5)));
        EXPECT_EQ(PhysicalKeyState(code), kKeyHeldBit);
        EXPECT_FALSE(Held(code == 'V' ? 'W' : 'V'));
        ASSERT_TRUE(Send(static_cast<WORD>(code), false));
        ASSERT_TRUE(vokrin_test::WaitUntil([&] { return !Held(code); }, std::chrono::seconds(5)));
        EXPECT_EQ(PhysicalKeyState(code), 0);
    }
}

}  // namespace
}  // namespace platform
