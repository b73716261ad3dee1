// The physical key-state query on Linux: on a virtual X server of the test's own (Xvfb), whose
// keys xdotool presses through XTEST; on a server that dies or stops reading; and without any.
// The query opens its display once per process, at its first call, so every case that chooses
// the display needs a process of its own (CTest runs each case alone).

#include "platform/os/key_state.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "virtual_display.h"
#include "x_connection.h"

namespace {

using namespace std::chrono_literals;
using platform::kKeyHeldBit;
using platform::PhysicalKeyState;
using vokrin_test::WaitUntil;

using Codes = std::set<int>;

// The module binds its display at its first call; a case that picks the display must make that
// call, which holds only in a process of its own.
void ClaimFirstCall() {
    static bool claimed = false;
    ASSERT_FALSE(claimed) << "this case needs a process of its own: run it through ctest or "
                             "alone with --gtest_filter";
    claimed = true;
}

// The codes of `among` that answer held now. Every answer must be exactly 0 or the held bit.
Codes HeldAmong(const std::vector<int>& among) {
    Codes held;
    for (const int code : among) {
        const std::int16_t state = PhysicalKeyState(code);
        EXPECT_TRUE(state == 0 || state == kKeyHeldBit) << "code " << code << ": " << state;
        if (state != 0) {
            held.insert(code);
        }
    }
    return held;
}

std::vector<int> AllCodes() {
    std::vector<int> codes;
    for (int code = 0; code < 256; ++code) {
        codes.push_back(code);
    }
    return codes;
}

Codes HeldCodes() {
    static const std::vector<int> all = AllCodes();
    return HeldAmong(all);
}

// The query follows the server's key events, which reach it a moment after the change that
// caused them: these wait (up to 5 s) until the answer is `expected`, and return the last one.
Codes HeldSettled(const Codes& expected) {
    Codes held;
    WaitUntil([&] { return (held = HeldCodes()) == expected; }, 5s);
    return held;
}
Codes HeldAmongSettled(const std::vector<int>& among, const Codes& expected) {
    Codes held;
    WaitUntil([&] { return (held = HeldAmong(among)) == expected; }, 5s);
    return held;
}
std::int16_t StateSettled(int code, std::int16_t expected) {
    std::int16_t state = 0;
    WaitUntil([&] { return (state = PhysicalKeyState(code)) == expected; }, 5s);
    return state;
}

// A virtual X server of the test's own, named by DISPLAY while the object lives.
class ScopedDisplay {
public:
    ScopedDisplay() = default;
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

    // Starts the server and points DISPLAY at it; false, with a failure added, when none came up.
    bool Start() {
        if (!server_.Start()) {
            ADD_FAILURE() << "no Xvfb came up";
            return false;
        }
        vokrin_test::SetEnvironment("DISPLAY", server_.Name());
        return true;
    }

    // Ends the server at once, as a crash would.
    void Kill() { server_.Kill(); }

