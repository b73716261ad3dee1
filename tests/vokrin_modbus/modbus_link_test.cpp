// The Modbus link as a program loads it (libvokrin-modbus.so through the dynamic loader),
// against a controller that is not ours (pymodbus), with mbpoll as a second client.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_proxy.h"
#include "modbus_controller.h"
#include "platform/os/dynamic_library.h"
#include "test_paths.h"
#include "test_support.h"
#include "vokrin_modbus/vokrin_modbus.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

// The steady clock in microseconds, as ControllerWrite's atUs.
std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The library's exports, looked up as the panel looks them up.
struct Link {
    std::unique_ptr<platform::DynamicLibrary> library;
    std::int32_t (*open)() = nullptr;
    std::int32_t (*close)() = nullptr;
    std::int32_t (*resolve)(const char*) = nullptr;
    std::int32_t (*read)(std::int32_t, void*) = nullptr;
    std::int32_t (*write)(std::int32_t, void*) = nullptr;
    std::int32_t (*state)(char*, std::int32_t) = nullptr;
    std::int32_t (*alive)() = nullptr;

    Link() {
        std::string error;
        library = platform::DynamicLibrary::Load(paths::kModbusLibrary, &error);
        EXPECT_NE(library, nullptr) << error;
        if (!library) {
            return;
        }
        Find("LibShOpen", &open);
        Find("LibShClose", &close);
        Find("MemShGetIdentVarName", &resolve);
        Find("MemShReadVar", &read);
        Find("MemShWriteVar", &write);
        Find("VokrinLinkState", &state);
        Find("VokrinPanelAlive", &alive);
    }
    template <typename F>
    void Find(const char* name, F* slot) {
        *slot = reinterpret_cast<F>(library->Symbol(name));
        ASSERT_NE(*slot, nullptr) << name;
    }

    std::int32_t Byte(std::int32_t ident, std::int32_t* result = nullptr) const {
        std::uint8_t v = 0xEE;
        const std::int32_t r = read(ident, &v);
        if (result != nullptr) {
            *result = r;
        }
        return v;
    }
    std::int32_t Word(std::int32_t ident, std::int32_t* result = nullptr) const {
        std::int16_t v = 0x5555;
        const std::int32_t r = read(ident, &v);
        if (result != nullptr) {
            *result = r;
        }
        return v;
    }
    std::int32_t Write(std::int32_t ident, std::uint8_t value) const {
        return write(ident, &value);
    }
    bool Live() const { return state(nullptr, 0) == 1; }
    std::string Cause() const {
        char text[256];
        state(text, sizeof text);
        return text;
    }
};

