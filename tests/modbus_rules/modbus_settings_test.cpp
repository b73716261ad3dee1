/*
 * Checks how modbus.ini becomes a ModbusSettings and how names become controller addresses. The
 * settings tests pass a path to ReadSettings and look at the values, the findings and Usable.
 * Problems in the file are collected as findings: a fault makes the settings unusable, and a
 * finding without one is a warning that leaves them usable. AddressOf takes an address from the
 * Map section first and otherwise falls back on the default numbering that DefaultAddress gives.
 * NextHeartbeat steps the heartbeat counter and needs no file.
 */
#include "modbus_rules/modbus_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace modbus_rules {
namespace {

using vokrin_test::TempDir;
using vokrin_test::WriteFile;

TEST(ModbusAddress, NamesWithoutAMapKeyFollowTheBaseFilesNumbering) {
    // The prefix picks the table and the digits after it are the address: DI_ is a discrete input,
    // DO_ a coil, AI_ an input register. Padding has no effect, so AI_07 is 7 and DI_1234 is 1234.
    // The four M_ and G_ names have the fixed holding registers 0 to 3. Case matters here, and a
    // text that does not fit completely has no address.
    const struct {
        const char* name;
        std::optional<ModbusAddress> address;
    } cases[] = {
        {"DI_005", ModbusAddress{ModbusTable::DiscreteInput, 5}},
        {"DI_1234", ModbusAddress{ModbusTable::DiscreteInput, 1234}},
        {"DO_000", ModbusAddress{ModbusTable::Coil, 0}},
        {"AI_07", ModbusAddress{ModbusTable::InputRegister, 7}},
        {"AI_65535", ModbusAddress{ModbusTable::InputRegister, 65535}},
        {"M_Component", ModbusAddress{ModbusTable::HoldingRegister, 0}},
        {"M_Bin", ModbusAddress{ModbusTable::HoldingRegister, 1}},
        {"M_Silo", ModbusAddress{ModbusTable::HoldingRegister, 2}},
        {"G_Operation", ModbusAddress{ModbusTable::HoldingRegister, 3}},
        {"AI_65536", std::nullopt},  // beyond the protocol's addresses
        {"DI_-005", std::nullopt},
        {"DI_", std::nullopt},
        {"DI_5x", std::nullopt},
        {"di_005", std::nullopt},
        {"g_operation", std::nullopt},
        {"Mixer", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultAddress(c.name), c.address);
    }
}

TEST(ModbusSettings, ReadsTheFileAndAMapKeyWinsOverTheDefault) {
    TempDir dir;
    // Several values sit on the edge of what is accepted: ScanPeriod 5 and HeartbeatPeriod 20 are
    // the lowest, Timeout 5000 and Unit 255 the highest. The spaces around Host and around the
    // parts of the Map value are dropped, and "Input : 00012" is read without regard to case or
    // leading zeros as input register 12.
    WriteFile(dir / "modbus.ini",
              "[Modbus]\nHost = plc.example \nPort=1502\nUnit=255\nScanPeriod=5\nTimeout=5000\n"
              "Heartbeat=holding:2\nHeartbeatPeriod=20\n"
              "[Map]\nM_Silo=holding:40\nai_03 = Input : 00012\nDO_001=coil:1\n");
    const ModbusSettings s = ReadSettings(dir / "modbus.ini");
    EXPECT_TRUE(s.Usable());
    EXPECT_TRUE(s.findings.empty());
    EXPECT_EQ(s.host, "plc.example");
    EXPECT_EQ(s.port, 1502);
    EXPECT_EQ(s.unit, 255);
    EXPECT_EQ(s.scanPeriodMs, 5);
    EXPECT_EQ(s.timeoutMs, 5000);
    // M_Silo's default register is free once the Map moves it.
    EXPECT_EQ(s.heartbeat, (ModbusAddress{ModbusTable::HoldingRegister, 2}));
    EXPECT_EQ(s.heartbeatPeriodMs, 20);
    EXPECT_EQ(s.AddressOf("M_Silo"), (ModbusAddress{ModbusTable::HoldingRegister, 40}));
    // The file spells the key ai_03, so the Map lookup ignores case, unlike DefaultAddress.
    // Without the Map entry AI_03 would be input register 3.
    EXPECT_EQ(s.AddressOf("AI_03"), (ModbusAddress{ModbusTable::InputRegister, 12}));
    // M_Bin has no Map key and keeps its default register 1.
    EXPECT_EQ(s.AddressOf("M_Bin"), (ModbusAddress{ModbusTable::HoldingRegister, 1}));

    WriteFile(dir / "modbus.ini", "[Modbus]\nHost=10.0.0.1\n");
    const ModbusSettings defaults = ReadSettings(dir / "modbus.ini");
    EXPECT_TRUE(defaults.Usable());
    EXPECT_EQ(defaults.port, 502);
    EXPECT_EQ(defaults.unit, 1);
    EXPECT_EQ(defaults.scanPeriodMs, 20);
    EXPECT_EQ(defaults.timeoutMs, 300);
    // A missing Heartbeat leaves no address but is just a warning, which is why these settings are
    // usable.
    EXPECT_EQ(defaults.heartbeat, std::nullopt);

    // Registers that a Map moved a memory variable away from are free for other names.
    WriteFile(dir / "modbus.ini",
              "[Modbus]\nHost=x\nHeartbeat=holding:9\n[Map]\nM_Silo=holding:40\nMixer=holding:2\n");
    // M_Silo now lives at 40, so Mixer can take its default register 2 without a clash finding;
    // the Heartbeat at 9 keeps the missing-heartbeat warning away.
    EXPECT_TRUE(ReadSettings(dir / "modbus.ini").findings.empty());
    EXPECT_EQ(defaults.heartbeatPeriodMs, 100);
}

TEST(ModbusSettings, EveryBadLineIsAFindingThatNamesItsKey) {
    const struct {
        const char* what;
        const char* text;
        // True when the finding must make Usable false, as with Port=0; false for a warning, as
        // when A and B both map to coil:3.
        bool fault;
        const char* finding;  // FindingText after the path
    } cases[] = {
        {"no Host", "[Modbus]\nPort=502\n", true,
         "[Modbus] Host: missing or empty; it names the controller"},
        {"an empty Host", "[Modbus]\nHost=\n", true,
         "[Modbus] Host: missing or empty; it names the controller"},
        {"no section", "Host=x\n", true,
         "[Modbus] the section is missing; it names the controller"},
        {"Port 0", "[Modbus]\nHost=x\nPort=0\n", true,
         "[Modbus] Port: \"0\" is not a whole number from 1 to 65535"},
        {"Port beyond 16 bits", "[Modbus]\nHost=x\nPort=65536\n", true,
         "[Modbus] Port: \"65536\" is not a whole number from 1 to 65535"},
        {"Unit 256", "[Modbus]\nHost=x\nUnit=256\n", true,
         "[Modbus] Unit: \"256\" is not a whole number from 0 to 255"},
        {"a reserved Unit", "[Modbus]\nHost=x\nUnit=248\n", true,
         "[Modbus] Unit: 248 is reserved by the protocol; a unit is 0 to 247, or 255"},
        {"the last reserved Unit", "[Modbus]\nHost=x\nUnit=254\n", true,
         "[Modbus] Unit: 254 is reserved by the protocol; a unit is 0 to 247, or 255"},
        {"ScanPeriod below 5", "[Modbus]\nHost=x\nScanPeriod=4\n", true,
         "[Modbus] ScanPeriod: \"4\" is not a whole number from 5 to 1000 ms"},
        {"Timeout above 5000", "[Modbus]\nHost=x\nTimeout=5001\n", true,
         "[Modbus] Timeout: \"5001\" is not a whole number from 20 to 5000 ms"},
        {"a number beyond 64 bits", "[Modbus]\nHost=x\nTimeout=99999999999999999999\n", true,
         "[Modbus] Timeout: \"99999999999999999999\" is not a whole number from 20 to 5000 ms"},
        {"a unit after the number", "[Modbus]\nHost=x\nTimeout=300ms\n", true,
         "[Modbus] Timeout: \"300ms\" is not a whole number from 20 to 5000 ms"},
        {"an empty value", "[Modbus]\nHost=x\nScanPeriod=\n", true,
         "[Modbus] ScanPeriod: \"\" is not a whole number from 5 to 1000 ms"},
        {"a map value without a table", "[Modbus]\nHost=x\n[Map]\nM_Bin=40\n", true,
         "[Map] M_Bin: \"40\": not TABLE:ADDRESS (TABLE one of coil, discrete, input, holding)"},
        {"an unknown table", "[Modbus]\nHost=x\n[Map]\nM_Bin=register:40\n", true,
         "[Map] M_Bin: \"register:40\": unknown table \"register\" (one of coil, discrete, "
         "input, holding)"},
        {"an address beyond 65535", "[Modbus]\nHost=x\n[Map]\nM_Bin=holding:65536\n", true,
         "[Map] M_Bin: \"holding:65536\": the address is not a decimal number from 0 to 65535"},
        {"a negative address", "[Modbus]\nHost=x\n[Map]\nM_Bin=holding:-1\n", true,
         "[Map] M_Bin: \"holding:-1\": the address is not a decimal number from 0 to 65535"},
        {"two names on one address", "[Modbus]\nHost=x\n[Map]\nA=coil:3\nB=coil:3\n", false,
         "[Map] B: coil:3 is also A's address"},
        {"a name on a memory variable's default register",
         "[Modbus]\nHost=x\n[Map]\nM_Silo=holding:3\n", false,
         "[Map] M_Silo: holding:3 is also G_Operation's address (its default)"},
        {"a command variable in a coil", "[Modbus]\nHost=x\n[Map]\nM_Component=coil:7\n", true,
         "[Map] M_Component: coil:7: the panel writes its commands (0 to 255) into M_Component; "
         "only a holding register holds them"},
        {"a command variable in an input register", "[Modbus]\nHost=x\n[Map]\nm_silo=input:7\n",
         true,
         "[Map] m_silo: input:7: the panel writes its commands (0 to 255) into m_silo; only a "
         "holding register holds them"},
        {"G_Operation in a discrete input", "[Modbus]\nHost=x\n[Map]\nG_Operation=discrete:7\n",
         true,
         "[Map] G_Operation: discrete:7: manual operation is a value above 1 in G_Operation; "
         "only a register (input or holding) holds it"},
        {"a misspelt key", "[Modbus]\nHost=x\nTimout=100\n", false,
         "[Modbus] Timout: not a key of the link (Host, Port, Unit, ScanPeriod, Timeout, "
         "Heartbeat, HeartbeatPeriod)"},
        {"no Heartbeat", "[Modbus]\nHost=x\n", false,
         "[Modbus] Heartbeat: missing: a panel that is killed, frozen or cut off can leave a "
         "command standing in the controller; name a holding register the controller's watchdog "
         "watches"},
        {"a Heartbeat that does not parse", "[Modbus]\nHost=x\nHeartbeat=holding\n", true,
         "[Modbus] Heartbeat: \"holding\": not TABLE:ADDRESS (TABLE one of coil, discrete, "
         "input, holding)"},
        {"a Heartbeat in a coil", "[Modbus]\nHost=x\nHeartbeat=coil:100\n", true,
         "[Modbus] Heartbeat: \"coil:100\": the heartbeat is written to a holding register"},
        {"a Heartbeat on a memory variable's default register",
         "[Modbus]\nHost=x\nHeartbeat=holding:3\n", true,
         "[Modbus] Heartbeat: holding:3 is also G_Operation's address: the counter would "
         "overwrite it"},
        {"a Heartbeat on a mapped variable",
         "[Modbus]\nHost=x\nHeartbeat=holding:40\n[Map]\nM_Silo=holding:40\n", true,
         "[Modbus] Heartbeat: holding:40 is also M_Silo's address: the counter would overwrite "
         "it"},
        {"HeartbeatPeriod below 20", "[Modbus]\nHost=x\nHeartbeat=holding:9\nHeartbeatPeriod=19\n",
         true, "[Modbus] HeartbeatPeriod: \"19\" is not a whole number from 20 to 1000 ms"},
        {"HeartbeatPeriod above 1000",
         "[Modbus]\nHost=x\nHeartbeat=holding:9\nHeartbeatPeriod=1001\n", true,
         "[Modbus] HeartbeatPeriod: \"1001\" is not a whole number from 20 to 1000 ms"},
    };
    TempDir dir;
    const std::string path = dir / "modbus.ini";
    // The same file is overwritten for each case, and each text is built to give a single finding
    // once the heartbeat warning is set aside, so its wording can be compared in full.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.text);
        ModbusSettings s = ReadSettings(path);
        // The warning about a missing heartbeat comes with every case that names none.
        if (std::string_view(c.what) != "no Heartbeat") {
            // The test on the reason keeps other Heartbeat findings: Heartbeat=holding gives a
            // finding with the same key, but its reason begins with the quoted value, so it stays
            // in the list.
            std::erase_if(s.findings, [](const auto& f) {
                return f.key == "Heartbeat" && f.reason.starts_with("missing");
            });
        }
        // ASSERT ends the test here when the count is wrong, since the lines below index the first
        // finding.
        ASSERT_EQ(s.findings.size(), 1u);
        EXPECT_EQ(s.findings[0].fault, c.fault);
        EXPECT_EQ(FindingText(path, s.findings[0]), "modbus.ini <" + path + ">: " + c.finding);
        // With a single finding left, the settings are usable exactly when that finding is not a
        // fault.
        EXPECT_EQ(s.Usable(), !c.fault);
    }
}

