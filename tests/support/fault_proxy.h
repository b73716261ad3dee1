#pragma once

// A Modbus TCP proxy of our own that injects faults, for the tests of the Modbus link:
// tests/vokrin_modbus/fault_proxy.py on a loopback port, between a client (the link, mbpoll) and
// a controller (ModbusController). Linux only.
//
// Arm() puts rules in force, one per line, "MATCH ACTION [times=N] [skip=K]" (the script's
// docstring has their grammar): "write:holding:0=5 reset-after" lets the first write of 5 to
// holding register 0 reach the controller and resets the client's connection instead of
// answering. The accessors read what the proxy reported on its standard output.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace vokrin_test {

// A request as the proxy describes it.
struct ProxyRequest {
    int connection = 0;  // 1, 2, ... in the order the proxy accepted the client connections
    int seq = 0;         // the request's number over all connections, from 1
    int fc = 0;          // its function code
    int address = -1;    // its first address; -1 when it has none
    // The value it writes (a coil's 0 or 1; the first of a multiple write), the quantity a read
    // (fc 1 to 4) reads; -1 when it has none.
    int value = -1;
    // Steady clock (Linux: CLOCK_MONOTONIC) microseconds, as ControllerWrite's: for a fault, when
    // the request arrived and the fault was decided; for a forwarded request, when it was sent
    // to the controller. Not compared.
    std::int64_t atUs = 0;
    friend bool operator==(const ProxyRequest& a, const ProxyRequest& b) {
        return a.connection == b.connection && a.seq == b.seq && a.fc == b.fc &&
               a.address == b.address && a.value == b.value;
    }
};

// A fault the proxy applied: the request's description and the action done to it.
struct ProxyFault : ProxyRequest {
    std::string kind;  // the action as its rule wrote it: "reset", "exception=2", "rewrite=unit:7"
    friend bool operator==(const ProxyFault& a, const ProxyFault& b) {
        return a.kind == b.kind && static_cast<const ProxyRequest&>(a) == b;
    }
};
std::ostream& operator<<(std::ostream& out, const ProxyFault& fault);

class FaultProxy {
public:
    // Starts the proxy in front of the controller at 127.0.0.1:`upstreamPort` on a free port
    // and waits until it accepts connections. `options` are further arguments of the script
    // ("--log-requests", "--seed", "7", ...); the rules file is the proxy's own (Arm()). A
    // failure to start fails the test (Started() false).
    explicit FaultProxy(int upstreamPort, std::vector<std::string> options = {});
    ~FaultProxy();  // kills it if it runs
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    bool Started() const { return port_ != 0; }
    int port() const { return port_; }

    // Replaces the rules in force by `rules` (lines of the rules file; empty ones and comments
    // allowed) and waits up to 5 s until the proxy has loaded them. Every rule starts with its
    // full counts, also when the same rules were in force before. False, with the test failed
    // and the proxy's reason, when it refused a line (it then has no rule in force) or did not
    // load them in time.
    bool Arm(const std::vector<std::string>& rules);

    // The faults applied so far, in order.
    std::vector<ProxyFault> Faults() const;
    // The requests forwarded to the controller so far, in order (only with "--log-requests").
    std::vector<ProxyRequest> Requests() const;
    // How many client connections it has accepted.
    int Connections() const;
    // Its whole standard output so far, for a failure's message.
    std::string Output() const;

    // Ends it as a crash would (SIGKILL) and waits until it is gone.
    void Kill();

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The path of the proxy's script.
std::string FaultProxyScript();

}  // namespace vokrin_test
