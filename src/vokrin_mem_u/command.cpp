#include <mutex>
#include <string>
#include <vector>

#include "platform/plant/plant_library.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

// The three variable writes of one command are one unit: no write of another command may come
// between them, or the plant could act on one command's component with another's function.
std::mutex g_commandLock;

// r + offset without overflow for any code a library may return (wraps, never undefined).
std::int32_t Offset(std::int32_t r, std::uint32_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(r) + offset);
}

}  // namespace

std::int32_t WriteVO(std::uint8_t Comp, std::uint8_t Bin, std::uint8_t Silo) {
    struct Part {
        const char* name;
        std::int32_t ident;
        std::uint8_t value;
        std::uint32_t offset;  // added to the library's code in the result
    };
    const Part parts[] = {{VO_CompName, VO_CompIdent.load(), Comp, 0},
                          {VO_BinName, VO_BinIdent.load(), Bin, 10},
                          {VO_SiloName, VO_SiloIdent.load(), Silo, 20}};
    // A command stops at its first failed write: the plant must never act on part of one. A
    // release is the safe direction: each of its zeros is attempted, so that a fault on one
    // still stops what the others can.
    const bool release = Comp == 0 && Bin == 0 && Silo == 0;
    std::int32_t result = 0;
    std::vector<std::string> failures;
    {
        const std::lock_guard<std::mutex> guard(g_commandLock);
        for (const Part& part : parts) {
            std::uint8_t value = part.value;
            const std::int32_t r = platform::MemShWriteVar(part.ident, &value);
            if (r == 0) {
                continue;
            }
            if (result == 0) {
                result = Offset(r, part.offset);
            }
            // The log names the variable and gives the library's own code: the result's offsets
            // would make a link's -4 at M_Bin read as 6, an exception code.
            failures.push_back("ERROR: command write " + std::to_string(Comp) + ", " +
                               std::to_string(Bin) + ", " + std::to_string(Silo) + " failed at " +
                               part.name + " (code " + std::to_string(r) + ")");
            if (!release) {
                break;
            }
        }
    }
    // Its callers go on without it; over a network link a command or a release can fail while
    // the panel runs, and the log is where the engineer learns of it.
    for (const std::string& line : failures) {
        LogWrite(line);
    }
    return result;
}

}  // namespace vokrin_mem_u
