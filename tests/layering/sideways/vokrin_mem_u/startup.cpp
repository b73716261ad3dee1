// The configuration unit reads the Modbus link's rules, never the link, which is a plug-in
// loaded by path: the layering check must refuse this.
#include "vokrin_modbus/vokrin_modbus.h"
