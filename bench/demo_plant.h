#pragma once

// The demo plant as the benchmarks that run the real panel prepare it.

#include <cstddef>
#include <string>

#include "test_support.h"

namespace vokrin_bench {

// The value of "G_Operation" in which the panel is shown (manual operation).
inline constexpr int kManualOperation = 2;

// Turns the reason dialog off in the plant directory `plantDir`: the panel is then shown by the
// supervisor's hand-over itself, with nothing modal after it or on top of it.
inline void DisableReasonDialog(const std::string& plantDir) {
    const std::string path = plantDir + "/vokrin.ini";
    std::string ini = vokrin_test::ReadFile(path);
    const std::string on = "EnableReasonDialog=1";
    const std::size_t at = ini.find(on);
    if (at != std::string::npos) {
        ini.replace(at, on.size(), "EnableReasonDialog=0");
    } else {
        ini += "EnableReasonDialog=0\r\n";
    }
    vokrin_test::WriteFile(path, ini);
}

}  // namespace vokrin_bench
