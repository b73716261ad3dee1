#pragma once

// Resolves the three command variables through the attached plant link, as start-up does.

#include "platform/plant/plant_library.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {

inline void ResolveCommandVariables() {
    VO_CompIdent = platform::MemShGetIdentVarName(VO_CompName);
    VO_BinIdent = platform::MemShGetIdentVarName(VO_BinName);
    VO_SiloIdent = platform::MemShGetIdentVarName(VO_SiloName);
}

}  // namespace vokrin_mem_u
