/*
 * Runs the fault proxy script as a child process, steering it through a rules file and learning
 * what it did from its standard output. The constructor waits for the "listening" line and takes
 * the port from it, and Arm() swaps the rules file and waits for a "rules" line with a higher load
 * number. Faults(), Requests() and Connections() keep nothing between calls: they parse the whole
 * output captured so far again, so their results grow as the proxy reports more.
 */
#include "fault_proxy.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <utility>

namespace vokrin_test {
namespace {

const char* const kPython = "/usr/bin/python3";  // Debian's, as the controller's

// The whole lines of `output` whose first word is `first`, without that word (a line still
// being written is left for the next look).
std::vector<std::string> LinesAfter(const std::string& output, const std::string& first) {
    std::vector<std::string> found;
    // Without any newline rfind() gives npos, and npos + 1 wraps to 0, so nothing is read. "open
    // 1\nfau" is cut to "open 1\n".
    std::istringstream lines(output.substr(0, output.rfind('\n') + 1));
    std::string line;
    while (std::getline(lines, line)) {
        // The space after the word makes it match as a whole: "rules" does not take a line that
        // begins with "rulesets", nor one that has no further words.
        if (line.rfind(first + " ", 0) == 0) {
            found.push_back(line.substr(first.size() + 1));
        }
    }
    return found;
}

// "C Q FC ADDR VALUE US" into `request`; whether the words were all there.
bool ReadRequest(std::istream& words, ProxyRequest& request) {
    // The first word that is missing or not a number fails the stream and stops the rest, so
    // `request` may be left partly filled; the callers drop it then.
    return static_cast<bool>(words >> request.connection >> request.seq >> request.fc >>
                             request.address >> request.value >> request.atUs);
}

// The highest load number among the "rules GEN ..." lines of `output`, 0 before the first.
int LastGeneration(const std::string& output) {
    int last = 0;
    for (const std::string& line : LinesAfter(output, "rules")) {
        // atoi() stops at the first character that is no digit, so "3 2" (load 3, two rules)
        // counts as 3.
        last = std::max(last, std::atoi(line.c_str()));
    }
    return last;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ProxyFault& fault) {
    // atUs is left out, as operator== ignores it: a reset of request 4 on connection 1 reads
    // "reset on 1/4 fc 6 0=5".
    return out << fault.kind << " on " << fault.connection << "/" << fault.seq << " fc " << fault.fc
               << " " << fault.address << "=" << fault.value;
}

std::string FaultProxyScript() {
    return paths::kFaultProxyScript;
}

FaultProxy::FaultProxy(int upstreamPort, std::vector<std::string> options) {
    std::vector<std::string> argv = {kPython,      FaultProxyScript(),
                                     "--upstream", std::to_string(upstreamPort),
                                     "--rules",    dir_ / "rules"};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(argv);
    int announced = 0;
    // The wait also ends when the child has exited, so that a failed start shows at once instead
    // of after 20 s. `announced` is then still 0, which the check below tells from a success.
    const bool up = WaitUntil(
        [&] {
            const std::vector<std::string> lines = LinesAfter(process_->OutputSoFar(), "listening");
            if (!lines.empty()) {
                announced = std::atoi(lines.front().c_str());
                return true;
            }
            return !process_->Running();
        },
        std::chrono::seconds(20));
    if (!up || announced == 0) {
        ADD_FAILURE() << "the fault proxy did not start: " << process_->OutputSoFar();
        // port_ stays 0, which is what Started() tests; process_ is kept, so Output() still works.
        return;
    }
    port_ = announced;
}

FaultProxy::~FaultProxy() {
    if (process_ && process_->Running()) {
        Kill();
    }
}

bool FaultProxy::Arm(const std::vector<std::string>& rules) {
    int count = 0;
    std::string text;
    for (const std::string& rule : rules) {
        text += rule + "\n";
        const auto first = rule.find_first_not_of(" \t");
        // Adds 1 for a rule and 0 for a blank line or a comment: {"# note", "", "
        // write:holding:0=5 reset-after"} counts 1. The npos test must come first, as it guards
        // the index.
        count += first != std::string::npos && rule[first] != '#';
    }
    // Must be read before the rename: a quick load would otherwise be counted as an old one, and
    // the wait below would find no higher number.
    const int before = LastGeneration(process_->OutputSoFar());
    // A whole file under the name at once: the proxy never reads one half written.
    WriteFile(dir_ / "rules.new", text);
    // Both names lie in dir_, hence on one file system, which rename() needs to replace the old
    // file in one step.
    std::filesystem::rename(dir_ / "rules.new", dir_ / "rules");
    std::string loaded;
    WaitUntil(
        [&] {
            for (const std::string& line : LinesAfter(process_->OutputSoFar(), "rules")) {
                if (std::atoi(line.c_str()) > before) {
                    loaded = line;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(5));
    std::istringstream words(loaded);
    int generation = 0;
    int armed = -1;
    // With two rules and `before` at 2, "rules 3 2" passes, while "rules 3 1" fails, as does a
    // line whose second word is no number.
    if (loaded.empty() || !(words >> generation >> armed) || armed != count) {
        ADD_FAILURE() << "the fault proxy did not arm " << count
                      << " rule(s): " << (loaded.empty() ? "no load within 5 s" : "rules " + loaded)
                      << "\n"
                      << text;
        return false;
    }
    return true;
}

std::vector<ProxyFault> FaultProxy::Faults() const {
    std::vector<ProxyFault> faults;
    for (const std::string& line : LinesAfter(process_->OutputSoFar(), "fault")) {
        std::istringstream words(line);
        ProxyFault fault;
        // The action is a single word, and ReadRequest() fills the ProxyRequest part of the fault:
        // "reset 1 4 6 0 5 900" is a reset on connection 1, request 4, function code 6, address 0,
        // value 5, at 900 us.
        if (words >> fault.kind && ReadRequest(words, fault)) {
            faults.push_back(fault);
        }
    }
    return faults;
}

std::vector<ProxyRequest> FaultProxy::Requests() const {
    std::vector<ProxyRequest> requests;
    for (const std::string& line : LinesAfter(process_->OutputSoFar(), "request")) {
        std::istringstream words(line);
        ProxyRequest request;
        if (ReadRequest(words, request)) {
            requests.push_back(request);
        }
    }
    return requests;
}

int FaultProxy::Connections() const {
    return static_cast<int>(LinesAfter(process_->OutputSoFar(), "open").size());
}

std::string FaultProxy::Output() const {
    return process_->OutputSoFar();
}

void FaultProxy::Kill() {
    process_->Kill(std::chrono::seconds(10));
}

}  // namespace vokrin_test
