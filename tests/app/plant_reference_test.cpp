// The plant directory's reference, vokrin(5), against what the program reads: every INI key that
// the panel, `vokrin --check` and the Modbus link's settings reader look up or write on a plant
// with every control kind must have its entry in the page, and every entry must be read or
// written by something.
//
// The keys are recorded in-process by the INI reader's key observer while the panel starts,
// runs its workers and shuts down on the built-in plant bus, and while the check (which builds
// the panel by its construction and reads modbus.ini with the link's own settings reader) runs
// on the same plant with the Modbus link as its plant library. The page's entries are its
// ".TP" tags "[SECTION] KEY" under the ".SS" heading of their file; an italic part of a tag is a
// placeholder for any non-empty text (a cell "x-y", a component's name).

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ini/ini_file.h"
#include "plant_fixture.h"
#include "platform/gui/application.h"
#include "test_paths.h"
#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/panel_check.h"

namespace vokrin_test {
namespace {

namespace fs = std::filesystem;

// One key looked up: the page's name of its file, its section and key as the code spells them.
using Read = std::tuple<std::string, std::string, std::string>;

std::string Shown(const Read& read) {
    return std::get<0>(read) + ": [" + std::get<1>(read) + "] " + std::get<2>(read);
}

// The files of the plant under test, by the heading of their part of the page.
struct PageFile {
    const char* heading;
    const char* path;  // relative to the plant directory
};
constexpr PageFile kFiles[] = {
    {"vokrin.ini", "vokrin.ini"},
    {"data/vokrin.cfg", "data/vokrin.cfg"},
    {"data/position.ini", "data/position.ini"},
    {"The base file", "base.ini"},
    {"The settings file", "settings.ini"},
    {"The status file", "status.ini"},
    {"The language selector file", "lang/language.ini"},
    {"The language file", "lang/cz/vokrin.cz"},
    {"The parameters file", "../set/parameters/parameters.ini"},
    {"modbus.ini", "modbus.ini"},
};

// Records every key looked up or written (section listings are left out: they name no key) under
// the page heading of its file; a read of a file the page does not know is kept under its path, so
// that it shows up as missing.
class KeyRecorder {
public:
    explicit KeyRecorder(const fs::path& plant) {
        for (const PageFile& file : kFiles) {
            headings_[fs::weakly_canonical(plant / file.path)] = file.heading;
        }
        vokrin_ini::SetKeyObserver([this](const std::string& path, std::string_view section,
                                          std::string_view key, vokrin_ini::KeyUse use) {
            if (use == vokrin_ini::KeyUse::Listing) {
                return;
            }
            std::error_code ec;
            const fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
            const auto heading = headings_.find(canonical);
            const std::lock_guard<std::mutex> guard(lock_);
            reads_.emplace(heading == headings_.end() ? canonical.string() : heading->second,
                           std::string(section), std::string(key));
        });
    }
    ~KeyRecorder() { vokrin_ini::SetKeyObserver({}); }
    KeyRecorder(const KeyRecorder&) = delete;
    KeyRecorder& operator=(const KeyRecorder&) = delete;

    std::set<Read> Reads() const {
        const std::lock_guard<std::mutex> guard(lock_);
        return reads_;
    }
    bool HasReadFrom(const std::string& heading) const {
        const std::lock_guard<std::mutex> guard(lock_);
        for (const Read& read : reads_) {
            if (std::get<0>(read) == heading) {
                return true;
            }
        }
        return false;
    }

private:
    std::map<fs::path, std::string> headings_;
    mutable std::mutex lock_;
    std::set<Read> reads_;
};

// One ".TP" entry of the page: its file, and its tag as a pattern over "[SECTION] KEY".
struct Entry {
    std::string heading;
    std::string tag;  // as shown, placeholders in angle brackets
    std::regex pattern;
};

std::string Unescaped(std::string text) {
    static const std::pair<const char*, const char*> kEscapes[] = {
        {"\\-", "-"}, {"\\&", ""}, {"\\|", ""}, {"\\(lq", "\""}, {"\\(rq", "\""}};
    for (const auto& [escape, plain] : kEscapes) {
        for (std::size_t at = text.find(escape); at != std::string::npos;
             at = text.find(escape, at)) {
            text.replace(at, std::string(escape).size(), plain);
            at += std::string(plain).size();
        }
    }
    return text;
}

// The arguments of a macro line: blank-separated, double quotes group.
std::vector<std::string> Arguments(const std::string& line) {
    std::vector<std::string> arguments;
    std::size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        std::string argument;
        if (line[at] == '"') {
            const std::size_t end = line.find('"', at + 1);
            argument = line.substr(at + 1, end == std::string::npos ? end : end - at - 1);
            at = end == std::string::npos ? end : end + 1;
        } else {
            const std::size_t end = line.find(' ', at);
            argument = line.substr(at, end == std::string::npos ? end : end - at);
            at = end;
        }
        arguments.push_back(Unescaped(argument));
    }
    return arguments;
}

std::string RegexLiteral(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The entries of the page: ".B" and ".BI" tags directly after ".TP" that read "[SECTION] KEY".
std::vector<Entry> PageEntries(const std::string& page) {
    std::vector<Entry> entries;
    std::string heading;
    bool tagNext = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SS ", 0) == 0) {
            const std::vector<std::string> words = Arguments(line);
            heading.clear();
            for (const std::string& word : words) {
                heading += (heading.empty() ? "" : " ") + word;
            }
            continue;
        }
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (!tagNext) {
            continue;
        }
        tagNext = false;
        const bool bold = line.rfind(".B ", 0) == 0;
        if (!bold && line.rfind(".BI ", 0) != 0) {
            continue;
        }
        std::string tag;
        std::string pattern;
        const std::vector<std::string> parts = Arguments(line);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (bold || i % 2 == 0) {
                tag += parts[i] + (bold && i + 1 < parts.size() ? " " : "");
                pattern += RegexLiteral(parts[i]) + (bold && i + 1 < parts.size() ? " " : "");
            } else {
                tag += "<" + parts[i] + ">";
                pattern += ".+";
            }
        }
        if (tag.size() > 3 && tag.front() == '[' && tag.find("] ") != std::string::npos) {
            // INI names are compared as the reader compares them: in any ASCII case.
            entries.push_back({heading, tag, std::regex(pattern, std::regex::icase)});
        }
    }
    return entries;
}

