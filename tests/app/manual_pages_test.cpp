// The manual pages: each renders without a warning from man, and a program's page names every
// option that its --help names, so that a new option cannot be left out of its page. (What the
// plant directory's page, vokrin(5), names is kept true by plant_reference_test.cpp.)

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "test_paths.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

TEST(ManualPages, RenderWithoutWarningsAndNameEveryOptionOfTheirProgram) {
    const struct {
        const char* page;
        std::string program;  // empty: the page is no program's
    } cases[] = {
        {"vokrin.1", VokrinBinary()},
        {"vokrin-plant.1", PlantToolBinary()},
        {"vokrin-journal.1", paths::kJournalTool},
        {"vokrin.5", ""},
    };
    ProcessOptions options;
    options.environment["MANWIDTH"] = "80";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string page = std::string(paths::kManualPages) + "/" + c.page;
        const ProcessResult render = RunProcess({"/usr/bin/man", "--warnings", "-l", page}, options,
                                                std::chrono::seconds(30));
        EXPECT_EQ(render.exitCode, 0) << render.err;
        EXPECT_EQ(render.err, "") << "man warns";
        EXPECT_NE(render.out.find("NAME"), std::string::npos);
        if (c.program.empty()) {
            continue;
        }
        EXPECT_NE(render.out.find("EXIT STATUS"), std::string::npos);

        const ProcessResult help = RunProcess({c.program, "--help"}, {}, std::chrono::seconds(20));
        ASSERT_EQ(help.exitCode, 0);
        const std::set<std::string> documented = OptionsNamedIn(render.out);
        for (const std::string& option : OptionsNamedIn(help.out)) {
            EXPECT_TRUE(documented.contains(option)) << option << " is not in " << c.page;
        }
    }
}

}  // namespace
}  // namespace vokrin_test