// Confirms to `link` every 5 ms, as the panel's window thread does once per period, while it
// lives (and a moment longer: its destructor waits for its thread).
class KeepConfirming {
public:
    explicit KeepConfirming(const Link& link)
        : thread_([this, &link] {
              while (!stop_.load()) {
                  link.alive();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~KeepConfirming() {
        stop_.store(true);
        thread_.join();
    }
    KeepConfirming(const KeepConfirming&) = delete;
    KeepConfirming& operator=(const KeepConfirming&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A controller, a modbus.ini that names it (VOKRIN_MODBUS_INI) and the library, not yet open.
class ModbusLinkTest : public ::testing::Test {
protected:
    static constexpr int kTimeoutMs = 300;
    // Slow enough that a controller in Python on a busy machine keeps up: values stay live
    // while it answers.
    static constexpr int kScanPeriodMs = 50;

    void StartController(std::vector<std::string> options = {}, int port = 0) {
        controller_ = std::make_unique<ModbusController>(port, std::move(options));
        ASSERT_TRUE(controller_->Started());
    }
    void WriteSettings(const std::string& extra = "") {
        WriteFile(settings_,
                  "[Modbus]\nHost=127.0.0.1\nPort=" + std::to_string(controller_->port()) +
                      "\nTimeout=" + std::to_string(kTimeoutMs) +
                      "\nScanPeriod=" + std::to_string(kScanPeriodMs) + "\n" + extra);
    }
    // Opens the link and waits until its values are live: read by a scan, so one variable is
    // resolved first, as a program resolves its variables after the open.
    void OpenLive() {
        ASSERT_GE(link_.open(), 0);
        ASSERT_GT(link_.resolve("G_Operation"), 0);
        ASSERT_TRUE(WaitUntil([&] { return link_.Live(); }, 5s)) << link_.Cause();
    }
    void TearDown() override {
        if (link_.close != nullptr) {
            link_.close();
        }
    }

    TempDir dir_;
    std::string settings_ = dir_ / "modbus.ini";
    ScopedEnvironment named_{"VOKRIN_MODBUS_INI"};
    std::unique_ptr<ModbusController> controller_;
    Link link_;

    void SetUp() override { SetEnvironment("VOKRIN_MODBUS_INI", settings_); }
};

TEST_F(ModbusLinkTest, ReadsEveryTableAndWritesInCallOrder) {
    StartController();
    WriteSettings("[Map]\nDO_900=coil:7\nAI_02=holding:20\n");
    ASSERT_TRUE(controller_->Set("discrete", 5, 1));
    ASSERT_TRUE(controller_->Set("coil", 7, 1));
    ASSERT_TRUE(controller_->Set("input", 3, -1234));
    ASSERT_TRUE(controller_->Set("input", 4, 40000));     // a signed 16-bit value: -25536
    ASSERT_TRUE(controller_->Set("holding", 3, 0x0102));  // a memory variable: its low byte
    ASSERT_TRUE(controller_->Set("holding", 20, 32767));
    const auto before = controller_->Writes().size();
    OpenLive();

    const std::int32_t di = link_.resolve("DI_005");
    const std::int32_t mapped = link_.resolve("DO_900");
    const std::int32_t ai = link_.resolve("AI_03");
    const std::int32_t wide = link_.resolve("AI_04");
    const std::int32_t holding = link_.resolve("AI_02");
    const std::int32_t operation = link_.resolve("G_Operation");
    EXPECT_EQ(link_.resolve("DI_005"), di) << "a name resolved again keeps its identifier";
    EXPECT_EQ(link_.resolve("Mixer"), -1);
    EXPECT_EQ(link_.resolve(nullptr), -1);

    // Each is read from the first scan after its name was resolved.
    std::int32_t result = -9;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::int32_t ident : {di, mapped, operation}) {
                link_.Byte(ident, &result);
                if (result != 0) {
                    return false;
                }
            }
            for (const std::int32_t ident : {ai, wide, holding}) {
                link_.Word(ident, &result);
                if (result != 0) {
                    return false;
                }
            }
            return true;
        },
        2s));
    EXPECT_EQ(link_.Byte(di), 1);
    EXPECT_EQ(link_.Byte(mapped), 1);
    EXPECT_EQ(link_.Word(ai), -1234);
    EXPECT_EQ(link_.Word(wide), -25536);
    EXPECT_EQ(link_.Word(holding), 32767);
    EXPECT_EQ(link_.Byte(operation), 2);
    EXPECT_EQ(link_.Byte(-1, &result), 0xEE);
    EXPECT_EQ(result, kModbusUnknownIdentifier);

    // A command as the panel writes it, and its release.
    const std::int32_t component = link_.resolve("M_Component");
    const std::int32_t bin = link_.resolve("M_Bin");
    const std::int32_t silo = link_.resolve("M_Silo");
    for (const auto& [ident, value] : std::vector<std::pair<std::int32_t, std::uint8_t>>{
             {component, 1}, {bin, 2}, {silo, 35}, {component, 0}, {bin, 0}, {silo, 0}}) {
        EXPECT_EQ(link_.Write(ident, value), 0);
    }
    EXPECT_EQ(link_.Write(mapped, 0), 0);
    EXPECT_EQ(link_.Write(di, 1), kModbusReadOnly);
    EXPECT_EQ(link_.Write(ai, 1), kModbusReadOnly);
    EXPECT_EQ(link_.Write(-1, 1), kModbusUnknownIdentifier);
    std::int16_t negative = -2;
    EXPECT_EQ(link_.write(holding, &negative), 0);

    const std::vector<ControllerWrite> expected = {
        {"holding", 0, 1}, {"holding", 1, 2}, {"holding", 2, 35}, {"holding", 0, 0},
        {"holding", 1, 0}, {"holding", 2, 0}, {"coil", 7, 0},     {"holding", 20, 65534}};
    std::vector<ControllerWrite> writes = controller_->Writes();
    writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(writes, expected);
}

TEST_F(ModbusLinkTest, AnAddressTheControllerRefusesSpoilsOnlyItsVariable) {
    StartController({"--missing", "input:5", "--missing", "holding:2"});
    WriteSettings();
    ASSERT_TRUE(controller_->Set("input", 4, 44));
    ASSERT_TRUE(controller_->Set("input", 6, 66));
    OpenLive();
    const std::int32_t below = link_.resolve("AI_04");
    const std::int32_t refused = link_.resolve("AI_05");
    const std::int32_t above = link_.resolve("AI_06");
    std::int32_t r4 = -9, r5 = -9, r6 = -9;
    ASSERT_TRUE(WaitUntil(
        [&] {
            link_.Word(below, &r4);
            link_.Word(refused, &r5);
            link_.Word(above, &r6);
            return r4 == 0 && r6 == 0;
        },
        2s));
    EXPECT_EQ(link_.Word(below), 44);
    EXPECT_EQ(link_.Word(above), 66);
    EXPECT_EQ(r5, kModbusNotLive);
    EXPECT_TRUE(link_.Live()) << "one refused address is not a lost link";
    EXPECT_EQ(link_.Write(link_.resolve("M_Silo"), 3), 2) << "the controller's exception code";
    EXPECT_EQ(link_.Write(link_.resolve("DO_007"), 1), 0) << "the connection stays";
}

TEST_F(ModbusLinkTest, AnAbsentControllerIsTriedAgainAndAFailedWriteNeverArrives) {
    StartController();
    const int port = controller_->port();
    WriteSettings();
    controller_->Kill();

    const auto opening = std::chrono::steady_clock::now();
    EXPECT_EQ(link_.open(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - opening,
              std::chrono::milliseconds(kTimeoutMs + 200));
    EXPECT_FALSE(link_.Live());
    EXPECT_NE(link_.Cause().find("cannot connect to 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << link_.Cause();
    const std::int32_t component = link_.resolve("M_Component");
    const std::int32_t operation = link_.resolve("G_Operation");
    EXPECT_EQ(link_.Write(component, 7), kModbusNotConnected);
    std::int32_t result = -9;
    link_.Byte(operation, &result);
    EXPECT_EQ(result, kModbusNotLive);

    StartController({}, port);
    ASSERT_TRUE(controller_->Set("holding", 3, 4));
    ASSERT_TRUE(WaitUntil([&] { return link_.Live(); }, 2s)) << link_.Cause();
    ASSERT_TRUE(WaitUntil([&] { return link_.Byte(operation, &result) == 4 && result == 0; }, 1s));
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * kScanPeriodMs));
    for (const ControllerWrite& w : controller_->Writes()) {
        EXPECT_NE(w, (ControllerWrite{"holding", 0, 7})) << "the refused write was sent after all";
    }
    EXPECT_EQ(controller_->Get("holding", 0), 0);
}

TEST_F(ModbusLinkTest, AControllerLostAndBackIsLiveAgainWithItsNewValues) {
    StartController();
    const int port = controller_->port();
    WriteSettings();
    ASSERT_TRUE(controller_->Set("discrete", 9, 1));
    OpenLive();
    const std::int32_t input = link_.resolve("DI_009");
    std::int32_t result = -9;
    ASSERT_TRUE(WaitUntil([&] { return link_.Byte(input, &result) == 1 && result == 0; }, 2s));

    controller_->Kill();
    ASSERT_TRUE(WaitUntil([&] { return !link_.Live(); }, 2s));
    EXPECT_FALSE(link_.Cause().empty());
    EXPECT_EQ(link_.Byte(input, &result), 1) << "the last value read is kept";
    EXPECT_EQ(result, kModbusNotLive) << "but not shown as live";

    StartController({}, port);
    ASSERT_TRUE(WaitUntil([&] { return link_.Live(); }, 2s)) << link_.Cause();
    EXPECT_EQ(link_.Byte(input, &result), 0) << "the new controller's value";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(link_.Cause(), "");
}

// A controller slower than the scan period (four requests of 30 ms each every 5 ms): every scan
// completes, so the values stay live, however long the scans take.
TEST_F(ModbusLinkTest, AControllerSlowerThanTheScanPeriodStaysLive) {
    StartController({"--delay", "30"});
    WriteFile(settings_, "[Modbus]\nHost=127.0.0.1\nPort=" + std::to_string(controller_->port()) +
                             "\nScanPeriod=5\nTimeout=1000\n");
    ASSERT_GE(link_.open(), 0);
    for (const char* name : {"DI_001", "DO_001", "AI_01", "G_Operation"}) {
        ASSERT_GT(link_.resolve(name), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return link_.Live(); }, 5s)) << link_.Cause();
    std::this_thread::sleep_for(300ms);  // scans of all four tables
    int notLive = 0;
    std::string cause;
    for (int i = 0; i < 100; ++i) {
        if (!link_.Live()) {
            ++notLive;
            cause = link_.Cause();
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(notLive, 0) << cause;
}

TEST_F(ModbusLinkTest, AStalledControllerTimesOutAndCloseStaysBounded) {
    StartController();
    WriteSettings();
    OpenLive();
    const std::int32_t component = link_.resolve("M_Component");
    const std::int32_t operation = link_.resolve("G_Operation");

    controller_->Suspend();
    const auto writing = std::chrono::steady_clock::now();
    const std::int32_t written = link_.Write(component, 9);
    EXPECT_TRUE(written == kModbusTimeout || written == kModbusNotConnected) << written;
    EXPECT_LT(std::chrono::steady_clock::now() - writing,
              std::chrono::milliseconds(2 * kTimeoutMs + 200));
    ASSERT_TRUE(WaitUntil([&] { return !link_.Live(); }, 2s));
    const auto reading = std::chrono::steady_clock::now();
    std::int32_t result = -9;
    link_.Byte(operation, &result);
    EXPECT_EQ(result, kModbusNotLive);
    EXPECT_LT(std::chrono::steady_clock::now() - reading, 50ms) << "a read waited for the network";

    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(link_.close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closing,
              std::chrono::milliseconds(kTimeoutMs + kScanPeriodMs + 200));
    EXPECT_EQ(link_.Byte(operation, &result), 0xEE);
    EXPECT_EQ(result, kModbusNotOpen);
    controller_->Resume();
}

TEST_F(ModbusLinkTest, SettingsThatCannotBeUsedKeepItClosedAndSayWhy) {
    StartController();
    const struct {
        const char* what;
        std::string text;
        std::string cause;
    } cases[] = {
        {"no Host", "[Modbus]\nPort=502\n", "[Modbus] Host: missing or empty"},
        {"a map value", "[Modbus]\nHost=127.0.0.1\n[Map]\nM_Bin=holdin:4\n", "[Map] M_Bin: "},
        {"no file", "", "the file does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text.empty()) {
            std::remove(settings_.c_str());
        } else {
            WriteFile(settings_, c.text);
        }
        EXPECT_EQ(link_.open(), kModbusNotOpen);
        char cause[256];
        EXPECT_EQ(link_.state(cause, sizeof cause), kModbusNotOpen);
        EXPECT_NE(std::string(cause).find("modbus.ini <" + settings_ + ">: " + c.cause),
                  std::string::npos)
            << cause;
        EXPECT_EQ(link_.resolve("M_Bin"), kModbusNotOpen);
        EXPECT_EQ(link_.close(), kModbusNotOpen);
    }
    EXPECT_TRUE(controller_->Writes().empty());
}

TEST_F(ModbusLinkTest, TheStateCauseIsCutToTheCallersBuffer) {
    StartController();
    WriteSettings();
    controller_->Kill();
    ASSERT_EQ(link_.open(), 1);
    char cause[8];
    std::fill(std::begin(cause), std::end(cause), 'x');
    EXPECT_EQ(link_.state(cause, 5), 0);
    EXPECT_EQ(std::string(cause), "cann");
    EXPECT_EQ(cause[5], 'x');
    EXPECT_EQ(link_.state(cause, 0), 0);
    EXPECT_EQ(cause[5], 'x');
}

// The heartbeat (Heartbeat=holding:100). Its counter goes to the controller only while the
// program confirms (VokrinPanelAlive) at least once per period, and the close ends it with 0.
TEST_F(ModbusLinkTest, TheHeartbeatCountsOnlyWhileTheProgramConfirmsAndEndsWithZero) {
    constexpr int kPeriodMs = 100;
    StartController();
    WriteSettings("Heartbeat=holding:100\nHeartbeatPeriod=" + std::to_string(kPeriodMs) + "\n");
    OpenLive();
    std::this_thread::sleep_for(3 * std::chrono::milliseconds(kPeriodMs));
    EXPECT_TRUE(controller_->HoldingWrites(100).empty()) << "a beat before any confirmation";

    // Confirms as the panel's GUI loop does, until `count` beats have arrived; returns when
    // it stopped (steady clock, microseconds).
    auto confirmUntil = [&](std::size_t count) {
        EXPECT_TRUE(WaitUntil(
            [&] {
                EXPECT_EQ(link_.alive(), kPeriodMs);
                std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs / 4));
                return controller_->HoldingWrites(100).size() >= count;
            },
            20s));
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t stopped = confirmUntil(8);
    std::this_thread::sleep_for(5 * std::chrono::milliseconds(kPeriodMs));
    std::vector<ControllerWrite> beats = controller_->HoldingWrites(100);
    ASSERT_GE(beats.size(), 8u);
    EXPECT_LE(beats.back().atUs, stopped + 2 * kPeriodMs * 1000)
        << "the counter went on after the confirmations stopped";

    const std::size_t first = beats.size();
    confirmUntil(first + 4);
    beats = controller_->HoldingWrites(100);
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        EXPECT_EQ(beats[i].value, static_cast<int>(i + 1)) << "it changes at every beat";
        if (i > 0 && i != first) {
            gaps.push_back(beats[i].atUs - beats[i - 1].atUs);
        }
    }
    std::sort(gaps.begin(), gaps.end());
    const std::int64_t median = gaps[gaps.size() / 2];
    EXPECT_GE(median, kPeriodMs * 800) << "faster than its period";
    EXPECT_LE(median, kPeriodMs * 3000) << "slower than its period";

    const std::int32_t component = link_.resolve("M_Component");
    EXPECT_EQ(link_.Write(component, 0), 0);
    EXPECT_EQ(link_.close(), 0);
    const std::vector<ControllerWrite> writes = controller_->Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], (ControllerWrite{"holding", 0, 0}));
    EXPECT_EQ(writes.back(), (ControllerWrite{"holding", 100, 0})) << "the orderly end";
}

