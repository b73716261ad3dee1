#pragma once

// One request of the link and the check of its answer, without the network: the bytes that
// libmodbus's raw request call sends (the unit and the PDU; libmodbus adds the header, with
// transaction identifier 0) and what the answer that its confirmation call framed may be.
//
// libmodbus's own calls check an answer's transaction identifier, function and length only in
// part (not its unit identifier, not its header's length field, and a protocol identifier only
// when both of its bytes are wrong), so the link sends its requests raw and every answer is
// checked here, field by field, against the request it answers. An answer that does not match
// is a protocol error: nothing in it is taken, and the connection is opened anew.

#include <cstdint>
#include <string>
#include <vector>

#include "modbus_rules/modbus_address.h"

namespace vokrin_modbus {

using modbus_rules::ModbusTable;

// A read of `count` objects of `table` from `address`, or a write of `value` to one coil (any
// value but 0 is on) or holding register.
struct ModbusRequest {
    std::uint8_t unit = 1;
    bool write = false;
    ModbusTable table = ModbusTable::HoldingRegister;
    std::uint16_t address = 0;
    std::uint16_t count = 1;  // reads: 1 to kMaxBitsPerRead or kMaxRegistersPerRead
    std::uint16_t value = 0;  // writes
};

// The bytes for modbus_send_raw_request: the unit, the function code and its data.
std::vector<std::uint8_t> RawRequest(const ModbusRequest& request);

struct ModbusAnswer {
    enum class Kind {
        Done,       // a read's values in `values` (bits as 0 or 1), or a write's echo
        Exception,  // the controller refused the request with `exception` (1 to 255)
        Mismatch,   // no valid answer to this request: `problem` says what is wrong
    };
    Kind kind = Kind::Mismatch;
    std::uint8_t exception = 0;
    std::vector<std::uint16_t> values;
    std::string problem;
};

// Checks `adu` (`length` bytes as modbus_receive_confirmation returned them: the 7-byte header
// and the PDU) against `request`, sent raw (transaction identifier 0): the transaction and
// protocol identifiers, the header's length field against the bytes that came, the unit, the
// function, and the PDU's own lengths (a read's byte count) or echo (a write's address and
// value). An exception code of 0 is no valid answer.
ModbusAnswer CheckAnswer(const ModbusRequest& request, const std::uint8_t* adu, int length);

// What exception `code` means, for a log line: "exception 2 (illegal data address)" for the
// codes the protocol defines; "exception 9, not a Modbus exception" for 0, 9 and above 11.
std::string ExceptionText(int code);

}  // namespace vokrin_modbus
