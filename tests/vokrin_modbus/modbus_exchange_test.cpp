/*
 * Checks the request bytes, the judging of answers and the exception wording of the Modbus
 * exchange on byte vectors alone, with no socket or controller. Small builders fill in a request
 * or wrap a PDU in a header, and the tests run tables of such pairs through the library. A request
 * is compared byte for byte, while an answer is sorted into done, exception or mismatch and then
 * checked by the field that belongs to that kind. The cases share no state, so they can be
 * reordered or extended freely.
 */
#include "vokrin_modbus/modbus_exchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vokrin_modbus {
namespace {

// An answer as it arrives: the header (transaction and protocol identifiers, the length field,
// the unit) and the PDU. The length field counts the unit and the PDU unless `length` says
// otherwise.
std::vector<std::uint8_t> Adu(std::vector<std::uint8_t> pdu, std::uint8_t unit = 1,
                              std::uint16_t tid = 0, std::uint16_t protocol = 0,
                              std::optional<std::uint16_t> length = std::nullopt) {
    // The extra 1 is the unit byte: a PDU of 6 bytes gives 7. Being optional, `length` can also
    // force a 0 into the field, which a plain default of 0 could not tell from "not given".
    const std::uint16_t counted = length.value_or(static_cast<std::uint16_t>(pdu.size() + 1));
    // Each 16-bit field goes out high byte first, and the cast keeps only the low eight bits.
    // Protocol 256 thus becomes 1, 0 and protocol 1 becomes 0, 1, so the two cases that use them
    // exercise both bytes of the field.
    std::vector<std::uint8_t> adu = {static_cast<std::uint8_t>(tid >> 8),
                                     static_cast<std::uint8_t>(tid),
                                     static_cast<std::uint8_t>(protocol >> 8),
                                     static_cast<std::uint8_t>(protocol),
                                     static_cast<std::uint8_t>(counted >> 8),
                                     static_cast<std::uint8_t>(counted),
                                     unit};
    // An empty PDU adds nothing, which leaves the bare 7-byte header with a length field of 1.
    for (const std::uint8_t byte : pdu) {
        adu.push_back(byte);
    }
    return adu;
}

// The unit is left at the request's default, which the expected bytes below show to be 1, the same
// as Adu's default unit.
ModbusRequest Read(ModbusTable table, std::uint16_t address, std::uint16_t count) {
    ModbusRequest r;
    r.table = table;
    r.address = address;
    r.count = count;
    return r;
}
// For a coil the value means only on or off; for a register it is sent as it stands.
ModbusRequest Write(ModbusTable table, std::uint16_t address, std::uint16_t value) {
    ModbusRequest r;
    r.write = true;
    r.table = table;
    r.address = address;
    r.value = value;
    return r;
}

constexpr auto H = ModbusTable::HoldingRegister;
constexpr auto C = ModbusTable::Coil;
constexpr auto D = ModbusTable::DiscreteInput;
using Kind = ModbusAnswer::Kind;

// The expected bytes are unit, function, address and then count or value, high byte first. The
// header that Adu puts before an answer is not part of them.
TEST(ModbusExchange, RequestsAreTheProtocolsBytes) {
    EXPECT_EQ(RawRequest(Read(H, 3, 2)), (std::vector<std::uint8_t>{1, 3, 0, 3, 0, 2}));
    // 125 registers is the most that one Modbus read may ask for, and 0x1234 would show swapped
    // address bytes.
    EXPECT_EQ(RawRequest(Read(ModbusTable::InputRegister, 0x1234, 125)),
              (std::vector<std::uint8_t>{1, 4, 0x12, 0x34, 0, 125}));
    // 2000 bits is the protocol's limit for one read; as 0x07D0 it needs both count bytes.
    EXPECT_EQ(RawRequest(Read(D, 7, 2000)), (std::vector<std::uint8_t>{1, 2, 0, 7, 0x07, 0xD0}));
    EXPECT_EQ(RawRequest(Read(C, 0, 1)), (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(RawRequest(Write(H, 100, 65535)),
              (std::vector<std::uint8_t>{1, 6, 0, 100, 0xFF, 0xFF}));
    // Modbus knows just two coil values, 0xFF00 for on and 0 for off, so 7 must not go out as 0,
    // 7.
    EXPECT_EQ(RawRequest(Write(C, 9, 7)), (std::vector<std::uint8_t>{1, 5, 0, 9, 0xFF, 0}));
    EXPECT_EQ(RawRequest(Write(C, 9, 0)), (std::vector<std::uint8_t>{1, 5, 0, 9, 0, 0}));
    ModbusRequest unit = Read(H, 0, 1);
    unit.unit = 255;
    EXPECT_EQ(RawRequest(unit).front(), 255);
}

// Every field of an answer is checked against the request; only a matching answer gives values.
TEST(ModbusExchange, AnAnswerCountsOnlyWhenEveryFieldMatchesItsRequest) {
    // Function 3, a byte count of 4, then 0x1234 and 0xFFFE. The header cases reuse this valid PDU
    // so that the one altered header field is the sole reason for a mismatch.
    const std::vector<std::uint8_t> twoRegisters = {3, 4, 0x12, 0x34, 0xFF, 0xFE};
    // An exception answer carries the request's function plus 0x80: 0x86 answers a write with
    // function 6, and 0x84 is reported as 132. In the ten-bit case 0b00000101 gives 1, 0, 1 and
    // five zeros, then 0b10 gives 0, 1; the six spare bits yield no values. Three registers need 6
    // bytes, so a byte count of 4 fails there.
    const struct {
        const char* what;
        ModbusRequest request;
        std::vector<std::uint8_t> adu;
        Kind kind;
        std::vector<std::uint16_t> values;  // Done
        int exception;                      // Exception
        const char* problem;                // Mismatch: part of the text
    } cases[] = {
        {"two registers", Read(H, 0, 2), Adu(twoRegisters), Kind::Done, {0x1234, 0xFFFE}, 0, ""},
        {"ten bits, low bit first",
         Read(D, 0, 10),
         Adu({2, 2, 0b0000'0101, 0b10}),
         Kind::Done,
         {1, 0, 1, 0, 0, 0, 0, 0, 0, 1},
         0,
         ""},
        {"a register's write echoed",
         Write(H, 100, 7),
         Adu({6, 0, 100, 0, 7}),
         Kind::Done,
         {},
         0,
         ""},
        {"a coil's write echoed", Write(C, 9, 1), Adu({5, 0, 9, 0xFF, 0}), Kind::Done, {}, 0, ""},
        {"an exception", Write(H, 0, 2), Adu({0x86, 2}), Kind::Exception, {}, 2, ""},
        {"exception 9", Read(H, 0, 2), Adu({0x83, 9}), Kind::Exception, {}, 9, ""},
        {"exception 200", Read(H, 0, 2), Adu({0x83, 200}), Kind::Exception, {}, 200, ""},
        {"exception 0",
         Read(H, 0, 2),
         Adu({0x83, 0}),
         Kind::Mismatch,
         {},
         0,
         "exception 0, not a Modbus exception"},
        {"another unit",
         Read(H, 0, 2),
         Adu(twoRegisters, 7),
         Kind::Mismatch,
         {},
         0,
         "unit identifier 7 is not the request's 1"},
        {"unit 0", Read(H, 0, 2), Adu(twoRegisters, 0), Kind::Mismatch, {}, 0, "unit identifier 0"},
        {"protocol 1",
         Read(H, 0, 2),
         Adu(twoRegisters, 1, 0, 1),
         Kind::Mismatch,
         {},
         0,
         "protocol identifier 1"},
        {"protocol 256",
         Read(H, 0, 2),
         Adu(twoRegisters, 1, 0, 256),
         Kind::Mismatch,
         {},
         0,
         "protocol identifier 256"},
        {"another transaction",
         Read(H, 0, 2),
         Adu(twoRegisters, 1, 5),
         Kind::Mismatch,
         {},
         0,
         "transaction identifier 5"},
        {"length 0",
         Read(H, 0, 2),
         Adu(twoRegisters, 1, 0, 0, 0),
         Kind::Mismatch,
         {},
         0,
         "length field 0"},
        {"length 2",
         Read(H, 0, 2),
         Adu(twoRegisters, 1, 0, 0, 2),
         Kind::Mismatch,
         {},
         0,
         "length field 2"},
        {"length 200",
         Read(H, 0, 2),
         Adu(twoRegisters, 1, 0, 0, 200),
         Kind::Mismatch,
         {},
         0,
         "length field 200"},
        {"another function",
         Read(H, 0, 2),
         Adu({4, 4, 0, 1, 0, 2}),
         Kind::Mismatch,
         {},
         0,
         "function 4 is not the request's 3"},
        {"another function's exception",
         Read(H, 0, 2),
         Adu({0x84, 2}),
         Kind::Mismatch,
         {},
         0,
         "function 132"},
        {"fewer registers than asked for",
         Read(H, 0, 3),
         Adu(twoRegisters),
         Kind::Mismatch,
         {},
         0,
         "byte count 4 is not the 6 asked for"},
        {"a byte count that the data does not fill",
         Read(H, 0, 2),
         Adu({3, 4, 0, 1}),
         Kind::Mismatch,
         {},
         0,
         "holds 2 bytes of data; its byte count says 4"},
        {"a write echoed to another address",
         Write(H, 1, 0),
         Adu({6, 0, 2, 0, 0}),
         Kind::Mismatch,
         {},
         0,
         "does not echo"},
        {"a write echoed with another value",
         Write(H, 1, 0),
         Adu({6, 0, 1, 0, 1}),
         Kind::Mismatch,
         {},
         0,
         "does not echo"},
        {"a long exception",
         Write(H, 1, 0),
         Adu({0x86, 2, 0}),
         Kind::Mismatch,
         {},
         0,
         "exception answer of 3 bytes"},
        {"a header and nothing else",
         Read(H, 0, 2),
         Adu({}),
         Kind::Mismatch,
         {},
         0,
         "an answer of 7 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModbusAnswer answer =
            CheckAnswer(c.request, c.adu.data(), static_cast<int>(c.adu.size()));
        // A failed expectation does not end the loop, so the remaining cases still run; the
        // problem text is printed to show why an answer was turned down.
        EXPECT_EQ(answer.kind, c.kind) << answer.problem;
        if (c.kind == Kind::Done) {
            EXPECT_EQ(answer.values, c.values);
        } else if (c.kind == Kind::Exception) {
            EXPECT_EQ(answer.exception, c.exception);
        } else {
            // Only part of the text is looked for, so the wording around it may change. A new
            // mismatch row needs a non-empty text, since an empty one is found in any string.
            EXPECT_NE(answer.problem.find(c.problem), std::string::npos) << answer.problem;
        }
    }
}

// A code outside the protocol's list still gets a text with its number. CheckAnswer reports 9 and
// 200 as exceptions all the same; 0 alone among the codes tried there is a mismatch.
TEST(ModbusExchange, EveryExceptionCodeIsNamed) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1, "exception 1 (illegal function)"},
        {2, "exception 2 (illegal data address)"},
        {4, "exception 4 (server device failure)"},
        {6, "exception 6 (server device busy)"},
        {11, "exception 11 (gateway target device failed to respond)"},
        {0, "exception 0, not a Modbus exception"},
        {9, "exception 9, not a Modbus exception"},
        {12, "exception 12, not a Modbus exception"},
        {255, "exception 255, not a Modbus exception"},
    };
    // No trace is needed here, as each expected text contains its code.
    for (const auto& c : cases) {
        EXPECT_EQ(ExceptionText(c.code), c.text);
    }
}

}  // namespace
}  // namespace vokrin_modbus