TEST_F(ModbusLinkTest, WithoutAHeartbeatNothingIsWrittenBeyondTheProgramsWrites) {
    StartController();
    WriteSettings();
    OpenLive();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(link_.alive(), 0);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(link_.close(), 0);
    EXPECT_TRUE(controller_->Writes().empty());
    EXPECT_EQ(link_.alive(), kModbusNotOpen);
}

TEST_F(ModbusLinkTest, AHeartbeatTheControllerRefusesMakesTheLinkNotLive) {
    StartController({"--missing", "holding:100"});
    WriteSettings("Heartbeat=holding:100\nHeartbeatPeriod=20\n");
    OpenLive();
    EXPECT_TRUE(WaitUntil(
        [&] {
            link_.alive();
            return !link_.Live();
        },
        5s));
    EXPECT_NE(link_.Cause().find("refused the heartbeat register holding:100: exception 2 "
                                 "(illegal data address)"),
              std::string::npos)
        << link_.Cause();
    // The reads say so too: a controller that never sees the panel alive acts on no command,
    // so what it reports is not to be shown as the plant's state.
    std::int32_t result = -9;
    link_.Byte(link_.resolve("G_Operation"), &result);
    EXPECT_EQ(result, kModbusNotLive);

    // A controller that takes the heartbeat again: the link is live again.
    const int port = controller_->port();
    controller_->Kill();
    StartController({}, port);
    EXPECT_TRUE(WaitUntil(
        [&] {
            link_.alive();
            return link_.Live();
        },
        5s))
        << link_.Cause();
}