    // Runs xdotool on the server; false, with a failure added, when it failed.
    bool Xdotool(const std::string& command, const std::string& argument) const {
        const auto result = server_.Xdotool({command, argument});
        EXPECT_EQ(result.exitCode, 0)
            << "xdotool " << command << " " << argument << ": " << result.err;
        return result.exitCode == 0;
    }

private:
    vokrin_test::ScopedEnvironment variable_{"DISPLAY"};
    vokrin_test::VirtualDisplay server_;  // ends before DISPLAY is put back
};

// Xvfb's keymap has no key with KP_Separator. xdotool would bind a spare keycode for it only
// for the instant of the press and take the binding back before it exits, so the held keycode
// would stand for nothing; the test binds one for good instead, as a keyboard with the key has.
bool BindKeypadSeparator(vokrin_test::XConnection* x) {
    const xcb_keycode_t spare = x->SpareKeycode();
    EXPECT_NE(spare, 0) << "no spare keycode";
    return spare != 0 && x->Bind(spare, XK_KP_Separator);
}

struct PanelKey {
    const char* keysym;  // the name xdotool presses the key by
    Codes held;          // the codes that answer held meanwhile; every other code answers 0
};

// Every key the panel asks about. The keypad keys, the arrows and the top-row digits are
// separate rows, so each also checks that the others stay 0.
const PanelKey kPanelKeys[] = {
    {"a", {'A'}},
    {"C", {'C'}},  // by its upper-case name: xdotool holds Shift along
    {"z", {'Z'}},
    {"0", {'0'}},
    {"1", {'1'}},
    {"2", {'2'}},
    {"3", {'3'}},
    {"4", {'4'}},
    {"5", {'5'}},
    {"6", {'6'}},
    {"7", {'7'}},
    {"8", {'8'}},
    {"9", {'9'}},
    {"KP_0", {96}},  // xdotool holds Num_Lock along, for the keypad digits' column
    {"KP_1", {97}},
    {"KP_2", {98}},
    {"KP_3", {99}},
    {"KP_4", {100}},
    {"KP_5", {101}},
    {"KP_6", {102}},
    {"KP_7", {103}},
    {"KP_8", {104}},
    {"KP_9", {105}},
    {"KP_Multiply", {106}},
    {"KP_Add", {107}},
    {"KP_Separator", {108}},
    {"Left", {37}},
    {"Up", {38}},
    {"Right", {39}},
    {"Down", {40}},
    {"backslash", {220}},
    {"Control_L", {17, 162}},
    {"Control_R", {17, 162, 163}},  // xdotool holds Control_L along with it
};

TEST(KeyStateOnX, EveryPanelKeyAnswersHeldWhilePressedAndNoOtherCodeDoes) {
    ScopedDisplay display;
    ASSERT_TRUE(display.Start());
    vokrin_test::XConnection x;
    ASSERT_TRUE(BindKeypadSeparator(&x));
    ClaimFirstCall();
    EXPECT_EQ(HeldCodes(), Codes{});
    for (const auto& key : kPanelKeys) {
        SCOPED_TRACE(key.keysym);
        ASSERT_TRUE(display.Xdotool("keydown", key.keysym));
        EXPECT_EQ(HeldSettled(key.held), key.held);
        ASSERT_TRUE(display.Xdotool("keyup", key.keysym));
        EXPECT_EQ(HeldSettled({}), Codes{});
    }
}

TEST(KeyStateOnX, TheKeypadKeyIsToldFromTheArrowAndTheDigitWhateverNumLockSays) {
    ScopedDisplay display;
    ASSERT_TRUE(display.Start());
    vokrin_test::XConnection x;
    ClaimFirstCall();
    const PanelKey keys[] = {
        {"KP_Down", {98}},  // the keypad's 2, by the name xdotool presses it by without modifier
        {"Down", {40}},
        {"2", {'2'}},
    };
    for (const bool numLock : {false, true}) {
        if (x.NumLockOn() != numLock) {
            ASSERT_TRUE(display.Xdotool("key", "Num_Lock"));
        }
        for (const auto& key : keys) {
            SCOPED_TRACE(std::string(key.keysym) + (numLock ? ", Num Lock on" : ", Num Lock off"));
            ASSERT_TRUE(display.Xdotool("keydown", key.keysym));
            ASSERT_EQ(x.NumLockOn(), numLock);
            EXPECT_EQ(HeldAmongSettled({40, '2', 98}, key.held), key.held);
            ASSERT_TRUE(display.Xdotool("keyup", key.keysym));
            EXPECT_EQ(HeldAmongSettled({40, '2', 98}, {}), Codes{});
        }
    }
}

TEST(KeyStateOnX, AMappingChangeAppliesToTheKeysAlreadyHeld) {
    ScopedDisplay display;
    ASSERT_TRUE(display.Start());
    vokrin_test::XConnection x;
    const xcb_keycode_t spare = x.SpareKeycode();
    ASSERT_NE(spare, 0);
    ClaimFirstCall();
    EXPECT_EQ(PhysicalKeyState(108), 0);  // the mapping is read; no key has KP_Separator

    // Each step changes the mapping or a key: the answers follow the changes in the order the
    // server made them, a new binding applying to a key held since before it.
    ASSERT_TRUE(x.Bind(spare, XK_KP_Separator));
    ASSERT_TRUE(display.Xdotool("keydown", "KP_Separator"));
    EXPECT_EQ(StateSettled(108, kKeyHeldBit), kKeyHeldBit) << "bound, then pressed";
    ASSERT_TRUE(x.Bind(spare, XCB_NO_SYMBOL));
    EXPECT_EQ(StateSettled(108, 0), 0) << "held, but its keycode stands for nothing now";
    ASSERT_TRUE(x.Bind(spare, XK_backslash));
    EXPECT_EQ(StateSettled(220, kKeyHeldBit), kKeyHeldBit) << "held, its keycode now backslash";
    EXPECT_EQ(PhysicalKeyState(108), 0);
    ASSERT_TRUE(x.Bind(spare, XK_KP_Separator));
    EXPECT_EQ(StateSettled(108, kKeyHeldBit), kKeyHeldBit) << "bound back";
    EXPECT_EQ(PhysicalKeyState(220), 0);
    ASSERT_TRUE(display.Xdotool("keyup", "KP_Separator"));
    EXPECT_EQ(HeldSettled({}), Codes{});
}

TEST(KeyStateOnX, CodesOutsideTheByteAnswerZeroEvenWhenTheirLowBitsNameAHeldKey) {
    ScopedDisplay display;
    ASSERT_TRUE(display.Start());
    ClaimFirstCall();
    ASSERT_TRUE(display.Xdotool("keydown", "a"));
    ASSERT_EQ(StateSettled('A', kKeyHeldBit), kKeyHeldBit);
    for (const int code : {-1, 256, 'A' + 256, 'A' - 256, 'A' + 65536, INT_MIN, INT_MIN + 'A',
                           INT_MAX, INT_MAX - 255 + 'A'}) {
        EXPECT_EQ(PhysicalKeyState(code), 0) << code;
    }
    ASSERT_TRUE(display.Xdotool("keyup", "a"));
}

TEST(KeyStateNoDisplay, EveryCodeAnswersZeroAndAServerNamedLaterIsNotTried) {
    ScopedDisplay display;  // puts DISPLAY back as it found it
    vokrin_test::UnsetEnvironment("DISPLAY");
    ClaimFirstCall();
    EXPECT_EQ(HeldCodes(), Codes{});
    for (const int code : {-1, 256, INT_MIN, INT_MAX}) {
        EXPECT_EQ(PhysicalKeyState(code), 0) << code;
    }

    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(display.Xdotool("keydown", "a"));
    EXPECT_EQ(PhysicalKeyState('A'), 0) << "the display is looked for once, at the first call";
    EXPECT_EQ(StateSettled('A', kKeyHeldBit), 0) << "nor later";
    ASSERT_TRUE(display.Xdotool("keyup", "a"));
}

TEST(KeyStateBrokenServer, AServerThatDiesLeavesEveryCodeAtZero) {
    ScopedDisplay display;
    ASSERT_TRUE(display.Start());
    ClaimFirstCall();
    ASSERT_TRUE(display.Xdotool("keydown", "a"));
    ASSERT_EQ(StateSettled('A', kKeyHeldBit), kKeyHeldBit);
    display.Kill();
    EXPECT_EQ(HeldSettled({}), Codes{});
    EXPECT_EQ(HeldCodes(), Codes{}) << "asked again on the broken connection";
}

// An X server in name only, on the abstract socket of a display number: it takes the connection
// setup, stops reading (shutdown SHUT_RD), then accepts the client. The client's next request
// meets a socket nobody reads: writing it fails with EPIPE and raises SIGPIPE.
class DeafServer {
public:
    ~DeafServer() {
        if (thread_.joinable()) {
            ::shutdown(listener_, SHUT_RDWR);  // ends a wait in accept() ...
            if (client_ >= 0) {
                ::shutdown(client_, SHUT_RDWR);  // ... or in read()
            }
            thread_.join();
        }
        for (const int fd : {listener_, client_.load()}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // Listens and points DISPLAY at it; false, with a failure added, when no number was free.
    bool Start() {
        int next = vokrin_test::VirtualDisplay::FirstNumber();
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = vokrin_test::VirtualDisplay::FreeNumber(&next);
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: leading 0
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listener_ >= 0 &&
                ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                ::listen(listener_, 1) == 0) {
                vokrin_test::SetEnvironment("DISPLAY", ":" + std::to_string(number));
                thread_ = std::thread([this] { Serve(); });
                return true;
            }
            ::close(listener_);
            listener_ = -1;
        }
        ADD_FAILURE() << "no display number free for the deaf server";
        return false;
    }

