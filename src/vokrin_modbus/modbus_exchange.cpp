/*
 * Turns a request into the six bytes to send and judges the bytes that came back against that same
 * request. RawRequest and CheckAnswer both derive the function code from FunctionOf and a written
 * value from WireValue, so what is expected in an answer cannot drift from what was sent.
 * CheckAnswer works from the header inwards and returns at the first field that disagrees; each
 * later step relies on the lengths proved before it. No state is kept between calls, so the caller
 * must pass the request that the answer belongs to.
 */
#include "vokrin_modbus/modbus_exchange.h"

namespace vokrin_modbus {
namespace {

// The header of a Modbus TCP message: transaction identifier (2 bytes), protocol identifier
// (2), the length of what follows it (2), the unit (1). The function code comes next.
constexpr int kHeaderLength = 7;
constexpr int kLengthCounts = 6;  // the bytes before the ones the length field counts
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint16_t kCoilOn = 0xFF00;

enum Function : std::uint8_t {
    kReadCoils = 0x01,
    kReadDiscreteInputs = 0x02,
    kReadHoldingRegisters = 0x03,
    kReadInputRegisters = 0x04,
    kWriteCoil = 0x05,
    kWriteRegister = 0x06,
};

// For a write, any table but Coil yields kWriteRegister, so a caller must not ask to write the two
// read-only tables.
std::uint8_t FunctionOf(const ModbusRequest& request) {
    if (request.write) {
        return request.table == ModbusTable::Coil ? kWriteCoil : kWriteRegister;
    }
    switch (request.table) {
        case ModbusTable::Coil:
            return kReadCoils;
        case ModbusTable::DiscreteInput:
            return kReadDiscreteInputs;
        case ModbusTable::InputRegister:
            return kReadInputRegisters;
        case ModbusTable::HoldingRegister:
            break;
    }
    return kReadHoldingRegisters;
}

// A coil travels as 0xFF00 or 0, whatever non-zero value the request holds; the echo check needs
// this same form, since a request value of 1 comes back as 65280.
std::uint16_t WireValue(const ModbusRequest& request) {
    if (request.table == ModbusTable::Coil) {
        return request.value != 0 ? kCoilOn : 0;
    }
    return request.value;
}

std::uint16_t BigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Leaves `kind` at its default, which is Kind::Mismatch; changing that default would turn these
// results into something else.
ModbusAnswer Mismatch(std::string problem) {
    ModbusAnswer answer;
    answer.problem = std::move(problem);
    return answer;
}

bool IsBitTable(ModbusTable table) {
    return table == ModbusTable::Coil || table == ModbusTable::DiscreteInput;
}

}  // namespace

std::vector<std::uint8_t> RawRequest(const ModbusRequest& request) {
    // Both kinds of request share one layout, with the last two bytes holding the value or the
    // count. Reading 2 holding registers from address 300 of unit 1 gives 01 03 01 2C 00 02.
    const std::uint16_t second = request.write ? WireValue(request) : request.count;
    return {request.unit,
            FunctionOf(request),
            static_cast<std::uint8_t>(request.address >> 8),
            static_cast<std::uint8_t>(request.address & 0xFF),
            static_cast<std::uint8_t>(second >> 8),
            static_cast<std::uint8_t>(second & 0xFF)};
}

ModbusAnswer CheckAnswer(const ModbusRequest& request, const std::uint8_t* adu, int length) {
    // The shortest answer is an exception: the header, a function and a code, 9 bytes. This must
    // come first, as it keeps the reads of adu[0] to adu[6], pdu[0] and pdu[1] within the buffer.
    if (length < kHeaderLength + 2) {
        return Mismatch("an answer of " + std::to_string(length) + " bytes");
    }
    if (BigEndian(adu) != 0) {
        return Mismatch("the answer's transaction identifier " + std::to_string(BigEndian(adu)) +
                        " is not the request's 0");
    }
    if (BigEndian(adu + 2) != 0) {
        return Mismatch("the answer's protocol identifier " + std::to_string(BigEndian(adu + 2)) +
                        " is not 0 (Modbus)");
    }
    // Two registers come back in 13 bytes, so the field must say 7: unit, function, byte count and
    // 4 bytes of data.
    if (BigEndian(adu + 4) != length - kLengthCounts) {
        return Mismatch("the answer's length field " + std::to_string(BigEndian(adu + 4)) +
                        " does not match the " + std::to_string(length - kLengthCounts) +
                        " bytes it counts");
    }
    if (adu[6] != request.unit) {
        return Mismatch("the answer's unit identifier " + std::to_string(adu[6]) +
                        " is not the request's " + std::to_string(request.unit));
    }
    const std::uint8_t function = FunctionOf(request);
    const std::uint8_t* pdu = adu + kHeaderLength;
    const int pduLength = length - kHeaderLength;
    // An exception repeats the request's function with the top bit set, 0x83 for 0x03, so it has
    // to be recognised before the plain comparison below would reject it.
    if (pdu[0] == (function | kExceptionBit)) {
        if (pduLength != 2) {
            return Mismatch("an exception answer of " + std::to_string(pduLength) + " bytes");
        }
        if (pdu[1] == 0) {
            return Mismatch("the controller answered " + ExceptionText(0));
        }
        ModbusAnswer answer;
        answer.kind = ModbusAnswer::Kind::Exception;
        answer.exception = pdu[1];
        return answer;
    }
    if (pdu[0] != function) {
        return Mismatch("the answer's function " + std::to_string(pdu[0]) +
                        " is not the request's " + std::to_string(function));
    }
    ModbusAnswer answer;
    answer.kind = ModbusAnswer::Kind::Done;
    if (request.write) {
        // The length is tested first so that the address and value are read only when all 5 bytes
        // are there.
        if (pduLength != 5 || BigEndian(pdu + 1) != request.address ||
            BigEndian(pdu + 3) != WireValue(request)) {
            return Mismatch("the answer does not echo the write of " +
                            std::to_string(WireValue(request)) + " to " +
                            std::to_string(request.address));
        }
        return answer;
    }
    const bool bits = IsBitTable(request.table);
    // Bits are packed eight to a byte and rounded up: 10 coils take 17 / 8 = 2 bytes.
    const int bytes = bits ? (request.count + 7) / 8 : 2 * request.count;
    if (pdu[1] != bytes) {
        return Mismatch("the answer's byte count " + std::to_string(pdu[1]) + " is not the " +
                        std::to_string(bytes) + " asked for");
    }
    // The byte count is only the answer's claim; this compares it with the data received, which
    // keeps the loop below inside the buffer.
    if (pduLength != 2 + bytes) {
        return Mismatch("the answer holds " + std::to_string(pduLength - 2) +
                        " bytes of data; its byte count says " + std::to_string(bytes));
    }
    answer.values.reserve(request.count);
    for (int i = 0; i < request.count; ++i) {
        // The lowest bit of a byte comes first: bit 9 is bit 1 of pdu[3]. Register 1 starts at pdu
        // + 4.
        answer.values.push_back(bits ? static_cast<std::uint16_t>((pdu[2 + i / 8] >> (i % 8)) & 1)
                                     : BigEndian(pdu + 2 + 2 * i));
    }
    return answer;
}

std::string ExceptionText(int code) {
    static const char* const kNames[] = {
        nullptr,
        "illegal function",
        "illegal data address",
        "illegal data value",
        "server device failure",
        "acknowledge",
        "server device busy",
        "negative acknowledge",
        "memory parity error",
        nullptr,
        "gateway path unavailable",
        "gateway target device failed to respond",
    };
    const std::string text = "exception " + std::to_string(code);
    // The range test guards the index; the null entries at 0 and 9 keep the table's positions
    // equal to the codes.
    if (code > 0 && code < static_cast<int>(std::size(kNames)) && kNames[code] != nullptr) {
        return text + " (" + kNames[code] + ")";
    }
    return text + ", not a Modbus exception";
}

}  // namespace vokrin_modbus
