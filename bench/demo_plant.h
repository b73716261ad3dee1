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

// Puts the demo plant in `plantDir` on the Modbus link: a modbus.ini naming a controller on
// 127.0.0.1:`port` (with `extra` lines in its section), and the link as vokrin.ini's
// "PlantLibrary" (`library`: the path of libvokrin-modbus.so).
inline void UseModbusLink(const std::string& plantDir, int port, const std::string& library,
                          const std::string& extra = "") {
    vokrin_test::WriteFile(plantDir + "/modbus.ini", "[Modbus]\r\nHost=127.0.0.1\r\nPort=" +
                                                         std::to_string(port) + "\r\n" + extra);
    const std::string path = plantDir + "/vokrin.ini";
    std::string ini = vokrin_test::ReadFile(path);
    ini.replace(ini.find("[General]"), 9, "[General]\r\nPlantLibrary=" + library);
    vokrin_test::WriteFile(path, ini);
}

// A loopback port for a bench's Modbus server: one of this process's own, so that benches run
// at once seldom meet.
inline int BenchModbusPort(int pid) {
    return 20000 + pid % 20000;
}

}  // namespace vokrin_bench