// A write of the program's that is already inside the link when the close begins (waiting for
// the scan's request, whose answer the controller holds back 100 ms), or that comes after, is
// refused: nothing of the program's reaches the controller after the close has begun, and the
// heartbeat's 0 is the last write.
TEST_F(ModbusLinkTest, AWriteInsideTheLinkWhenTheCloseBeginsIsRefusedAndTheZeroIsLast) {
    StartController({"--delay", "100"});
    WriteFile(settings_, "[Modbus]\nHost=127.0.0.1\nPort=" + std::to_string(controller_->port()) +
                             "\nTimeout=1000\nScanPeriod=50\nHeartbeat=holding:100\n"
                             "HeartbeatPeriod=20\n");
    OpenLive();
    const KeepConfirming confirming(link_);
    ASSERT_TRUE(WaitUntil([&] { return !controller_->HoldingWrites(100).empty(); }, 5s))
        << "the counter never ran";
    const std::int32_t component = link_.resolve("M_Component");
    std::int32_t inside = -99;
    std::thread writing([&] { inside = link_.Write(component, 5); });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(link_.close(), 0);
    const std::int32_t after = link_.Write(component, 6);
    writing.join();
    EXPECT_TRUE(inside == kModbusNotConnected) << inside;
    EXPECT_EQ(after, kModbusNotOpen);
    const std::vector<ControllerWrite> writes = controller_->Writes();
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [](const ControllerWrite& w) { return w.address == 0; }),
              0)
        << ::testing::PrintToString(writes);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (ControllerWrite{"holding", 100, 0}));
}

