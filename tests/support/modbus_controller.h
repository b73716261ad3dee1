#pragma once

// A plant controller that speaks Modbus TCP, for the tests of the Modbus link: Debian's pymodbus
// serving tests/vokrin_modbus/modbus_controller.py on a loopback port, with mbpoll (another
// independent implementation) as the test's own client. Linux only.
//
// What the controller holds is set and read through the protocol: Set() writes what the plant
// reports (discrete inputs and input registers, through the script's writable mirrors) or a
// coil or holding register; Get() reads any object. Writes() lists every write a client made to
// a coil or holding register that the controller applied, in the order it received them.
//
// With the options WatchdogOptions() gives, the controller keeps its side of the panel's
// heartbeat (see the script): WatchdogEvents(), CommandStates() and IgnoredWrites() say what it
// did. With "--state", FILE it retains its coils and holding registers: Restart() kills it as a
// crash would and starts it again on the same port with the same options, so that it holds what
// it held.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace vokrin_test {

struct ControllerWrite {
    std::string table;  // "coil" or "holding"
    int address = 0;
    int value = 0;  // as received: 0 to 65535 for a register, 0 or 1 for a coil
    // When it arrived, on the monotonic clock that std::chrono::steady_clock reads (Linux:
    // CLOCK_MONOTONIC), in microseconds. Not compared.
    std::int64_t atUs = 0;
    friend bool operator==(const ControllerWrite& a, const ControllerWrite& b) {
        return a.table == b.table && a.address == b.address && a.value == b.value;
    }
};
std::ostream& operator<<(std::ostream& out, const ControllerWrite& write);

// A step of the controller's watchdog: `kind` is "runs" (the counter began to change), "lost" (it
// stood for three periods: the command dropped), "back" (it changed after a loss), "ended" (0
// while it ran) or "zero-before-run" (0 while it did not run); `atUs` as ControllerWrite's.
struct WatchdogEvent {
    std::string kind;
    std::int64_t atUs = 0;
};

// The values of the three command registers (M_Component, M_Bin, M_Silo) from `atUs` on (as
// ControllerWrite's, not compared): at the start, and after each applied write or drop that
// changed them.
struct CommandState {
    std::int64_t atUs = 0;
    int component = 0;
    int bin = 0;
    int silo = 0;
    friend bool operator==(const CommandState& a, const CommandState& b) {
        return a.component == b.component && a.bin == b.bin && a.silo == b.silo;
    }
};
std::ostream& operator<<(std::ostream& out, const CommandState& state);

// The script's options for a watchdog on heartbeat register holding:`counter` with the panel's
// period of `periodMs` milliseconds, the command registers at their default addresses
// (holding:0 to holding:2).
std::vector<std::string> WatchdogOptions(int counter, int periodMs);

class ModbusController {
public:
    // Starts the controller on `port` (0: any free one) and waits until it accepts
    // connections; `options` are further arguments of the script ("--missing", "input:5").
    // A failure to start fails the test (Started() false).
    explicit ModbusController(int port = 0, std::vector<std::string> options = {});
    ~ModbusController();  // kills it if it runs
    ModbusController(const ModbusController&) = delete;
    ModbusController& operator=(const ModbusController&) = delete;

    bool Started() const { return port_ != 0; }
    int port() const { return port_; }
    pid_t pid() const;

    // Ends it as a crash would (SIGKILL) and waits until it is gone.
    void Kill();
    // Kills it (when it runs), then starts it again on the port it had, with the options it was
    // given, and waits until it accepts connections. What the lists below return is from then
    // on the new run's. A failure to start fails the test (Started() false).
    void Restart();
    // Holds it where it is (SIGSTOP), and lets it go on.
    void Suspend();
    void Resume();

    // Sets object `address` of `table` ("coil", "discrete", "input", "holding"); a register
    // takes -32768 to 65535 (negative values as their two's complement). False when mbpoll
    // failed.
    bool Set(const std::string& table, int address, int value) const;
    // Reads object `address` of `table`: a register as 0 to 65535. -1 when mbpoll failed.
    int Get(const std::string& table, int address) const;

    // The writes applied so far; those to holding register `address`.
    std::vector<ControllerWrite> Writes() const;
    std::vector<ControllerWrite> HoldingWrites(int address) const;
    // The writes to a command register that the watchdog ignored (answered, not applied).
    std::vector<ControllerWrite> IgnoredWrites() const;
    // With a watchdog: its steps, and the command registers' values, in order.
    std::vector<WatchdogEvent> WatchdogEvents() const;
    std::vector<CommandState> CommandStates() const;
    // With a watchdog: since when it has held no command (all three registers 0) for good, and
    // at the earliest `fromUs`; 0 when it holds one now.
    std::int64_t NoCommandSince(std::int64_t fromUs) const;

private:
    void Start(int port);

    std::vector<std::string> options_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The path of the controller's script.
std::string ModbusControllerScript();

// A loopback TCP port that no one listened on a moment ago (the system's choice of a free one),
// for a server of ours that must be told its port; 0 when none could be found.
int FreeLoopbackPort();

// mbpoll, the independent client, reading `count` objects of `table` from `address` on the
// server at 127.0.0.1:`port`: their values in order (registers 0 to 65535), empty when it failed.
std::vector<int> ClientRead(int port, const std::string& table, int address, int count = 1);
// mbpoll writing `value` to object `address` of `table` ("coil" or "holding"); whether it did.
bool ClientWrite(int port, const std::string& table, int address, int value);

}  // namespace vokrin_test
