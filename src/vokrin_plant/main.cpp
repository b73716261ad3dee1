#include <cstdio>
#include <string>
#include <vector>

#include "vokrin_plant/plant_tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vokrin_plant::PlantTool(stdout, stderr).Run(args);
}
