#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/standard_output.h"
#include "vokrin_plant/plant_tool.h"

int main(int argc, char** argv) {
    // Lines end in LF on both systems: scripts and tests read the same bytes.
    platform::UseBinaryStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vokrin_plant::RunPlantTool(args, stdout, stderr);
}
