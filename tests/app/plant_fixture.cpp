/*
 * Lays out a small plant directory on disk, runs the real program in it once from start to end,
 * and hands back what it wrote in a form tests can compare. The settings of vokrin.ini live in a
 * list in memory, and each change to it writes the file anew, so changes belong before the start.
 * A run ends through a quit file, and the log, journal and status are read only after that.
 */
#include "plant_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace vokrin_test {

// The paths in this list name files written below, so a path and its file change together. The
// parameters file is the exception: it goes under root_ and has no entry here.
PlantFixture::PlantFixture()
    : ini_{{"StatusFilePath", "status.ini"},
           {"BaseFilePath", "base.ini"},
           {"SettingsFilePath", "settings.ini"},
           {"LanguageDir", "lang"},
           {"EnableReasonDialog", "0"}} {
    WriteIni();
    WriteFile(*this / "data/vokrin.cfg",
              "[Picture]\r\nName=plant.bmp\r\nWidth=630\r\nHeight=449\r\n");
    WriteFile(*this / "base.ini", "[BinaryInput_Signals]\r\nPC_Status=12\r\n");
    WriteFile(*this / "settings.ini", "[AnalogInput_Coefficients]\r\n");
    WriteFile(*this / "lang/language.ini", "[General]\r\nCurrentLanguage=cz\r\n");
    // The escapes are raw single bytes that do not form valid UTF-8. The second ends at the t only
    // because t is no hex digit.
    WriteFile(*this / "lang/cz/vokrin.cz", "[Dictionary]\r\nSiloOpen=Otev\xf8\xedt silo\r\n");
    WriteFile(root_ / "set/parameters/parameters.ini", "[AGG_Scale1]\r\nRange=2000\r\n");
}

// An existing key keeps its place and a new one goes last, so no key appears twice. Keys are
// compared exactly, case included.
void PlantFixture::SetIni(const std::string& key, const std::string& value) {
    for (auto& [k, v] : ini_) {
        if (k == key) {
            v = value;
            WriteIni();
            return;
        }
    }
    ini_.emplace_back(key, value);
    WriteIni();
}

void PlantFixture::RemoveIni(const std::string& key) {
    std::erase_if(ini_, [&](const auto& entry) { return entry.first == key; });
    WriteIni();
}

void PlantFixture::WriteIni() const {
    std::string text = "[General]\r\n";
    for (const auto& [k, v] : ini_) {
        text += k + "=" + v + "\r\n";
    }
    WriteFile(*this / "vokrin.ini", text);
}

PlantFixture::Run PlantFixture::Start() const {
    Run run;
    const std::string logPath = *this / "data/vokrin.log";
    {
        ChildProcess child({VokrinBinary()}, {plant(), {}});
        // Start-up is over when its last line is there, or the program has ended by itself.
        WaitUntil(
            [&] {
                // The second condition spares a program that fails early the full 20 seconds.
                return ReadFile(logPath).find("initialization done ") != std::string::npos ||
                       !child.Running();
            },
            std::chrono::seconds(20));
        if (child.Running()) {
            WriteFile(*this / "quit", "");
        }
        run.process = child.Wait(std::chrono::seconds(20));
    }

    // A line "12  08:15:30.250 - ready" gives the count 12 and the text "ready".
    const std::regex prefix(R"((\d+)  \d\d:\d\d:\d\d\.\d{3} - (.*))");
    for (const auto& line : SplitLines(ReadFile(logPath))) {
        std::smatch m;
        if (std::regex_match(line, m, prefix)) {
            run.logCounts.push_back(std::stoi(m[1]));
            run.log.push_back(m[2]);
        } else {
            // The -1 keeps both lists the same length, so an index means the same line in each.
            run.logCounts.push_back(-1);
            run.log.push_back("<malformed> " + line);
        }
    }

    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The varying time becomes a fixed T: {"t": 1797429159, "type": "hide"} is kept as {"t": T,
    // "type": "hide"}.
    const std::regex stamp(R"(^\{"t": (\d+), )");
    for (const auto& line : SplitLines(ReadFile(*this / "vokrin_events.jsons"))) {
        std::smatch m;
        if (std::regex_search(line, m, stamp)) {
            // The two waits above take up to 40 seconds together, which the tolerance of 60
            // covers. A fatal ASSERT would not compile in a function that returns a value.
            EXPECT_LE(std::llabs(std::stoll(m[1]) - now), 60) << line;
            run.journal.push_back("{\"t\": T, " + m.suffix().str());
        } else {
            run.journal.push_back("<malformed> " + line);
        }
    }
    run.status = ReadFile(*this / "status.ini");
    return run;
}

}  // namespace vokrin_test