// Each of the command's three variables, in each table: a holding register holds a command, a
// bit or an input table would take every command of that variable as 1, or refuse it.
TEST(ModbusSettings, EveryCommandVariableOutsideAHoldingRegisterIsAFault) {
    TempDir dir;
    const std::string path = dir / "modbus.ini";
    for (const std::string name : {"M_Component", "M_Bin", "M_Silo"}) {
        // Twelve pairs are tried, each at address 40, away from the fixed registers 0 to 3, so the
        // table alone decides the result.
        for (const std::string table : {"coil", "discrete", "input", "holding"}) {
            SCOPED_TRACE(name + "=" + table + ":40");
            // The Heartbeat is named so that its warning does not appear, and it sits at 100 so
            // that it cannot clash with holding:40.
            WriteFile(path, "[Modbus]\nHost=x\nHeartbeat=holding:100\n[Map]\n" + name + "=" +
                                table + ":40\n");
            const ModbusSettings s = ReadSettings(path);
            // A holding register is the accepted choice, and it must not leave even a warning.
            if (table == "holding") {
                EXPECT_TRUE(s.findings.empty());
                continue;
            }
            ASSERT_EQ(s.findings.size(), 1u);
            EXPECT_TRUE(s.findings[0].fault);
            EXPECT_EQ(s.findings[0].key, name);
            EXPECT_EQ(s.findings[0].reason,
                      table + ":40: the panel writes its commands (0 to 255) into " + name +
                          "; only a holding register holds them");
            EXPECT_FALSE(s.Usable());
        }
    }
}

