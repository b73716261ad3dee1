// The bash completions of packaging/completions, called as bash calls them: each program's
// options, commands and values offered as the program takes them, with the bash-completion
// package's helpers loaded and without them (the files fall back to plain compgen); and every
// option and command that a program's --help names is offered somewhere, so that a new one
// cannot be left out of its completion.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

// The bash-completion package's entry point, which scripts/install-deps installs.
constexpr const char* kPackage = "/usr/share/bash-completion/bash_completion";

// Run by `bash --norc --noprofile -c` with $1 the package to load first (or ""), $2 the
// completion file and $3 the command line, completed at its end. Prints COMPREPLY, one word a
// line. The words are split as bash splits them for a completion with the default
// COMP_WORDBREAKS: at blanks, and around "=" ("--from=2024" is "--from" "=" "2024"); a line
// that ends in a blank completes an empty word. The function is the one that the file
// registered for the command.
constexpr const char* kHarness = R"(
package=$1 file=$2 line=$3
if [[ -n $package ]]; then . "$package" || exit 3; fi
. "$file" || exit 3
read -ra words <<< "$line"
[[ $line == *[[:blank:]] ]] && words+=("")
COMP_WORDS=()
for word in "${words[@]}"; do
    if [[ $word == *=* ]]; then
        COMP_WORDS+=("${word%%=*}" "=")
        [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
    else
        COMP_WORDS+=("$word")
    fi
done
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
spec=$(complete -p "${COMP_WORDS[0]}") || exit 4
read -ra spec <<< "$spec"
function=
for ((i = 0; i + 1 < ${#spec[@]}; i++)); do
    [[ ${spec[i]} == -F ]] && function=${spec[i + 1]}
done
[[ -n $function ]] || exit 4
COMPREPLY=()
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
)";

// Today's date as the completion of a DATE offers it (`date +%Y-%m-%d`, local time).
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// A working directory whose names the completions offer: two directories, a text file and an
// SVG picture.
class Files {
public:
    Files() {
        std::filesystem::create_directory(dir_ / "alpha");
        std::filesystem::create_directory(dir_ / "beta");
        WriteFile(dir_ / "gamma.txt", "");
        WriteFile(dir_ / "pic.svg", "");
    }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// With the bash-completion package loaded first (true), or the completion file alone.
class Completion : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !std::filesystem::exists(kPackage)) {
            GTEST_SKIP() << kPackage << " is missing: scripts/install-deps installs it";
        }
    }

    // The words offered for the last word of `line`, sorted; its first word names the program
    // and the completion file. Fails the test when bash reports anything.
    std::vector<std::string> Complete(const std::string& line) const {
        const std::string program = line.substr(0, line.find(' '));
        ProcessOptions options;
        options.workingDirectory = files_.path();
        const ProcessResult run =
            RunProcess({"/bin/bash", "--norc", "--noprofile", "-c", kHarness, "bash",
                        GetParam() ? kPackage : "",
                        std::string(paths::kCompletionsDirectory) + "/" + program, line},
                       options, std::chrono::seconds(30));
        EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err;
        EXPECT_EQ(run.err, "") << line;
        std::vector<std::string> words;
        std::istringstream lines(run.out);
        for (std::string word; std::getline(lines, word);) {
            words.push_back(word);
        }
        std::sort(words.begin(), words.end());
        return words;
    }

private:
    Files files_;
};

std::string ModeName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "WithPackage" : "FileAlone";
}

INSTANTIATE_TEST_SUITE_P(Bash, Completion, ::testing::Bool(), ModeName);

using Words = std::vector<std::string>;

