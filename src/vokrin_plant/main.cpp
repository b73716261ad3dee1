#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/standard_output.h"
#include "vokrin_plant/plant_tool.h"

int main(int argc, char** argv) {
    // Lines end in LF on both systems: scripts and tests read the same bytes.
    platform::UseBinaryStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = vokrin_plant::PlantTool(stdout, stderr).Run(args);
    // Output that never arrived (a full disk, a closed pipe) is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        (void)std::fprintf(stderr, "vokrin-plant: cannot write the output\n");
        status = status == 0 ? 1 : status;
    }
    return status;
}
