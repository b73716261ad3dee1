#pragma once

// What a configuration check says of the Modbus link's settings file (modbus.ini, or the file
// that VOKRIN_MODBUS_INI names), read as the link reads it when it attaches: each finding of
// vokrin_modbus::ReadSettings under its section and key, and for usable settings where the link
// would connect. Nothing is connected and no library is loaded. Main thread, during a check.
//
// Which plant library is the Modbus link cannot be told without loading it, and a copy of the
// link may carry any name. The settings are checked when the library's file is named as the
// link's (libvokrin-modbus.so): a missing settings file is then a fault, since the link cannot
// attach without it. They are also checked, whatever the library's name, when the settings file
// exists: a settings file beside a plant library is there for the link that reads it.

#include <string>

#include "vokrin_mem_u/decisions.h"

namespace vokrin_mem_u {

// Reports to `decisions` the findings of the settings file for the plant library `library`
// (absolute).
void CheckModbusSettings(Decisions& decisions, const std::string& library);

}  // namespace vokrin_mem_u
