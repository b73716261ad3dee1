#pragma once

// What a configuration check says of the Modbus link's settings file (modbus.ini, or the file
// that VOKRIN_MODBUS_INI names), read as the link reads it when it attaches: each finding of
// vokrin_modbus::ReadSettings under its section and key, and for usable settings where the link
// would connect. Nothing is connected and no library is loaded. Main thread, during a check.

#include <string>

namespace vokrin_mem_u {

// Reports the findings of the settings file for the plant library `library` (absolute).
void CheckModbusSettings(const std::string& library);

}  // namespace vokrin_mem_u
