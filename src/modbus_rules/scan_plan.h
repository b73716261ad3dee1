#pragma once

// Which read requests one scan sends: the objects a scan must read, grouped into as few
// requests as the protocol allows. Pure: the link, its tests and its bench call it alike.

#include <cstdint>
#include <vector>

#include "modbus_rules/modbus_address.h"

namespace modbus_rules {

// Most objects one read request may ask for (the protocol's limits).
inline constexpr std::uint16_t kMaxBitsPerRead = 2000;
inline constexpr std::uint16_t kMaxRegistersPerRead = 125;
// Most objects nobody asked for that a request reads through to join two wanted ones: reading
// a few more objects costs next to nothing, a request more a round trip.
inline constexpr std::uint16_t kMaxBitGap = 64;
inline constexpr std::uint16_t kMaxRegisterGap = 8;

struct ScanRequest {
    ModbusTable table = ModbusTable::HoldingRegister;
    std::uint16_t start = 0;
    std::uint16_t count = 0;  // 1 or more
    friend bool operator==(const ScanRequest&, const ScanRequest&) = default;
};

// The requests that read every address of `wanted` (any order, repeats allowed), by table in
// the order coil, discrete, input, holding, and by address within a table. An address of
// `alone` (those that answered an exception inside a longer request) is read by a request of its
// own, and no other request reads through it, so that one address the controller refuses
// spoils no other.
std::vector<ScanRequest> PlanScan(const std::vector<ModbusAddress>& wanted,
                                  const std::vector<ModbusAddress>& alone = {});

}  // namespace modbus_rules
