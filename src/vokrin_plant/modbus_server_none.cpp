// Where libmodbus is not built (the Windows build), the simulator serves no Modbus.
#include "vokrin_plant/modbus_server.h"

namespace vokrin_plant {

std::unique_ptr<ModbusServer> ModbusServer::Start(int, const modbus_rules::ModbusSettings&,
                                                  platform::PlantBus&, std::string* error) {
    *error = "serving Modbus is not built on this system";
    return nullptr;
}

}  // namespace vokrin_plant
