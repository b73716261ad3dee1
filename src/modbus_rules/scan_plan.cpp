/*
 * Turns the addresses a scan wants into read requests, using no state beyond its arguments.
 * Addresses first go into one sorted set per table, which drops repeats and lets a single
 * ascending pass build the requests. That pass either lengthens the newest request or starts
 * another, while addresses marked as alone get a request of their own.
 */
#include "modbus_rules/scan_plan.h"

#include <algorithm>
#include <array>
#include <set>

namespace modbus_rules {
namespace {

bool IsBitTable(ModbusTable table) {
    return table == ModbusTable::Coil || table == ModbusTable::DiscreteInput;
}

}  // namespace

std::vector<ScanRequest> PlanScan(const std::vector<ModbusAddress>& wanted,
                                  const std::vector<ModbusAddress>& alone) {
    std::array<std::set<std::uint16_t>, kTableCount> addresses;
    std::array<std::set<std::uint16_t>, kTableCount> isolated;
    for (const ModbusAddress& a : wanted) {
        addresses[static_cast<std::size_t>(a.table)].insert(a.address);
    }
    for (const ModbusAddress& a : alone) {
        isolated[static_cast<std::size_t>(a.table)].insert(a.address);
    }

    std::vector<ScanRequest> requests;
    for (std::size_t t = 0; t < kTableCount; ++t) {
        const auto table = static_cast<ModbusTable>(t);
        const std::uint32_t maxCount = IsBitTable(table) ? kMaxBitsPerRead : kMaxRegistersPerRead;
        const std::uint32_t maxGap = IsBitTable(table) ? kMaxBitGap : kMaxRegisterGap;
        const std::set<std::uint16_t>& apart = isolated[t];
        bool open = false;  // requests.back() may still grow
        for (const std::uint16_t address : addresses[t]) {
            // An `alone` address that is not wanted gets no request, yet it still stops a join
            // across it below.
            if (apart.count(address) != 0) {
                requests.push_back({table, address, 1});
                open = false;
                continue;
            }
            if (open) {
                ScanRequest& last = requests.back();
                const std::uint32_t end = std::uint32_t{last.start} + last.count;  // one past
                // `end - 1` is the last address already read, so the cast fits even when `end` is
                // 65536.
                const auto nextApart = apart.upper_bound(static_cast<std::uint16_t>(end - 1));
                const bool crossesAlone = nextApart != apart.end() && *nextApart < address;
                // Ascending order keeps `address` at or above `end`, so the unsigned subtraction
                // cannot wrap. With registers 10 and 19 the gap is 19 - 11 = 8 and they join with
                // count 10; 20 would start a new request.
                if (address - end <= maxGap && address + 1u - last.start <= maxCount &&
                    !crossesAlone) {
                    last.count = static_cast<std::uint16_t>(address + 1u - last.start);
                    continue;
                }
            }
            requests.push_back({table, address, 1});
            open = true;
        }
    }
    return requests;
}

}  // namespace modbus_rules