TEST_F(ModbusLinkTest, CloseStaysBoundedWithAHeartbeatToAStalledController) {
    StartController();
    WriteSettings("Heartbeat=holding:100\nHeartbeatPeriod=20\n");
    OpenLive();
    link_.alive();
    controller_->Suspend();
    for (int i = 0; i < 5; ++i) {  // beats go out to a controller that no longer answers
        link_.alive();
        std::this_thread::sleep_for(10ms);
    }
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(link_.close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closing,
              std::chrono::milliseconds(kTimeoutMs + kScanPeriodMs + 200));
    controller_->Resume();
}

// Confirmed once, the counter moves at most once more: a confirmation is fresh for one and a
// half periods, so a program that stops confirming stops the counter within two.
TEST_F(ModbusLinkTest, AConfirmationKeepsTheCounterGoingForOneMoreBeatAtMost) {
    constexpr int kPeriodMs = 100;
    StartController();
    WriteSettings("Heartbeat=holding:100\nHeartbeatPeriod=" + std::to_string(kPeriodMs) + "\n");
    OpenLive();
    ASSERT_TRUE(WaitUntil(
        [&] {
            link_.alive();
            return !controller_->HoldingWrites(100).empty();
        },
        5s));
    const std::size_t counted = controller_->HoldingWrites(100).size();
    std::this_thread::sleep_for(6 * std::chrono::milliseconds(kPeriodMs));
    EXPECT_LE(controller_->HoldingWrites(100).size(), counted + 1)
        << ::testing::PrintToString(controller_->HoldingWrites(100));
}

// After a gap in the counter (a program that stalled: it neither confirmed nor wrote for a
// while) the counter moves before the program's next write, so that a controller whose watchdog
// dropped the program, and ignores its writes until the counter changes, takes that write. The
// program may write before it confirms again (a key thread waking before the window thread):
// the write then waits for the confirmation.
TEST_F(ModbusLinkTest, AfterAGapTheCounterMovesBeforeTheProgramsNextWrite) {
    constexpr int kPeriodMs = 50;
    for (const bool confirmFirst : {true, false}) {
        SCOPED_TRACE(confirmFirst ? "confirmed, then written" : "written, then confirmed");
        std::vector<std::string> options = WatchdogOptions(100, kPeriodMs);
        StartController(options);
        WriteSettings("Heartbeat=holding:100\nHeartbeatPeriod=" + std::to_string(kPeriodMs) + "\n");
        OpenLive();
        const std::int32_t bin = link_.resolve("M_Bin");
        ASSERT_TRUE(WaitUntil(
            [&] {
                link_.alive();
                return controller_->HoldingWrites(100).size() >= 3;
            },
            5s));
        std::this_thread::sleep_for(std::chrono::milliseconds(8 * kPeriodMs));  // the stall
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto events = controller_->WatchdogEvents();
                return !events.empty() && events.back().kind == "lost";
            },
            5s));
        const std::int64_t resumed = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
        std::thread late;
        if (confirmFirst) {
            link_.alive();
        } else {
            late = std::thread([&] {
                std::this_thread::sleep_for(20ms);
                link_.alive();
            });
        }
        EXPECT_EQ(link_.Write(bin, 0), 0);
        if (late.joinable()) {
            late.join();
        }
        EXPECT_TRUE(controller_->IgnoredWrites().empty())
            << ::testing::PrintToString(controller_->IgnoredWrites());
        std::vector<ControllerWrite> after = controller_->Writes();
        std::erase_if(after, [&](const ControllerWrite& w) { return w.atUs < resumed; });
        ASSERT_GE(after.size(), 2u);
        EXPECT_EQ(after[0].address, 100) << ::testing::PrintToString(after);
        EXPECT_EQ(after[1], (ControllerWrite{"holding", 1, 0})) << ::testing::PrintToString(after);
        link_.close();
    }
}

