/*
 * Gives tests the platform-independent half of their tools: scoped resources that undo themselves,
 * child-process runs, whole-file access, segment checks and a reader of the command writes on a
 * plant bus. A test typically isolates itself with a bus named through the environment, which its
 * child processes inherit, then judges a program by the files it leaves and the writes it makes.
 * The command reader keeps its position and any half-read command between calls, so its results
 * accumulate. Setup that cannot go on throws, while most checks merely record a test failure and
 * continue.
 */
#include "test_support.h"

#include "test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/os/process.h"
#include "platform/plant/plant_bus.h"

namespace vokrin_test {

std::string VokrinBinary() {
    return paths::kVokrin;
}

std::string PlantToolBinary() {
    return paths::kPlantTool;
}

// Any character other than an ASCII letter or digit ends a word, and a digit counts as the start
// of one: "4x key-c" gives "4xKeyC". A description with no letter or digit gives an empty name.
std::string CaseName(std::string_view description) {
    std::string name;
    bool wordStart = true;
    for (const char c : description) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9')) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only directories behind; make them writable so they can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The walk descends into a directory only on the following increment, so access has to be
        // restored here first. A failure does not end the walk, because the increment overwrites
        // ec.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedEnvironment::ScopedEnvironment(std::string name) : name_(std::move(name)) {
    // The value is copied because a later change to the environment may invalidate getenv's
    // pointer. A variable set to an empty string still fills previous_, so it is restored as empty
    // and not removed.
    if (const char* value = std::getenv(name_.c_str())) {
        previous_ = value;
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        SetEnvironment(name_, *previous_);
    } else {
        UnsetEnvironment(name_);
    }
}

// variable_ records the old value before the body replaces it, and puts it back only after the
// destructor's body has removed the segment.
ScopedBus::ScopedBus() : variable_(platform::PlantBus::kNameVariable) {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, and the counter separates buses
    // within one: process 4242 gets vokrin-test-4242-0, then vokrin-test-4242-1.
    name_ = "vokrin-test-" + std::to_string(platform::CurrentProcessId()) + "-" +
            std::to_string(counter++);
    SetEnvironment(platform::PlantBus::kNameVariable, name_);
}

ScopedBus::~ScopedBus() {
    bool existed = false;
    std::string error;
    platform::PlantBus::Remove(name_, &existed, &error);
}

std::unique_ptr<platform::PlantBus> AttachBus(const std::string& name) {
    std::string error;
    auto bus = platform::PlantBus::Attach(name, &error);
    EXPECT_NE(bus, nullptr) << error;
    return bus;
}

// Gives "" when output was sent to a device, since ReadFile reads regular files only.
std::string ChildProcess::OutputSoFar() const {
    return ReadFile(outPath_);
}

BusHolder::BusHolder(const std::string& name) {
    std::string error;
    bus_ = platform::PlantBus::Attach(name, &error);
    if (!bus_) {
        throw std::runtime_error("cannot hold the plant bus: " + error);
    }
}

// Defined here, where PlantBus is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
BusHolder::~BusHolder() = default;

std::vector<std::string> ToolArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PlantToolBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult PlantTool(const std::vector<std::string>& args) {
    return RunProcess(ToolArgv(args), {}, std::chrono::seconds(60));
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                         std::chrono::milliseconds timeout) {
    ChildProcess child(argv, options);
    return child.Wait(timeout);
}

std::string ReadFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {};  // opening a FIFO would wait for a writer
    }
    // Binary mode keeps CR LF as written, which searches for "\r\n" in the result rely on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void ResizeSegment(const std::string& name, std::size_t size) {
    // ASSERT_TRUE returns from this function only, so the calling test goes on after the failure.
    ASSERT_TRUE(SegmentIsAFile()) << "a segment that is no file cannot be resized";
    std::error_code ec;
    std::filesystem::resize_file(SegmentPath(name), size, ec);
    EXPECT_FALSE(ec) << SegmentPath(name) << ": " << ec.message();
}

unsigned SegmentMode(const std::string& name) {
    // EXPECT, unlike in the setter, because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(SegmentIsAFile()) << "a segment that is no file has no mode bits";
    std::error_code ec;
    const auto status = std::filesystem::status(SegmentPath(name), ec);
    EXPECT_FALSE(ec) << SegmentPath(name) << ": " << ec.message();
    return static_cast<unsigned>(status.permissions()) & 07777u;
}

