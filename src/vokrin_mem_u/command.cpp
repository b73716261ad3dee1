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
    const std::lock_guard<std::mutex> guard(g_commandLock);
    std::int32_t r = platform::MemShWriteVar(VO_CompIdent.load(), &Comp);
    if (r != 0) {
        return r;
    }
    r = platform::MemShWriteVar(VO_BinIdent.load(), &Bin);
    if (r != 0) {
        return Offset(r, 10);
    }
    r = platform::MemShWriteVar(VO_SiloIdent.load(), &Silo);
    if (r != 0) {
        return Offset(r, 20);
    }
    return 0;
}

}  // namespace vokrin_mem_u