// A name that does not resolve is no refused connection, and says so.
TEST_F(ModbusLinkTest, ANameThatDoesNotResolveSaysSo) {
    WriteFile(settings_, "[Modbus]\nHost=controller.vokrin-test.invalid\nTimeout=300\n");
    EXPECT_EQ(link_.open(), 1);
    EXPECT_TRUE(WaitUntil([&] { return !link_.Cause().starts_with("connecting"); }, 5s));
    EXPECT_TRUE(link_.Cause().starts_with("cannot resolve controller.vokrin-test.invalid: "))
        << link_.Cause();
}

// A controller that takes the connection but never answers (stopped) is never shown as live,
// not even before the panel has resolved anything, and the cause never speaks of a scan that
// completed: none did.
TEST_F(ModbusLinkTest, AControllerThatNeverAnswersIsNeverLive) {
    StartController();
    WriteSettings();
    controller_->Suspend();
    EXPECT_EQ(link_.open(), 0) << "the system takes the connection for the stopped controller";
    std::vector<std::string> causes;
    for (int i = 0; i < 40; ++i) {
        if (i == 5) {
            link_.resolve("G_Operation");
        }
        EXPECT_FALSE(link_.Live());
        causes.push_back(link_.Cause());
        std::this_thread::sleep_for(20ms);
    }
    for (const std::string& cause : causes) {
        EXPECT_EQ(cause.find("no complete scan"), std::string::npos) << cause;
    }
    controller_->Resume();
    EXPECT_TRUE(WaitUntil([&] { return link_.Live(); }, 5s)) << link_.Cause();
}

// The link through our fault proxy (support/fault_proxy.h), which does to a chosen request what a
// bad network or controller would.
class ModbusLinkFaults : public ModbusLinkTest {
protected:
    void StartBehindProxy(const std::string& extra = "") {
        StartController();
        proxy_ = std::make_unique<FaultProxy>(controller_->port());
        ASSERT_TRUE(proxy_->Started());
        WriteFile(settings_, "[Modbus]\nHost=127.0.0.1\nPort=" + std::to_string(proxy_->port()) +
                                 "\nTimeout=" + std::to_string(kTimeoutMs) +
                                 "\nScanPeriod=" + std::to_string(kScanPeriodMs) + "\n" + extra);
    }
    std::unique_ptr<FaultProxy> proxy_;
};

// An answer whose header or data does not match its request is no answer: the write counts as
// failed (the controller may have it), the connection is opened anew, and the cause names what
// did not match. libmodbus alone takes all but the transaction identifier's as valid.
TEST_F(ModbusLinkFaults, AnAnswerThatDoesNotMatchItsRequestIsNotTaken) {
    StartBehindProxy();
    OpenLive();
    const std::int32_t coil = link_.resolve("DO_007");
    const struct {
        const char* rewrite;
        const char* cause;
    } cases[] = {
        {"unit:7", "the answer's unit identifier 7 is not the request's 1"},
        {"unit:0", "the answer's unit identifier 0 is not the request's 1"},
        {"protocol:1", "the answer's protocol identifier 1 is not 0 (Modbus)"},
        {"length:0", "the answer's length field 0 does not match"},
        {"length:2", "the answer's length field 2 does not match"},
        {"length:200", "the answer's length field 200 does not match"},
        {"tid:5", "connection to 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rewrite);
        ASSERT_TRUE(WaitUntil([&] { return link_.Live(); }, 5s)) << link_.Cause();
        const int connections = proxy_->Connections();
        ASSERT_TRUE(proxy_->Arm({std::string("write:coil:7 rewrite=") + c.rewrite}));
        EXPECT_EQ(link_.Write(coil, 1), kModbusLinkFailed);
        EXPECT_NE(link_.Cause().find(c.cause), std::string::npos) << link_.Cause();
        EXPECT_TRUE(WaitUntil([&] { return link_.Live(); }, 5s)) << link_.Cause();
        EXPECT_GT(proxy_->Connections(), connections) << "the connection was not opened anew";
    }
}

// An answer sent twice would pass for the next request's, which carries the same transaction
// identifier: bytes that no request asked for end the connection before the next request goes.
TEST_F(ModbusLinkFaults, AnAnswerSentTwiceIsNotTakenForTheNextOne) {
    StartBehindProxy();
    OpenLive();
    const std::int32_t coil = link_.resolve("DO_007");
    ASSERT_TRUE(proxy_->Arm({"write:coil:7 duplicate"}));
    EXPECT_EQ(link_.Write(coil, 1), 0);
    std::this_thread::sleep_for(20ms);  // the second copy arrives
    EXPECT_EQ(link_.Write(coil, 0), kModbusNotConnected) << "it was taken as this write's answer";
    EXPECT_NE(link_.Cause().find("sent bytes that no request asked for"), std::string::npos)
        << link_.Cause();
    EXPECT_EQ(controller_->Get("coil", 7), 1) << "the second write went out";
}

// Timeout bounds the whole answer: one that drips in a byte at a time (12 bytes, 50 ms apart)
// fails at Timeout instead of stretching the write to 600 ms.
TEST_F(ModbusLinkFaults, AnAnswerThatDripsInFailsAtTimeout) {
    StartBehindProxy();
    OpenLive();
    const std::int32_t coil = link_.resolve("DO_007");
    ASSERT_TRUE(proxy_->Arm({"write:coil:7 drip=50"}));
    EXPECT_EQ(link_.Write(coil, 1), kModbusTimeout);
}

// An absent controller is tried again about once a second, not in a loop that floods it as it
// comes back: the proxy takes each connection and closes it at once.
TEST_F(ModbusLinkFaults, AnAbsentControllerIsTriedAboutOnceASecond) {
    StartBehindProxy();
    controller_->Kill();
    const int before = proxy_->Connections();
    ASSERT_GE(link_.open(), 0);
    link_.resolve("G_Operation");
    std::this_thread::sleep_for(2500ms);
    const int attempts = proxy_->Connections() - before;
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 4);
}