    // Whether a client got through the connection setup. The client may read the reply before
    // this thread has recorded that it was written, so wait (up to 10 s) for the serving to end.
    bool Greeted() const {
        for (int tick = 0; tick < 1000 && !served_.load(); ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return greeted_.load();
    }

private:
    void Serve() {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done{served_};
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        client_ = fd;
        // The setup request: byte order, version, the lengths of the authorization name and data
        // (in the client's byte order, this machine's), then both, each padded to 4 bytes.
        unsigned char request[12];
        if (!ReadAll(fd, request, sizeof request)) {
            return;
        }
        std::uint16_t nameLength = 0;
        std::uint16_t dataLength = 0;
        std::memcpy(&nameLength, request + 6, 2);
        std::memcpy(&dataLength, request + 8, 2);
        std::vector<unsigned char> authorization(
            static_cast<std::size_t>((nameLength + 3) / 4 * 4 + (dataLength + 3) / 4 * 4));
        if (!ReadAll(fd, authorization.data(), authorization.size())) {
            return;
        }
        ::shutdown(fd, SHUT_RD);

        // Setup success: no vendor, no pixmap format, no screen, keycodes 8..255.
        unsigned char reply[40] = {};
        const std::uint16_t major = 11;
        const std::uint16_t words = 8;  // the 32 bytes after the 8-byte header
        const std::uint32_t idBase = 0x00200000;
        const std::uint32_t idMask = 0x001fffff;
        const std::uint16_t maxRequest = 0xffff;
        reply[0] = 1;
        std::memcpy(reply + 2, &major, 2);
        std::memcpy(reply + 6, &words, 2);
        std::memcpy(reply + 12, &idBase, 4);
        std::memcpy(reply + 16, &idMask, 4);
        std::memcpy(reply + 26, &maxRequest, 2);
        reply[34] = 8;    // min keycode
        reply[35] = 255;  // max keycode
        greeted_ = ::write(fd, reply, sizeof reply) == static_cast<ssize_t>(sizeof reply);
    }

    static bool ReadAll(int fd, unsigned char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t got = ::read(fd, data, size);
            if (got <= 0) {
                return false;
            }
            data += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    int listener_ = -1;
    std::atomic<int> client_{-1};
    std::atomic<bool> greeted_{false};
    std::atomic<bool> served_{false};
    std::thread thread_;
};

bool SigpipeBlockedInThisThread() {
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

TEST(KeyStateBrokenServer, AServerThatStopsReadingRaisesNoSigpipe) {
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    ASSERT_EQ(action.sa_handler, SIG_DFL) << "SIGPIPE must be able to end the process";
    DeafServer server;
    ASSERT_TRUE(server.Start());
    ClaimFirstCall();
    EXPECT_EQ(HeldCodes(), Codes{});  // the process is still here
    EXPECT_TRUE(server.Greeted()) << "the query never got as far as its first request";
    EXPECT_FALSE(SigpipeBlockedInThisThread()) << "the thread's signal mask was not restored";
}

// Queries of several threads at once while the main thread presses and releases keys and
// changes the mapping. A query that both began and ended within one quiet step (its change has
// reached the query, no other is in flight) must answer what that step holds.
TEST(KeyStateConcurrency, ThreadsAskingTogetherAllSeeEachPressReleaseAndMappingChange) {
    ScopedDisplay display;
    ASSERT_TRUE(display.Start());
    vokrin_test::XConnection x;
    const xcb_keycode_t spare = x.SpareKeycode();
    ASSERT_NE(spare, 0);
    ClaimFirstCall();  // the workers make it, together

    struct Step {
        const char* what;
        std::function<bool()> change;
        Codes held;  // among kWatched
    };
    const std::vector<Step> steps = {
        {"a down", [&] { return display.Xdotool("keydown", "a"); }, {'A'}},
        {"a up", [&] { return display.Xdotool("keyup", "a"); }, {}},
        {"KP_Separator bound and down",
         [&] {
             return x.Bind(spare, XK_KP_Separator) && display.Xdotool("keydown", "KP_Separator");
         },
         {108}},
        {"its keycode unbound while held", [&] { return x.Bind(spare, XCB_NO_SYMBOL); }, {}},
        {"bound again", [&] { return x.Bind(spare, XK_KP_Separator); }, {108}},
        {"KP_Separator up", [&] { return display.Xdotool("keyup", "KP_Separator"); }, {}},
        {"Control_L down", [&] { return display.Xdotool("keydown", "Control_L"); }, {17, 162}},
        {"Control_L up", [&] { return display.Xdotool("keyup", "Control_L"); }, {}},
    };
    const std::vector<int> watched = {'A', 108, 17, 162, 163, 98};

    constexpr int kChanging = -1;
    constexpr int kDone = INT_MAX;
    std::atomic<int> phase{kChanging};  // the quiet step in force, or kChanging, or kDone
    constexpr int kWorkers = 4;
    std::vector<std::atomic<int>> checkedStep(kWorkers);  // the last step a worker checked
    std::atomic<int> wrong{0};
    std::mutex firstWrongMutex;
    std::string firstWrong;  // the step of the first wrong answer

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        checkedStep[static_cast<std::size_t>(w)] = kChanging;
        workers.emplace_back([&, w] {
            const auto me = static_cast<std::size_t>(w);
            for (;;) {
                const int before = phase.load();
                if (before == kDone) {
                    return;
                }
                Codes held;
                for (const int code : watched) {
                    if (PhysicalKeyState(code) < 0) {
                        held.insert(code);
                    }
                }
                if (before == kChanging || phase.load() != before) {
                    continue;
                }
                const Step& step = steps[static_cast<std::size_t>(before)];
                if (held != step.held && wrong++ == 0) {
                    std::lock_guard lock(firstWrongMutex);
                    firstWrong = step.what;
                }
                checkedStep[me] = before;
            }
        });
    }

    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(steps[s].what);
        phase = kChanging;
        EXPECT_TRUE(steps[s].change());
        // The step is quiet once the change has reached the query.
        EXPECT_EQ(HeldAmongSettled(watched, steps[s].held), steps[s].held);
        phase = static_cast<int>(s);
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const auto& checked : checkedStep) {
                    if (checked.load() != static_cast<int>(s)) {
                        return false;
                    }
                }
                return true;
            },
            60s))
            << "not every thread answered";
    }
    phase = kDone;
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0) << "the first in step: " << firstWrong;
}

}  // namespace