TEST(ModbusSettings, TheHeartbeatCountsFromOneAndNeverWritesZero) {
    // The counter is a 16-bit value: adding 1 to 65535 gives 0, which is skipped, so the sequence
    // goes 65534, 65535, 1. A count of 0 serves as the start and gives 1.
    const struct {
        std::uint16_t count;
        std::uint16_t next;
    } cases[] = {{0, 1}, {1, 2}, {65534, 65535}, {65535, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(NextHeartbeat(c.count), c.next) << c.count;
    }
}

TEST(ModbusSettings, AMappingThatDoesNotParseIsNeverTheDefaultAddress) {
    TempDir dir;
    // The table word holdin is misspelt. The faulty line must still count as a mapping for M_Silo,
    // because dropping it would make AddressOf fall back on the default holding:2.
    WriteFile(dir / "modbus.ini", "[Modbus]\nHost=x\n[Map]\nM_Silo=holdin:12\n");
    const ModbusSettings s = ReadSettings(dir / "modbus.ini");
    EXPECT_FALSE(s.Usable());
    EXPECT_EQ(s.AddressOf("M_Silo"), std::nullopt);  // not holding:2, someone else's register
}

TEST(ModbusSettings, AFileThatCannotBeReadIsAFault) {
    TempDir dir;
    // The one finding is about the file itself; none about a missing Host or Heartbeat joins it,
    // although neither value could be read.
    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing", dir / "none.ini", "the file does not exist"},
        {"a directory", dir.path(), "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModbusSettings s = ReadSettings(c.path);
        ASSERT_EQ(s.findings.size(), 1u);
        EXPECT_TRUE(s.findings[0].fault);
        EXPECT_EQ(s.findings[0].reason, c.reason);
    }
}

}  // namespace
}  // namespace modbus_rules
