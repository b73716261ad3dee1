#pragma once

// A plant controller that speaks Modbus TCP, for the tests of the Modbus link: Debian's pymodbus
// serving tests/vokrin_modbus/modbus_controller.py on a loopback port, with mbpoll (another
// independent implementation) as the test's own client. Linux only.
//
// What the controller holds is set and read through the protocol: Set() writes what the plant
// reports (discrete inputs and input registers, through the script's writable mirrors) or a
// coil or holding register; Get() reads any object. Writes() lists every write a client made to
// a coil or holding register, in the order the controller received them.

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
    int value = 0;      // as received: 0 to 65535 for a register, 0 or 1 for a coil
    // When it arrived, on the monotonic clock that std::chrono::steady_clock reads (Linux:
    // CLOCK_MONOTONIC), in microseconds. Not compared.
    std::int64_t atUs = 0;
    friend bool operator==(const ControllerWrite& a, const ControllerWrite& b) {
        return a.table == b.table && a.address == b.address && a.value == b.value;
    }
};
std::ostream& operator<<(std::ostream& out, const ControllerWrite& write);

class ModbusController {
public:
    // Starts the controller on `port` (0: any free one) and waits until it accepts
    // connections; `options` are further arguments of the script ("--missing", "input:5").
    // A failure to start fails the test (Started() false).
    explicit ModbusController(int port = 0, std::vector<std::string> options = {});
    ~ModbusController();  // kills it if it runs

    bool Started() const { return port_ != 0; }
    int port() const { return port_; }
    pid_t pid() const;

    // Ends it as a crash would (SIGKILL) and waits until it is gone.
    void Kill();
    // Holds it where it is (SIGSTOP), and lets it go on.
    void Suspend();
    void Resume();

    // Sets object `address` of `table` ("coil", "discrete", "input", "holding"); a register
    // takes -32768 to 65535 (negative values as their two's complement). False when mbpoll
    // failed.
    bool Set(const std::string& table, int address, int value) const;
    // Reads object `address` of `table`: a register as 0 to 65535. -1 when mbpoll failed.
    int Get(const std::string& table, int address) const;

    // The writes received so far; those to holding register `address`.
    std::vector<ControllerWrite> Writes() const;
    std::vector<ControllerWrite> HoldingWrites(int address) const;

private:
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
