#include <mutex>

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
    std::int32_t result = 0;
    std::int32_t code = 0;  // the failed write's own result, as the library gave it
    const char* failed = nullptr;
    {
        const std::lock_guard<std::mutex> guard(g_commandLock);
        std::int32_t r = platform::MemShWriteVar(VO_CompIdent.load(), &Comp);
        if (r != 0) {
            result = r;
            failed = VO_CompName;
        } else if ((r = platform::MemShWriteVar(VO_BinIdent.load(), &Bin)) != 0) {
            result = Offset(r, 10);
            failed = VO_BinName;
        } else if ((r = platform::MemShWriteVar(VO_SiloIdent.load(), &Silo)) != 0) {
            result = Offset(r, 20);
            failed = VO_SiloName;
        }
        code = r;
    }
    // Its callers go on without it; over a network link a command or a release can fail while
    // the panel runs, and the log is where the engineer learns of it. The log names the variable
    // and gives the library's own code: the result's offsets would make a link's -4 at M_Bin
    // read as 6, an exception code.
    if (failed != nullptr) {
        LogWrite("ERROR: command write " + std::to_string(Comp) + ", " + std::to_string(Bin) +
                 ", " + std::to_string(Silo) + " failed at " + failed + " (code " +
                 std::to_string(code) + ")");
    }
    return result;
}

}  // namespace vokrin_mem_u
