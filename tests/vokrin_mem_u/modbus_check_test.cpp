// Which plant libraries a configuration check takes for the Modbus link and checks the settings
// file of: one named as the link, and one of any name with a settings file beside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vokrin_mem_u/modbus_check.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

using vokrin_test::TempDir;

// A finding as one line: its severity, section, key and text.
std::vector<std::string> Lines(const std::vector<Finding>& findings) {
    std::vector<std::string> lines;
    for (const Finding& f : findings) {
        lines.push_back(std::string(f.severity == Finding::Severity::Fault ? "FAULT" : "other") +
                        " [" + f.section + "] " + f.key + ": " + f.text);
    }
    return lines;
}

TEST(ModbusCheck, ChecksTheSettingsOfTheLinkByNameAndOfAnyLibraryBesideThem) {
    const std::string bad = "[Modbus]\r\nHost=192.0.2.7\r\nHeartbeat=holding:100\r\nTimeout=10\r\n";
    const std::string timeout =
        "FAULT [Modbus] Timeout: \"10\" is not a whole number from 20 to 5000 ms";
    const struct {
        const char* what;
        const char* library;
        bool settings;  // the settings file exists, holding `bad`
        std::vector<std::string> lines;
    } cases[] = {
        {"the link by its name", "libvokrin-modbus.so", true, {timeout}},
        {"a renamed copy beside the settings", "station-link.so", true, {timeout}},
        {"the link without its settings",
         "libvokrin-modbus.so",
         false,
         {"FAULT [] : the file does not exist"}},
        {"another library without settings", "station-link.so", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string settings = dir / "modbus.ini";
        const vokrin_test::ScopedEnvironment named("VOKRIN_MODBUS_INI");
        vokrin_test::SetEnvironment("VOKRIN_MODBUS_INI", settings);
        if (c.settings) {
            vokrin_test::WriteFile(settings, bad);
        }
        Decisions decisions(Decisions::Mode::Check);
        CheckModbusSettings(decisions, dir / c.library);
        EXPECT_EQ(Lines(decisions.Findings()), c.lines);
        for (const Finding& f : decisions.Findings()) {
            EXPECT_EQ(f.file, ExpandPath(settings));
        }
    }
}

}  // namespace
}  // namespace vokrin_mem_u