TEST_P(Completion, OffersWhatEachProgramTakesWhereItTakesIt) {
    // "TODAY" stands for today's date.
    const Words files = {"alpha", "beta", "gamma.txt", "pic.svg"};
    const Words directories = {"alpha", "beta"};
    const Words none = {};
    const struct {
        const char* line;
        Words expected;  // sorted
    } cases[] = {
        // The panel: an option first, a directory after --check, nothing after that.
        {"vokrin --", {"--check", "--help", "--version"}},
        {"vokrin -", {"--check", "--help", "--version", "-h"}},
        {"vokrin ", {"--check", "--help", "--version", "-h"}},
        {"vokrin --check ", directories},
        {"vokrin --check b", {"beta"}},
        {"vokrin --check -", none},
        {"vokrin --check alpha ", none},
        {"vokrin --version ", none},

        // The plant tool: the commands, then each command's own arguments.
        {"vokrin-plant ",
         {"get", "help", "key", "reset", "serve", "set", "show", "simulate", "watch"}},
        {"vokrin-plant s", {"serve", "set", "show", "simulate"}},
        {"vokrin-plant --", {"--help", "--library", "--version"}},
        {"vokrin-plant -", {"--help", "--library", "--version", "-h"}},
        {"vokrin-plant get ", none},
        {"vokrin-plant set NAME ", none},
        {"vokrin-plant show ", none},
        {"vokrin-plant reset ", none},
        {"vokrin-plant key ", {"down", "up"}},
        {"vokrin-plant key u", {"up"}},
        {"vokrin-plant key down ", none},
        {"vokrin-plant key down 65 ", none},
        {"vokrin-plant watch ", {"--count", "--timeout"}},
        {"vokrin-plant watch --count ", none},
        {"vokrin-plant watch --count 5 ", {"--timeout"}},
        {"vokrin-plant watch --count 5 --timeout 2 ", none},
        {"vokrin-plant serve --", {"--modbus", "--timeout"}},
        {"vokrin-plant serve --modbus 502 --", {"--timeout"}},
        {"vokrin-plant serve --modbus ", none},
        {"vokrin-plant simulate ", directories},
        {"vokrin-plant simulate -", none},
        {"vokrin-plant simulate alpha ", {"--automatic", "--manual", "--modbus", "--timeout"}},
        {"vokrin-plant simulate alpha --manual ", none},
        {"vokrin-plant simulate alpha --manual 5 ", {"--automatic", "--modbus", "--timeout"}},
        {"vokrin-plant --library ", files},
        {"vokrin-plant --library g", {"gamma.txt"}},
        {"vokrin-plant --library gamma.txt ", {"get", "poll", "set"}},
        {"vokrin-plant --library gamma.txt poll A ", none},
        {"vokrin-plant --library gamma.txt poll A --", {"--count", "--period"}},
        {"vokrin-plant --library gamma.txt poll A --period ", none},
        {"vokrin-plant --library gamma.txt poll A --period 100 B --", {"--count"}},

        // The journal report: options until "--", a date or the SVG file as their values
        // (after a blank or "="), and journals.
        {"vokrin-journal --", {"--", "--csv", "--from", "--help", "--svg", "--to", "--version"}},
        {"vokrin-journal -",
         {"--", "--csv", "--from", "--help", "--svg", "--to", "--version", "-h"}},
        {"vokrin-journal --csv --", {"--", "--from", "--help", "--svg", "--to", "--version"}},
        {"vokrin-journal --to=2024-01-01 --",
         {"--", "--csv", "--from", "--help", "--svg", "--version"}},
        {"vokrin-journal ", files},
        {"vokrin-journal gamma.txt ", files},
        {"vokrin-journal --from ", {"TODAY"}},
        {"vokrin-journal --to=", {"TODAY"}},
        {"vokrin-journal --from 1999-", none},
        {"vokrin-journal --svg ", {"alpha", "beta", "pic.svg"}},
        {"vokrin-journal --svg=p", {"pic.svg"}},
        {"vokrin-journal --csv=", none},
        {"vokrin-journal -- --", none},
        {"vokrin-journal -- --from ", files},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        const std::string before = Today();
        const Words offered = Complete(c.line);
        const std::string after = Today();
        Words expected = c.expected;
        // Midnight may pass during the run: either day's date is right then.
        for (const std::string& today : {before, after}) {
            expected = c.expected;
            std::replace(expected.begin(), expected.end(), std::string("TODAY"), today);
            if (offered == expected) {
                break;
            }
        }
        EXPECT_EQ(offered, expected);
    }
}

// The commands of a usage line "usage: PROGRAM ALTERNATIVE | ALTERNATIVE ...": the first word
// of each alternative that is no option.
std::set<std::string> Commands(const std::string& help) {
    std::set<std::string> commands;
    std::string usage = help.substr(0, help.find('\n'));
    usage = usage.substr(usage.find(' ', usage.find(' ') + 1) + 1);  // after "usage: PROGRAM "
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t bar = usage.find(" | ", start);
        const std::string alternative = usage.substr(start, bar - start);
        const std::string first = alternative.substr(0, alternative.find(' '));
        if (!first.starts_with("-")) {
            commands.insert(first);
        }
        start = bar == std::string::npos ? usage.size() : bar + 3;
    }
    return commands;
}

TEST_P(Completion, OffersEveryOptionAndCommandThatHelpNames) {
    const struct {
        std::string program;
        bool commands;  // whether its usage line lists commands
        // The lines whose completions together must hold all of them: where the program takes
        // its options and commands.
        std::vector<std::string> lines;
    } cases[] = {
        {VokrinBinary(), false, {"vokrin -"}},
        {PlantToolBinary(),
         true,
         {"vokrin-plant ", "vokrin-plant -", "vokrin-plant watch ", "vokrin-plant serve ",
          "vokrin-plant simulate alpha ", "vokrin-plant --library gamma.txt ",
          "vokrin-plant --library gamma.txt poll A -"}},
        {paths::kJournalTool, false, {"vokrin-journal -"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const ProcessResult help = RunProcess({c.program, "--help"}, {}, std::chrono::seconds(20));
        ASSERT_EQ(help.exitCode, 0) << help.err;
        std::set<std::string> named = OptionsNamedIn(help.out);
        if (c.commands) {
            const std::set<std::string> commands = Commands(help.out);
            EXPECT_TRUE(commands.contains("simulate")) << help.out;  // the usage line is read
            named.insert(commands.begin(), commands.end());
        }
        ASSERT_FALSE(named.empty()) << help.out;
        std::set<std::string> offered;
        for (const std::string& line : c.lines) {
            for (const std::string& word : Complete(line)) {
                offered.insert(word);
            }
        }
        for (const std::string& word : named) {
            EXPECT_TRUE(offered.contains(word)) << word << " is named by --help but not offered";
        }
    }
}

}  // namespace
}  // namespace vokrin_test
