#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/standard_output.h"
#include "vokrin_journal/journal_tool.h"

int main(int argc, char** argv) {
    // The CSV's CR LF line ends must arrive as written.
    platform::UseBinaryStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vokrin_journal::JournalTool(stdout, stderr).Run(args);
}