bool Matches(const Entry& entry, const Read& read) {
    return entry.heading == std::get<0>(read) &&
           std::regex_match("[" + std::get<1>(read) + "] " + std::get<2>(read), entry.pattern);
}

// The demo plant with every control kind, a settings file, parameters and the Modbus link's
// settings with every key set, so that each of them is read.
class ReferencePlant {
public:
    ReferencePlant() {
        fs::copy(paths::kDemoDirectory, dir_.path(), fs::copy_options::recursive);
        WriteFile(*this / "modbus.ini",
                  "[Modbus]\r\nHost=127.0.0.1\r\nPort=1502\r\nUnit=1\r\nTimeout=200\r\n"
                  "ScanPeriod=50\r\nHeartbeat=holding:100\r\nHeartbeatPeriod=100\r\n"
                  "[Map]\r\nG_Operation=holding:4\r\n");
        // The LED that inverts its signal and a position file: keys the demo leaves at their
        // defaults are read all the same, but a written value shows it is the one read.
        WriteFile(*this / "data/position.ini", "[Position]\r\nLeft=120\r\nTop=80\r\n");
    }
    std::string plant() const { return dir_ / "plant"; }
    std::string operator/(const std::string& relative) const { return plant() + "/" + relative; }

    void SetGeneral(const std::string& key, const std::string& value) const {
        vokrin_ini::IniFile ini(*this / "vokrin.ini");
        ini.WriteString("General", key, value);
        ASSERT_TRUE(ini.UpdateFile());
    }

private:
    TempDir dir_;
};

// Enters a directory for the object's lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& directory) { fs::current_path(directory); }
    ~WorkingDirectory() {
        std::error_code ec;
        fs::current_path(home_, ec);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path home_ = fs::current_path();
};

// The panel as the program runs it, on the test's own plant bus, until its focus supervisor
// has read the window's position; then its whole shutdown.
void RunPanel(const ReferencePlant& plant, const KeyRecorder& recorder) {
    const ScopedBus bus;
    const WorkingDirectory inPlant(plant.plant());
    const TempDir runtime;  // the widget set's, removed afterwards
    const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR");
    SetEnvironment("XDG_RUNTIME_DIR", runtime.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    int argc = 1;
    char name[] = "vokrin";
    char* argv[] = {name, nullptr};
    platform::Application application(argc, argv, [](const std::string& why) {
        std::fprintf(stderr, "no widget set: %s\n", why.c_str());
        std::_Exit(1);
    });
    vokrin_mem_u::Decisions decisions(vokrin_mem_u::Decisions::Mode::Run);
    vokrin_mem_u::Initialization(decisions);
    ASSERT_FALSE(vokrin_mem_u::ErrorInitialization) << ReadFile(plant / "data/vokrin.log");
    auto form = std::make_unique<vokrin_u::TForm1>(application, decisions);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.HasReadFrom("data/position.ini"); }, 10000))
        << "the focus supervisor never read the window's position";
    form.reset();
    vokrin_u::ReleaseBitmapCatalogue();
    vokrin_mem_u::Finalization();
}

TEST(PlantReference, NamesEveryKeyThatIsReadAndNoOther) {
    const std::string page = ReadFile(std::string(paths::kSourceDirectory) + "/man/vokrin.5");
    const std::vector<Entry> entries = PageEntries(page);
    ASSERT_GT(entries.size(), 20U) << "the page's entries could not be found";

    const ReferencePlant plant;
    KeyRecorder recorder(plant.plant());
    ASSERT_NO_FATAL_FAILURE(RunPanel(plant, recorder));
    plant.SetGeneral("PlantLibrary", paths::kModbusLibrary);
    std::ostringstream out;
    std::ostringstream err;
    {
        const WorkingDirectory here(fs::current_path());  // the check enters the plant
        EXPECT_EQ(vokrin_u::CheckPlantDirectory(plant.plant(), "vokrin", out, err), 0)
            << out.str() << err.str();
    }
    const std::set<Read> reads = recorder.Reads();

    std::string unlisted;
    for (const Read& read : reads) {
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const Entry& entry) { return Matches(entry, read); })) {
            unlisted += "  " + Shown(read) + "\n";
        }
    }
    EXPECT_EQ(unlisted, "") << "read, but vokrin(5) has no entry for it";

    std::string unread;
    for (const Entry& entry : entries) {
        if (std::none_of(reads.begin(), reads.end(),
                         [&](const Read& read) { return Matches(entry, read); })) {
            unread += "  " + entry.heading + ": " + entry.tag + "\n";
        }
    }
    EXPECT_EQ(unread, "") << "vokrin(5) names it, but nothing reads or writes it";
}

}  // namespace
}  // namespace vokrin_test