void SetSegmentMode(const std::string& name, unsigned mode) {
    ASSERT_TRUE(SegmentIsAFile()) << "a segment that is no file has no mode bits";
    std::error_code ec;
    std::filesystem::permissions(SegmentPath(name), static_cast<std::filesystem::perms>(mode), ec);
    EXPECT_FALSE(ec) << SegmentPath(name) << ": " << ec.message();
}

bool PanelBuilt(const std::string& plant) {
    // Including the line end keeps a value such as 20 from matching.
    return ReadFile(plant + "/status.ini").find("Status=2\r\n") != std::string::npos;
}

std::set<std::string> OptionsNamedIn(const std::string& text) {
    std::set<std::string> options;
    // A match stops at the first character outside a-z and "-", so "--name=VALUE" yields "--name",
    // and a bare "--" yields nothing.
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // Text after the last LF is kept as it stands, including a trailing CR. "a\r\n\r\nb"
            // gives "a", "" and "b".
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace vokrin_test

namespace vokrin_test {

// The time is left out, just as Command's equality ignores it.
std::ostream& operator<<(std::ostream& out, const Command& command) {
    return out << "(" << command.component << ", " << command.bin << ", " << command.silo << ")";
}

CommandWatch::CommandWatch(const std::string& busName) {
    std::string error;
    bus_ = platform::PlantBus::Attach(busName, &error);
    if (!bus_) {
        throw std::runtime_error("cannot attach the plant bus: " + error);
    }
    // Starting at the next sequence number leaves out writes made before construction.
    next_ = bus_->NextSequence();
}

CommandWatch::~CommandWatch() = default;

void CommandWatch::Resolve() {
    if (component_ == 0) {
        component_ = bus_->Find("M_Component");
        bin_ = bus_->Find("M_Bin");
        silo_ = bus_->Find("M_Silo");
    }
}

std::vector<Command> CommandWatch::Commands() {
    Resolve();
    platform::BusWrite write;
    for (;;) {
        const platform::RingRead read = bus_->ReadWrite(next_, &write);
        if (read == platform::RingRead::NotYet) {
            break;
        }
        EXPECT_EQ(read, platform::RingRead::Ok) << "write " << next_ << " lost to the ring";
        ++next_;
        // A lost write is reported and skipped, so reading resumes with the next one.
        if (read != platform::RingRead::Ok) {
            continue;
        }
        if (component_ == 0) {
            // The variables may have been created after the lookup at the top, so look again
            // before classifying this write.
            Resolve();
        }
        const std::int32_t id = write.identifier;
        const int expected = id == component_ ? 0 : id == bin_ ? 1 : id == silo_ ? 2 : -1;
        if (expected < 0) {
            continue;  // another variable
        }
        EXPECT_EQ(expected, filled_) << "a command write's three values came out of order";
        if (expected == 0) {
            // The command takes its time from the component write, the first of the three.
            partial_ = Command{write.value, 0, 0, write.timeUs};
        } else if (expected == 1) {
            partial_.bin = write.value;
        } else {
            partial_.silo = write.value;
            commands_.push_back(partial_);
        }
        // Writes 2, 1, 3 to the three variables move filled_ through 1, 2 and 0 and store (2, 1,
        // 3). After a value out of order, this follows the write just seen, so one missing bin
        // value does not make the next whole command fail too.
        filled_ = (expected + 1) % 3;
    }
    return commands_;
}

std::vector<Command> CommandWatch::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    // The result is ignored: on a timeout the caller gets fewer than count commands and must check
    // the size itself.
    WaitUntil([&] { return Commands().size() >= count; }, timeout);
    return Commands();
}

void CommandWatch::SetKey(int code, bool held) {
    bus_->SetKey(code, held);
}

void CommandWatch::SetVariable(const std::string& name, std::int32_t value) {
    const std::int32_t identifier = bus_->FindOrCreate(name);
    ASSERT_GT(identifier, 0) << name;
    EXPECT_EQ(bus_->Write(identifier, value), platform::BusStatus::Ok) << name << " = " << value;
}

}  // namespace vokrin_test