// A release that failed is made good by the link: the counter stands still for four periods
// from the failure, however long the write took to fail; then the counter moves and the link
// writes every zero, each one also when another fails.
TEST_F(ModbusLinkFaults, AFailedReleaseHoldsTheCounterFromItsFailureThenEveryZeroIsWritten) {
    constexpr int kPeriodMs = 50;  // four periods are less than Timeout
    const struct {
        const char* what;
        std::vector<std::string> rules;  // the first one fails the program's 0 to M_Component
        std::int32_t failed;             // what that write returns
        std::vector<int> zeros;  // the command registers whose 0 the link's first resend wrote
        bool pressing = false;   // the operator presses again and again meanwhile
    } cases[] = {
        {"the release unanswered", {"write:holding:0=0 swallow"}, kModbusTimeout, {0, 1, 2}},
        {"the release reset, then the link's first zero refused",
         {"write:holding:0=0 reset", "write:holding:0=0 exception=4"},
         kModbusLinkFailed,
         {1, 2}},
        {"the release reset, and presses meanwhile",
         {"write:holding:0=0 reset"},
         kModbusLinkFailed,
         {0, 1, 2},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartBehindProxy("Heartbeat=holding:100\nHeartbeatPeriod=" + std::to_string(kPeriodMs) +
                         "\n");
        OpenLive();
        std::optional<KeepConfirming> confirming(std::in_place, link_);
        // More than a reconnect period after the open: the link connects again at once.
        std::this_thread::sleep_for(1200ms);
        const std::int32_t component = link_.resolve("M_Component");
        for (const std::int32_t ident :
             {component, link_.resolve("M_Bin"), link_.resolve("M_Silo")}) {
            EXPECT_EQ(link_.Write(ident, 2), 0);
        }
        ASSERT_TRUE(proxy_->Arm(c.rules));
        EXPECT_EQ(link_.Write(component, 0), c.failed);
        const std::int64_t failedUs = NowUs();
        const auto counts = [&] {
            std::vector<ControllerWrite> beats = controller_->HoldingWrites(100);
            std::erase_if(beats, [&](const ControllerWrite& w) { return w.atUs < failedUs; });
            return beats;
        };
        // Commands are refused until the link's zeros are acknowledged, and are never sent
        // later; nor do they lengthen the stand-still, though the operator goes on pressing for
        // three times as long.
        std::vector<std::int32_t> pressed;
        std::thread pressing([&] {
            while (c.pressing && NowUs() - failedUs < 12 * kPeriodMs * 1000) {
                pressed.push_back(link_.Write(component, 5));
                std::this_thread::sleep_for(20ms);
            }
        });
        const bool counted = WaitUntil([&] { return counts().size() >= 2; }, 5s);
        pressing.join();
        confirming.reset();
        ASSERT_TRUE(counted);
        const std::vector<ControllerWrite> beats = counts();
        if (c.pressing) {
            EXPECT_GE(std::count(pressed.begin(), pressed.end(), kModbusReleasePending), 5)
                << ::testing::PrintToString(pressed);
            EXPECT_TRUE(std::all_of(pressed.begin(), pressed.end(), [](std::int32_t r) {
                return r == kModbusReleasePending || r == 0;
            })) << ::testing::PrintToString(pressed);
            for (const ControllerWrite& w : controller_->Writes()) {
                if (w == ControllerWrite{"holding", 0, 5}) {
                    EXPECT_GT(w.atUs, beats[0].atUs) << "a command before the link's zeros";
                }
            }
        }
        EXPECT_GE(beats[0].atUs - failedUs, 4 * kPeriodMs * 1000 - 2000)
            << "the counter moved during the stand-still";
        EXPECT_LE(beats[0].atUs - failedUs, 6 * kPeriodMs * 1000 + 200'000)
            << "the stand-still went on";
        std::vector<int> zeros;
        for (const ControllerWrite& w : controller_->Writes()) {
            if (w.atUs > beats[0].atUs && w.atUs < beats[1].atUs && w.table == "holding" &&
                w.address <= 2 && w.value == 0) {
                zeros.push_back(w.address);
            }
        }
        EXPECT_EQ(zeros, c.zeros);
        link_.close();
    }
}

// A new connection is a gap in the counter too: the counter moves on it before the program's
// next write, however recently it moved on the connection before.
TEST_F(ModbusLinkFaults, OnANewConnectionTheCounterMovesBeforeTheProgramsNextWrite) {
    // The longest period: the link is connected again well within one period of the last count.
    StartBehindProxy("Heartbeat=holding:100\nHeartbeatPeriod=1000\n");
    OpenLive();
    const KeepConfirming confirming(link_);
    const std::int32_t coil = link_.resolve("DO_007");
    // The first count comes a period after the open: the connection is then old enough to be
    // opened anew at once.
    ASSERT_TRUE(WaitUntil([&] { return !controller_->HoldingWrites(100).empty(); }, 5s));
    const int connections = proxy_->Connections();
    ASSERT_TRUE(proxy_->Arm({"write:coil:7 reset"}));
    EXPECT_EQ(link_.Write(coil, 1), kModbusLinkFailed);
    const std::int64_t resetUs = NowUs();
    ASSERT_TRUE(WaitUntil([&] { return proxy_->Connections() > connections && link_.Live(); }, 5s));
    EXPECT_EQ(link_.Write(link_.resolve("M_Bin"), 0), 0);
    std::vector<ControllerWrite> after = controller_->Writes();
    std::erase_if(after, [&](const ControllerWrite& w) { return w.atUs < resetUs; });
    ASSERT_GE(after.size(), 2u) << ::testing::PrintToString(after);
    EXPECT_EQ(after[0].address, 100) << ::testing::PrintToString(after);
    EXPECT_EQ(after[1], (ControllerWrite{"holding", 1, 0})) << ::testing::PrintToString(after);
}

// An orderly end that does not arrive is no orderly end: LibShClose returns 2 and the state
// says why.
TEST_F(ModbusLinkFaults, AnOrderlyEndThatDoesNotArriveIsSaid) {
    StartBehindProxy("Heartbeat=holding:100\nHeartbeatPeriod=20\n");
    const struct {
        const char* rule;
        const char* cause;
    } cases[] = {
        {"write:holding:100=0 exception=4",
         "the orderly end (0 in holding:100) was refused: exception 4 (server device failure)"},
        {"write:holding:100=0 reset",
         "the orderly end (0 in holding:100) was not acknowledged: the connection failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        OpenLive();
        const std::size_t counted = controller_->HoldingWrites(100).size();
        ASSERT_TRUE(WaitUntil(
            [&] {
                link_.alive();
                return controller_->HoldingWrites(100).size() > counted;
            },
            5s));
        ASSERT_TRUE(proxy_->Arm({c.rule}));
        EXPECT_EQ(link_.close(), 2);
        char cause[256];
        EXPECT_EQ(link_.state(cause, sizeof cause), kModbusNotOpen);
        EXPECT_EQ(std::string(cause), c.cause);
    }
}

class ModbusLinkConcurrency : public ModbusLinkTest {};

TEST_F(ModbusLinkConcurrency, ReadersWritersTheScanAndTheHeartbeatAtOnce) {
    StartController();
    WriteSettings("Heartbeat=holding:100\nHeartbeatPeriod=20\n");
    OpenLive();
    const std::int32_t component = link_.resolve("M_Component");
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        while (!stop.load()) {
            link_.alive();
            std::this_thread::sleep_for(5ms);
        }
    });
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const std::int32_t mine = link_.resolve(("AI_" + std::to_string(10 + t)).c_str());
            while (!stop.load()) {
                link_.Word(mine);
                link_.Byte(component);
                link_.Live();
            }
        });
    }
    for (std::uint8_t v = 1; v <= 30; ++v) {
        EXPECT_EQ(link_.Write(component, v), 0);
    }
    stop = true;
    for (auto& r : readers) {
        r.join();
    }
    const std::vector<ControllerWrite> writes = controller_->HoldingWrites(0);
    ASSERT_EQ(writes.size(), 30u);
    for (int v = 1; v <= 30; ++v) {
        EXPECT_EQ(writes[static_cast<std::size_t>(v - 1)], (ControllerWrite{"holding", 0, v}));
    }
}

}  // namespace
}  // namespace vokrin_test
