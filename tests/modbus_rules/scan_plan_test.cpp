/*
 * Checks that PlanScan turns a list of wanted addresses into the read requests of a scan. Each
 * case compares the complete result, so the order of the requests, their starts and their counts
 * matter. A request stays within one table, may read through a small gap, and has a size limit
 * that differs between registers and bits.
 */
#include "modbus_rules/scan_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace modbus_rules {

// Lets a failed comparison print a request readably: start 0 and count 10 end in 0+10. It stands
// in the namespace of ScanRequest so that the test library finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const ScanRequest& r) {
    return out << TableWord(r.table) << ":" << r.start << "+" << r.count;
}

namespace {

constexpr auto C = ModbusTable::Coil;
constexpr auto D = ModbusTable::DiscreteInput;
constexpr auto I = ModbusTable::InputRegister;
constexpr auto H = ModbusTable::HoldingRegister;

TEST(PlanScan, ReadsEveryAddressInTheFewestRequestsWithinTheLimits) {
    // A gap counts the unwanted addresses between two wanted ones: registers 0 and 9 have 8
    // between them and share a request of 10, while 9 and 19 have 9 and are split.
    const struct {
        const char* what;
        std::vector<ModbusAddress> wanted;
        // Addresses that must be read by themselves; they break a run even when they are not
        // wanted.
        std::vector<ModbusAddress> alone;
        std::vector<ScanRequest> requests;
    } cases[] = {
        {"nothing wanted", {}, {}, {}},
        {"the four command registers, in any order and repeated",
         {{H, 3}, {H, 0}, {H, 2}, {H, 1}, {H, 0}},
         {},
         {{H, 0, 4}}},
        {"tables apart, in table order",
         {{H, 0}, {I, 1}, {D, 5}, {C, 2}},
         {},
         {{C, 2, 1}, {D, 5, 1}, {I, 1, 1}, {H, 0, 1}}},
        {"a register gap of 8 is read through, of 9 not",
         {{I, 0}, {I, 9}, {I, 19}},
         {},
         {{I, 0, 10}, {I, 19, 1}}},
        {"a bit gap of 64 is read through, of 65 not",
         {{D, 0}, {D, 65}, {D, 131}},
         {},
         {{D, 0, 66}, {D, 131, 1}}},
        {"125 registers in one request, the 126th in the next",
         {{H, 0},
          {H, 8},
          {H, 16},
          {H, 24},
          {H, 32},
          {H, 40},
          {H, 48},
          {H, 56},
          {H, 64},
          {H, 72},
          {H, 80},
          {H, 88},
          {H, 96},
          {H, 104},
          {H, 112},
          {H, 120},
          {H, 124},
          {H, 125}},
         {},
         {{H, 0, 125}, {H, 125, 1}}},
        {"2000 bits in one request, the 2001st in the next",
         [] {
             std::vector<ModbusAddress> a;
             // Steps of 50 leave gaps of 49, so the split can come from the size limit alone.
             for (std::uint16_t n = 0; n <= 2000; n += 50) {
                 a.push_back({C, n});
             }
             // Without 1999 the first request would end at 1950 and hold 1951 bits, not the full
             // 2000.
             a.push_back({C, 1999});
             return a;
         }(),
         {},
         {{C, 0, 2000}, {C, 2000, 1}}},
        {"the last address of a table", {{H, 65535}, {H, 65534}}, {}, {{H, 65534, 2}}},
        {"an address that answered an exception is read alone and splits the run",
         {{I, 4}, {I, 5}, {I, 6}},
         {{I, 5}},
         {{I, 4, 1}, {I, 5, 1}, {I, 6, 1}}},
        {"no request reads through a refused address nobody wants any more",
         {{I, 4}, {I, 6}},
         {{I, 5}},
         {{I, 4, 1}, {I, 6, 1}}},
        {"a refused address of another table changes nothing",
         {{I, 4}, {I, 6}},
         {{H, 5}},
         {{I, 4, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlanScan(c.wanted, c.alone), c.requests);
    }
}

}  // namespace
}  // namespace modbus_rules
