/*
 * Runs the plant controller script as a child process and deals with it in two ways: values are
 * set and read over Modbus by running mbpoll once per call, while the lists of what the controller
 * did are parsed from its standard output. The constructor and Restart() share Start(), which
 * replaces process_, so the lists begin anew with the new run. port_ is nonzero only once the
 * child has announced its port, and Set() and Get() depend on it.
 */
#include "modbus_controller.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <utility>

namespace vokrin_test {
namespace {

const char* const kPython = "/usr/bin/python3";  // Debian's, which has pymodbus

// mbpoll's arguments for object `address` of `table` on the controller at `port`.
std::vector<std::string> ClientArgv(const std::string& table, int address, int port) {
    // Read-only tables are reached through the script's mirrors when written (see the script).
    const char* type = table == "coil"       ? "0"
                       : table == "discrete" ? "1"
                       : table == "input"    ? "3"
                                             : "4";
    // The callers append the server's address and, for a write, the value. "-0" makes mbpoll count
    // addresses from 0, as the script's tables and the tests do. A table name other than the three
    // tested above is taken as holding registers.
    return {"/usr/bin/mbpoll",
            "-m",
            "tcp",
            "-a",
            "1",
            "-0",
            "-o",
            "2",
            "-p",
            std::to_string(port),
            "-t",
            type,
            "-r",
            std::to_string(address)};
}

// Calls `parse` with the words after the first of each line of `output` whose first word is
// `first`; `parse` returns whether the line was whole, and only whole lines count.
template <typename T, typename Parse>
std::vector<T> LinesOf(const std::string& output, const std::string& first, Parse parse) {
    std::vector<T> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        T item;
        // Reading the first word here leaves the stream at the second, where `parse` takes over.
        // `item` is new for each line, so nothing of a rejected line carries over.
        if (words >> word && word == first && parse(words, item)) {
            found.push_back(item);
        }
    }
    return found;
}

std::vector<ControllerWrite> WritesOf(const std::string& output, const std::string& first) {
    // "write holding 0 5 812000" becomes table "holding", address 0, value 5, atUs 812000; the
    // "ignored" lines have the same form.
    return LinesOf<ControllerWrite>(output, first, [](std::istream& words, ControllerWrite& w) {
        return static_cast<bool>(words >> w.table >> w.address >> w.value >> w.atUs);
    });
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ControllerWrite& write) {
    return out << write.table << ":" << write.address << "=" << write.value;
}

std::ostream& operator<<(std::ostream& out, const CommandState& state) {
    return out << "(" << state.component << ", " << state.bin << ", " << state.silo << ")";
}

std::vector<std::string> WatchdogOptions(int counter, int periodMs) {
    return {"--watchdog", "holding:" + std::to_string(counter), "--period",
            std::to_string(periodMs)};
}

std::string ModbusControllerScript() {
    return paths::kModbusControllerScript;
}

ModbusController::ModbusController(int port, std::vector<std::string> options)
    : options_(std::move(options)) {
    // Start() reads options_, not the parameter, which has been moved from; Restart() can thus
    // give the script the same options again.
    Start(port);
}

void ModbusController::Restart() {
    // Kept in a local because port_ is cleared before the new start, so that Started() is false if
    // that start fails.
    const int port = port_;
    if (process_->Running()) {
        Resume();
        // The old process has to be gone before the new one can listen on the same port.
        Kill();
    }
    port_ = 0;
    Start(port);
}

void ModbusController::Start(int port) {
    std::vector<std::string> argv = {kPython, ModbusControllerScript(), "--port",
                                     std::to_string(port)};
    argv.insert(argv.end(), options_.begin(), options_.end());
    // The new child is started before the old ChildProcess object is destroyed, so a caller must
    // have ended the old one by now. Its captured output goes with it.
    process_ = std::make_unique<ChildProcess>(argv);
    int announced = 0;
    const bool up = WaitUntil(
        [&] {
            std::istringstream lines(process_->OutputSoFar());
            std::string word;
            while (lines >> word) {
                // When no number follows the word yet, the stream fails, the loop ends and the
                // next look starts again from the beginning of the output.
                if (word == "listening" && lines >> announced) {
                    return true;
                }
            }
            return !process_->Running();
        },
        std::chrono::seconds(20));
    // `up` with 0 announced means that the child ended before it listened; not `up` means that the
    // 20 s ran out. Either way port_ stays 0.
    if (!up || announced == 0) {
        ADD_FAILURE() << "the Modbus controller did not start: " << process_->OutputSoFar();
        return;
    }
    port_ = announced;
}

ModbusController::~ModbusController() {
    if (process_ && process_->Running()) {
        Resume();
        Kill();
    }
}

pid_t ModbusController::pid() const {
    return process_->pid();
}

void ModbusController::Kill() {
    process_->Kill(std::chrono::seconds(10));
}

void ModbusController::Suspend() {
    SuspendProcess(process_->pid());
}
void ModbusController::Resume() {
    ResumeProcess(process_->pid());
}

bool ClientWrite(int port, const std::string& table, int address, int value) {
    std::vector<std::string> argv = ClientArgv(table, address, port);
    argv.push_back("127.0.0.1");
    // A register is sent as its 16 bits: -5 becomes 65531, and -32768 becomes 32768.
    argv.push_back(std::to_string(value < 0 ? value + 65536 : value));
    return RunProcess(argv).exitCode == 0;
}

std::vector<int> ClientRead(int port, const std::string& table, int address, int count) {
    std::vector<std::string> argv = ClientArgv(table, address, port);
    // "-1" makes mbpoll poll once and exit; without it, it would go on polling and RunProcess()
    // would have no end to wait for.
    argv.insert(argv.end(), {"-c", std::to_string(count), "-1", "127.0.0.1"});
    const ProcessResult result = RunProcess(argv);
    std::vector<int> values;
    if (result.exitCode != 0) {
        return values;
    }
    // "[ADDRESS]: \tVALUE" per object, with " (SIGNED)" after a register of 32768 or more.
    for (int a = address; a < address + count; ++a) {
        // The brackets make the label exact, so that address 1 does not match the line of address
        // 10 or 21.
        const std::string label = "[" + std::to_string(a) + "]:";
        const std::size_t at = result.out.find(label);
        if (at == std::string::npos) {
            // One object without a line voids the whole answer, so the result holds either `count`
            // values or none.
            return {};
        }
        // Extraction stops after the digits, so "40000 (-25536)" gives 40000, the unsigned
        // reading.
        std::istringstream value(result.out.substr(at + label.size()));
        int v = -1;
        value >> v;
        values.push_back(v);
    }
    return values;
}

int FreeLoopbackPort() {
    // Binding to port 0 lets the system choose; the socket is closed when the script ends, which
    // leaves the port to the caller's server.
    const ProcessResult r =
        RunProcess({kPython, "-c",
                    "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
                    "print(s.getsockname()[1])"});
    return r.exitCode == 0 ? std::atoi(r.out.c_str()) : 0;
}

bool ModbusController::Set(const std::string& table, int address, int value) const {
    // The protocol has no write to discrete inputs or input registers, so these go to the script's
    // mirrors 10000 higher: discrete 3 is written as coil 10003, input 5 as holding register
    // 10005.
    const bool mirrored = table == "discrete" || table == "input";
    return ClientWrite(port_, mirrored ? (table == "discrete" ? "coil" : "holding") : table,
                       mirrored ? 10000 + address : address, value);
}

int ModbusController::Get(const std::string& table, int address) const {
    const std::vector<int> values = ClientRead(port_, table, address);
    return values.empty() ? -1 : values.front();
}

std::vector<ControllerWrite> ModbusController::Writes() const {
    return WritesOf(process_->OutputSoFar(), "write");
}

std::vector<ControllerWrite> ModbusController::IgnoredWrites() const {
    return WritesOf(process_->OutputSoFar(), "ignored");
}

std::vector<WatchdogEvent> ModbusController::WatchdogEvents() const {
    return LinesOf<WatchdogEvent>(process_->OutputSoFar(), "watchdog",
                                  [](std::istream& words, WatchdogEvent& e) {
                                      return static_cast<bool>(words >> e.kind >> e.atUs);
                                  });
}

std::vector<CommandState> ModbusController::CommandStates() const {
    return LinesOf<CommandState>(
        process_->OutputSoFar(), "state", [](std::istream& words, CommandState& c) {
            // The time comes first in a "state" line, unlike in a "write" line, where it is last.
            return static_cast<bool>(words >> c.atUs >> c.component >> c.bin >> c.silo);
        });
}

std::vector<ControllerWrite> ModbusController::HoldingWrites(int address) const {
    std::vector<ControllerWrite> writes = Writes();
    std::erase_if(writes, [address](const ControllerWrite& w) {
        return w.table != "holding" || w.address != address;
    });
    return writes;
}

std::int64_t ModbusController::NoCommandSince(std::int64_t fromUs) const {
    // Equality ignores atUs, so this matches a state of three zeros from any moment.
    const CommandState none{0, 0, 0, 0};
    const std::vector<CommandState> states = CommandStates();
    if (states.empty() || !(states.back() == none)) {
        return 0;
    }
    std::size_t first = states.size() - 1;
    // Walks back over the closing run of zero states to its first. With a command at 100 and zeros
    // at 200 and 300, the run starts at 200: fromUs 150 gives 200, and fromUs 250 gives 250.
    while (first > 0 && states[first - 1] == none) {
        --first;
    }
    return std::max(states[first].atUs, fromUs);
}

}  // namespace vokrin_test
