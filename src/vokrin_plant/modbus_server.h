#pragma once

// The plant bus served as a Modbus TCP controller, so that the demo's panel can reach its plant
// through the Modbus link: `vokrin-plant simulate DIR --modbus PORT`.
//
// Each object answers with the bus variable that the link would map onto it
// (modbus_rules/modbus_settings.h: the Map of DIR/modbus.ini, else the base file's numbering: discrete input n is "DI_nnn", coil n
// "DO_nnn", input register n "AI_nn", holding registers 0 to 3 "M_Component", "M_Bin",
// "M_Silo", "G_Operation"); an object with no variable reads 0. A client's write to a coil or
// holding register is written to its variable on the bus (created when missing), where the
// model sees it; a write to an object with no name is answered and dropped. Addresses 0 to 9999
// of each table answer; others answer exception 2. Each client is served by a thread of its own.
//
// With a heartbeat in the settings (modbus.ini: Heartbeat, HeartbeatPeriod) the server keeps the
// controller's side of the watchdog: once the counter in that register has changed, a counter
// that then stands still for kLostPeriods periods means the panel is lost. Its command is
// dropped (the command variables are set to 0, as the panel's release would), and its writes
// are answered but dropped until the counter changes again. A count is seen in a write of that
// register alone (function 6) or of a range that holds it (function 16). A 0 written there
// after the counter ran is the panel's orderly end; a 0 before the first count, or after an
// end, is none: it changes nothing and is not reported.
//
// Each panel needs a heartbeat register of its own. Two open connections that each write a
// counter of their own there, one counting again after the other's count, are reported once; a
// panel that reconnects is not, as its old connection's counts end before the new one's start.
//
// Linux only (libmodbus); elsewhere Start() says so.

#include <memory>
#include <string>

#include "modbus_rules/modbus_settings.h"

namespace platform {
class PlantBus;
}

namespace vokrin_plant {

class ModbusServer {
public:
    // Listens on 127.0.0.1:`port` (1 to 65535) and serves `bus` (which must outlive the server)
    // with the addresses of `settings`. Null when it cannot, with the reason in `*error`.
    static std::unique_ptr<ModbusServer> Start(int port, const modbus_rules::ModbusSettings& settings,
                                               platform::PlantBus& bus, std::string* error);

    // A counter that has not changed for this many heartbeat periods: the panel is lost.
    static constexpr int kLostPeriods = 3;

    // Looks at the heartbeat: call it every step of the model (a tenth of a second). Returns
    // what changed since the last call, a line for each (a counter that runs, a lost panel, its
    // return, an orderly end, two panels sharing the register), or an empty text.
    virtual std::string Watch() = 0;

    // Stops listening and serving; returns once every thread of the server has ended (at most a
    // fraction of a second).
    virtual ~ModbusServer() = default;

protected:
    ModbusServer() = default;
};

}  // namespace vokrin_plant
