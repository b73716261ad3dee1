#pragma once

// The plant bus served as a Modbus TCP controller, so that the demo's panel can reach its plant
// through the Modbus link: `vokrin-plant simulate DIR --modbus PORT`.
//
// Each object answers with the bus variable that the link would map onto it (modbus_settings.h:
// the Map of DIR/modbus.ini, else the base file's numbering: discrete input n is "DI_nnn", coil n
// "DO_nnn", input register n "AI_nn", holding registers 0 to 3 "M_Component", "M_Bin",
// "M_Silo", "G_Operation"); an object with no variable reads 0. A client's write to a coil or
// holding register is written to its variable on the bus (created when missing), where the
// model sees it; a write to an object with no name is answered and dropped. Addresses 0 to 9999
// of each table answer; others answer exception 2. Each client is served by a thread of its own.
//
// Linux only (libmodbus); elsewhere Start() says so.

#include <memory>
#include <string>

#include "vokrin_modbus/modbus_settings.h"

namespace platform {
class PlantBus;
}

namespace vokrin_plant {

class ModbusServer {
public:
    // Listens on 127.0.0.1:`port` (1 to 65535) and serves `bus` (which must outlive the server)
    // with the addresses of `settings`. Null when it cannot, with the reason in `*error`.
    static std::unique_ptr<ModbusServer> Start(int port, const vokrin_modbus::ModbusSettings& settings,
                                               platform::PlantBus& bus, std::string* error);

    // Stops listening and serving; returns once every thread of the server has ended (at most a
    // fraction of a second).
    virtual ~ModbusServer() = default;

protected:
    ModbusServer() = default;
};

}  // namespace vokrin_plant
