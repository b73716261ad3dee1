#include "vokrin_u/panel_check.h"

#include <QFile>
#include <QRect>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gui/application.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/image_led.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/select_keys.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/thread_measure.h"
#include "vokrin_u/universal_button.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {
namespace {

using Severity = vokrin_mem_u::Finding::Severity;

// A control of the built panel as the check sees it: where the layout file describes it and
// what it covers.
struct Placed {
    std::string section;  // "X-Y", "LEDn", "MEASUREn"
    std::string what;     // "SiloOpen", "LED", ...
    QRect area;
};

// A control answering key chords: the component key held with any one of `seconds`.
struct ChordUser {
    std::string section;
    std::string what;
    int componentKey = 0;
    std::vector<int> seconds;
    std::string component;  // the cell's "Component"
    // Where the layout file gives the component key: the cell's "KeyComponent", or for a
    // universal button its component's entry in the section "KeyComponent".
    std::string keySection;
    std::string keyName;
};

std::string KeyName(int code) {
    switch (code) {
        case LEFTARROWKEY:
            return "left arrow";
        case UPARROWKEY:
            return "up arrow";
        case RIGHTARROWKEY:
            return "right arrow";
        case DOWNARROWKEY:
            return "down arrow";
        case 106:
            return "keypad *";
        case 107:
            return "keypad +";
        case 108:
            return "keypad separator";
        case BACKSLASHKEY:
            return "backslash";
        default:
            break;
    }
    if (code >= 96 && code <= 105) {
        return "keypad " + std::to_string(code - 96);
    }
    if (code > 32 && code < 127) {
        return std::string(1, static_cast<char>(code));
    }
    return "key " + std::to_string(code);
}

std::string AreaText(const QRect& area) {
    return std::to_string(area.left()) + "," + std::to_string(area.top()) + " (" +
           std::to_string(area.width()) + " x " + std::to_string(area.height()) + ")";
}

// A silo-open, bin-open or flush button, whose component key is its cell's own "KeyComponent".
ChordUser SelectChords(const std::string& cell, const char* what, const TSpeedButtonSelect& button,
                       std::vector<int> seconds) {
    return {cell, what,          button.Key1, std::move(seconds), button.ComponentName,
            cell, "KeyComponent"};
}

// Every control the construction kept, with its chords.
void Collect(const vokrin_ini::IniFile& layout, std::vector<Placed>* placed,
             std::vector<ChordUser>* chords) {
    for (std::size_t x = 0; x <= MAXX; ++x) {
        for (std::size_t y = 0; y <= MAXY; ++y) {
            const std::string cell =
                CellSection(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
            if (const auto* button = Switch[x][y]) {
                placed->push_back({cell, "Switch", button->geometry()});
            }
            if (const auto* button = SiloOpenButton[x][y]) {
                placed->push_back({cell, "SiloOpen", button->geometry()});
                ChordUser user = SelectChords(cell, "SiloOpen", *button, {});
                const std::int32_t positions =
                    std::clamp(button->LinkedSwitch()->Pole(), 0, TSpeedButtonSwitch::kMaxPole);
                for (std::int32_t p = 1; p <= positions; ++p) {
                    user.seconds.push_back(TThreadTestSiloKeys::Key2(p));
                    if (TThreadTestSiloKeys::Key3(p) != 0) {
                        user.seconds.push_back(TThreadTestSiloKeys::Key3(p));
                    }
                }
                chords->push_back(std::move(user));
            }
            if (const auto* button = BinOpenButton[x][y]) {
                placed->push_back({cell, "BinOpen", button->geometry()});
                chords->push_back(SelectChords(cell, "BinOpen", *button, {DOWNARROWKEY}));
            }
            if (const auto* button = BinFlushButton[x][y]) {
                placed->push_back({cell, "Flush", button->geometry()});
                chords->push_back(SelectChords(cell, "Flush", *button, {BACKSLASHKEY}));
            }
            if (const auto* button = UniversalButton[x][y]) {
                placed->push_back({cell, "universal button", button->geometry()});
                // Its component key is its component's entry in the section "KeyComponent".
                const std::string component = layout.ReadString(cell, "Component", "");
                chords->push_back({cell,
                                   "universal button",
                                   button->Key1,
                                   {button->Key2},
                                   component,
                                   "KeyComponent",
                                   component});
            }
        }
    }
    // The PC-status buttons carry their cell as their object name: no grid holds them all.
    for (const auto* button : Form1->findChildren<platform::SpeedButton*>()) {
        const std::string name = button->objectName().toStdString();
        if (name.starts_with(kPcStatusName)) {
            placed->push_back({name.substr(kPcStatusName.size()), "PC_Status", button->geometry()});
        }
    }
    for (std::size_t i = 1; i < ImageLed.size(); ++i) {
        if (const auto* led = ImageLed[i]) {
            placed->push_back({"LED" + std::to_string(i), "LED", led->geometry()});
        }
    }
    for (std::size_t i = 1; i < ThreadMeasure.size(); ++i) {
        if (const auto* measure = static_cast<const TThreadMeasure*>(ThreadMeasure[i])) {
            if (measure->Panel != nullptr) {
                placed->push_back(
                    {"MEASURE" + std::to_string(i), "read-out", measure->Panel->geometry()});
            }
        }
    }
}

void ReportChords(vokrin_mem_u::Decisions& decisions, const std::vector<ChordUser>& chords) {
    for (std::size_t b = 0; b < chords.size(); ++b) {
        for (std::size_t a = 0; a < b; ++a) {
            if (chords[a].componentKey == 0 || chords[a].componentKey != chords[b].componentKey) {
                continue;
            }
            const auto shared =
                std::find_first_of(chords[b].seconds.begin(), chords[b].seconds.end(),
                                   chords[a].seconds.begin(), chords[a].seconds.end());
            if (shared == chords[b].seconds.end()) {
                continue;
            }
            decisions.Report(vokrin_mem_u::CFGFileName, chords[b].section, "KeyComponent",
                             "the key chord " + KeyName(chords[b].componentKey) + " + " +
                                 KeyName(*shared) + " of this " + chords[b].what +
                                 " is also that of the " + chords[a].what + " in [" +
                                 chords[a].section + "]: one chord, two commands",
                             Severity::Warning);
        }
    }
}

// The components of the layout's "KeyComponent" section that no control of the panel belongs to:
// their key works no chord.
void ReportUnusedKeys(vokrin_mem_u::Decisions& decisions, const vokrin_ini::IniFile& layout,
                      const std::vector<ChordUser>& chords) {
    for (const std::string& component : layout.KeyNames("KeyComponent")) {
        const std::string key = layout.ReadString("KeyComponent", component, "");
        if (key.empty()) {
            continue;
        }
        const int code = static_cast<unsigned char>(key.front());
        const bool used =
            std::any_of(chords.begin(), chords.end(), [&component](const ChordUser& u) {
                return vokrin_ini::SameName(u.component, component);
            });
        if (!used) {
            decisions.Report(vokrin_mem_u::CFGFileName, "KeyComponent", component,
                             "no control of the panel belongs to " +
                                 vokrin_mem_u::ShownName(component) + ": its key " + KeyName(code) +
                                 " works no chord",
                             Severity::Warning);
        }
    }
}

// Component keys that are also the second key of some control's chord: holding such a key
// completes that chord (a keypad digit of a silo, an arrow, the backslash, a function key), so
// that one chord fires this component's command too, or the key alone fires one. Said once where
// the layout file gives the key.
void ReportKeysThatAreSecondKeys(vokrin_mem_u::Decisions& decisions,
                                 const vokrin_ini::IniFile& layout,
                                 const std::vector<ChordUser>& chords) {
    std::vector<const ChordUser*> reported;
    for (const ChordUser& user : chords) {
        if (user.componentKey == 0 ||
            std::any_of(reported.begin(), reported.end(), [&user](const ChordUser* done) {
                return vokrin_ini::SameName(done->keySection, user.keySection) &&
                       vokrin_ini::SameName(done->keyName, user.keyName);
            })) {
            continue;
        }
        // The controls whose chords the key completes, by kind in the order met.
        std::vector<std::pair<std::string, std::string>> completed;  // what, "[a], [b]"
        for (const ChordUser& other : chords) {
            if (std::find(other.seconds.begin(), other.seconds.end(), user.componentKey) ==
                other.seconds.end()) {
                continue;
            }
            const auto kind =
                std::find_if(completed.begin(), completed.end(),
                             [&other](const auto& entry) { return entry.first == other.what; });
            if (kind == completed.end()) {
                completed.emplace_back(other.what, "[" + other.section + "]");
            } else {
                kind->second += ", [" + other.section + "]";
            }
        }
        if (completed.empty()) {
            continue;
        }
        std::string controls;
        for (std::size_t i = 0; i < completed.size(); ++i) {
            controls += std::string(i == 0                      ? ""
                                    : i + 1 == completed.size() ? " and "
                                                                : ", ") +
                        "the " + completed[i].first + " in " + completed[i].second;
        }
        decisions.Report(vokrin_mem_u::CFGFileName, user.keySection, user.keyName,
                         "the component key " +
                             layout.ReadString(user.keySection, user.keyName, "") + " (" +
                             std::to_string(user.componentKey) + ") is the " +
                             KeyName(user.componentKey) + " key, a second key of the chords of " +
                             controls + ": one chord can fire two commands, or the key alone one",
                         Severity::Warning);
        reported.push_back(&user);
    }
}

// Digits as a number; anything above `cap` is `cap` + 1.
std::int64_t Count(const std::string& digits, std::int64_t cap) {
    std::int64_t value = 0;
    for (const char d : digits) {
        value = std::min(value * 10 + (d - '0'), cap + 1);
    }
    return value;
}

// The silo outputs of the base file that no position of their component's switch reaches: the
// operator can never choose that silo for that bin. Said for the components that have a switch
// on the panel; a component without one has its own finding.
void ReportUnreachedSilos(vokrin_mem_u::Decisions& decisions, const vokrin_ini::IniFile& layout) {
    const vokrin_ini::IniFile base(vokrin_mem_u::BaseFileName);
    for (const std::string& key : base.KeyNames(names::BINARY_OUTPUTS)) {
        const std::optional<names::SiloOutputParts> output = names::ParseSiloOutputKey(key);
        if (!output ||
            base.ReadInteger(names::BINARY_OUTPUTS, key, names::NO_SIGNAL) == names::NO_SIGNAL) {
            continue;  // not a silo output, or absent as the switch reads it
        }
        const TSpeedButtonSwitch* selector = ComponetSwitch[output->component];
        if (selector == nullptr) {
            continue;
        }
        const std::string name = layout.ReadString(selector->IniSection, "Component", "");
        const std::int64_t silo = Count(output->silo, TSpeedButtonSwitch::kMaxPositions);
        const std::int64_t bin = Count(output->bin, 255);
        const std::string binSection = names::BinSection(name, bin);
        const std::int32_t bins = std::min(base.ReadInteger(name, names::BINS_KEY, 0), 255);
        const std::int32_t silos = base.ReadInteger(binSection, names::SILOS_KEY, 0);
        std::string why;
        if (silo == 0 || bin == 0) {
            why = "the switch counts silos and bins from 1";
        } else if (output->silo.front() == '0' || output->bin.front() == '0') {
            why = "the switch reads silo " + std::to_string(silo) + " of bin " +
                  std::to_string(bin) + " as " +
                  names::SiloOutputKey(ShortComp[output->component], silo, bin);
        } else if (bin > bins) {
            why = "the switch reads bins 1 to " + std::to_string(bins) + " ([" +
                  vokrin_mem_u::ShownName(name) + "] Bins)";
        } else if (silo > silos || silo > TSpeedButtonSwitch::kMaxPositions) {
            why = "the switch reads silos 1 to " + std::to_string(silos) + " of bin " +
                  std::to_string(bin) + " ([" + binSection + "] Silos)";
        } else if (const std::int32_t taken = selector->SelectBin[static_cast<std::size_t>(silo)];
                   taken != bin) {
            why = "position " + std::to_string(silo) + " takes bin " + std::to_string(taken) +
                  ", the highest bin silo " + std::to_string(silo) + " feeds";
        } else {
            continue;
        }
        decisions.Report(vokrin_mem_u::BaseFileName, names::BINARY_OUTPUTS, key,
                         "no position of the " + vokrin_mem_u::ShownName(name) + " switch in [" +
                             selector->IniSection + "] reaches it: " + why,
                         Severity::Warning);
    }
}

void ReportPlacement(vokrin_mem_u::Decisions& decisions, const std::vector<Placed>& placed) {
    // The picture is what the window shows of the plant: its client area, and of that only
    // what the picture covers when it could be read.
    QRect picture(0, 0, Form1->width(), Form1->height());
    const QImage& image = Form1->Image1->Picture();
    if (!image.isNull()) {
        picture &= QRect(QPoint(0, 0), image.size());
    }
    for (std::size_t b = 0; b < placed.size(); ++b) {
        if (!picture.contains(placed[b].area)) {
            decisions.Report(vokrin_mem_u::CFGFileName, placed[b].section, "",
                             placed[b].what + " at " + AreaText(placed[b].area) +
                                 " is not wholly on the picture (" +
                                 std::to_string(picture.width()) + " x " +
                                 std::to_string(picture.height()) + ")",
                             Severity::Warning);
        }
        for (std::size_t a = 0; a < b; ++a) {
            if (placed[a].area.intersects(placed[b].area)) {
                decisions.Report(vokrin_mem_u::CFGFileName, placed[b].section, "",
                                 placed[b].what + " at " + AreaText(placed[b].area) +
                                     " lies on the " + placed[a].what + " in [" +
                                     placed[a].section + "] at " + AreaText(placed[a].area),
                                 Severity::Warning);
            }
        }
    }
}

}  // namespace

void ReportBuiltPanel(vokrin_mem_u::Decisions& decisions) {
    const vokrin_ini::IniFile layout(vokrin_mem_u::CFGFileName);
    std::vector<Placed> placed;
    std::vector<ChordUser> chords;
    Collect(layout, &placed, &chords);
    ReportChords(decisions, chords);
    ReportKeysThatAreSecondKeys(decisions, layout, chords);
    ReportUnusedKeys(decisions, layout, chords);
    ReportUnreachedSilos(decisions, layout);
    ReportPlacement(decisions, placed);
}

int CheckPlantDirectory(const std::string& directory, const char* programName, std::ostream& out,
                        std::ostream& err) {
    std::error_code ec;
    std::filesystem::current_path(directory, ec);
    if (ec) {
        err << programName << ": ERROR: cannot check <" << directory << ">: " << ec.message()
            << "\n";
        return 2;
    }
    const std::string absolute = std::filesystem::current_path(ec).string();

    vokrin_mem_u::Decisions decisions(vokrin_mem_u::Decisions::Mode::Check);
    vokrin_mem_u::Initialization(decisions);
    if (!vokrin_mem_u::ErrorInitialization) {
        platform::Application::ChooseOffscreen();
        // The widget set looks into its runtime directory as it starts, and creates one
        // ($TMPDIR/runtime-<user>) when XDG_RUNTIME_DIR names none it accepts. A check leaves
        // nothing behind: the widget set gets a private directory, removed after it has ended.
        QTemporaryDir runtime;
        if (runtime.isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        }
        int argc = 1;
        char* argv[] = {const_cast<char*>(programName), nullptr};
        platform::Application application(
            argc, argv, [programName, &runtime](const std::string& why) {
                (void)std::fprintf(stderr, "%s: ERROR: %s\n", programName, why.c_str());
                runtime.remove();
                std::_Exit(EXIT_FAILURE);
            });
        {
            const auto form = std::make_unique<TForm1>(application, decisions);  // builds the panel
            ReportBuiltPanel(decisions);
        }
        ReleaseBitmapCatalogue();
    } else {
        decisions.Report("", "", "",
                         "the panel would stop at start-up: nothing of its layout is built");
    }
    const std::vector<vokrin_mem_u::Finding> findings = decisions.Findings();
    out << vokrin_mem_u::CheckReport(findings, absolute);
    return vokrin_mem_u::CheckExitStatus(findings);
}

}  // namespace vokrin_u
