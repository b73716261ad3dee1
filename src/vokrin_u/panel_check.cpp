#include "vokrin_u/panel_check.h"

#include <QRect>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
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
};

// Names in the INI files compare without regard to ASCII case.
bool SameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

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

std::string CellName(std::size_t x, std::size_t y) {
    return std::to_string(x) + "-" + std::to_string(y);
}

std::string AreaText(const QRect& area) {
    return std::to_string(area.left()) + "," + std::to_string(area.top()) + " (" +
           std::to_string(area.width()) + " x " + std::to_string(area.height()) + ")";
}

// Every control the construction kept, with its chords.
void Collect(const vokrin_ini::IniFile& layout, std::vector<Placed>* placed,
             std::vector<ChordUser>* chords) {
    for (std::size_t x = 0; x <= MAXX; ++x) {
        for (std::size_t y = 0; y <= MAXY; ++y) {
            const std::string cell = CellName(x, y);
            if (const auto* button = Switch[x][y]) {
                placed->push_back({cell, "Switch", button->geometry()});
            }
            if (const auto* button = SiloOpenButton[x][y]) {
                placed->push_back({cell, "SiloOpen", button->geometry()});
                ChordUser user{cell, "SiloOpen", button->Key1, {}, button->ComponentName};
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
                chords->push_back(
                    {cell, "BinOpen", button->Key1, {DOWNARROWKEY}, button->ComponentName});
            }
            if (const auto* button = BinFlushButton[x][y]) {
                placed->push_back({cell, "Flush", button->geometry()});
                chords->push_back(
                    {cell, "Flush", button->Key1, {BACKSLASHKEY}, button->ComponentName});
            }
            if (const auto* button = UniversalButton[x][y]) {
                placed->push_back({cell, "universal button", button->geometry()});
                chords->push_back({cell,
                                   "universal button",
                                   button->Key1,
                                   {button->Key2},
                                   layout.ReadString(cell, "Component", "")});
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

void ReportChords(const std::vector<ChordUser>& chords) {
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
            vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, chords[b].section, "KeyComponent",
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
void ReportUnusedKeys(const vokrin_ini::IniFile& layout, const std::vector<ChordUser>& chords) {
    for (const std::string& component : layout.KeyNames("KeyComponent")) {
        const std::string key = layout.ReadString("KeyComponent", component, "");
        if (key.empty()) {
            continue;
        }
        const int code = static_cast<unsigned char>(key.front());
        const bool used = std::any_of(
            chords.begin(), chords.end(),
            [&component](const ChordUser& u) { return SameName(u.component, component); });
        if (!used) {
            vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, "KeyComponent", component,
                                 "no control of the panel belongs to " + component + ": its key " +
                                     KeyName(code) + " works no chord",
                                 Severity::Warning);
        }
    }
}

void ReportPlacement(const std::vector<Placed>& placed) {
    // The picture is what the window shows of the plant: its client area, and of that only
    // what the picture covers when it could be read.
    QRect picture(0, 0, Form1->width(), Form1->height());
    const QImage& image = Form1->Image1->Picture();
    if (!image.isNull()) {
        picture &= QRect(QPoint(0, 0), image.size());
    }
    for (std::size_t b = 0; b < placed.size(); ++b) {
        if (!picture.contains(placed[b].area)) {
            vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, placed[b].section, "",
                                 placed[b].what + " at " + AreaText(placed[b].area) +
                                     " is not wholly on the picture (" +
                                     std::to_string(picture.width()) + " x " +
                                     std::to_string(picture.height()) + ")",
                                 Severity::Warning);
        }
        for (std::size_t a = 0; a < b; ++a) {
            if (placed[a].area.intersects(placed[b].area)) {
                vokrin_mem_u::Report(vokrin_mem_u::CFGFileName, placed[b].section, "",
                                     placed[b].what + " at " + AreaText(placed[b].area) +
                                         " lies on the " + placed[a].what + " in [" +
                                         placed[a].section + "] at " + AreaText(placed[a].area),
                                     Severity::Warning);
            }
        }
    }
}

}  // namespace

void ReportBuiltPanel() {
    const vokrin_ini::IniFile layout(vokrin_mem_u::CFGFileName);
    std::vector<Placed> placed;
    std::vector<ChordUser> chords;
    Collect(layout, &placed, &chords);
    ReportChords(chords);
    ReportUnusedKeys(layout, chords);
    ReportPlacement(placed);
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

    vokrin_mem_u::BeginCheck();
    vokrin_mem_u::Initialization();
    if (!vokrin_mem_u::ErrorInitialization) {
        platform::Application::ChooseOffscreen();
        int argc = 1;
        char* argv[] = {const_cast<char*>(programName), nullptr};
        platform::Application application(argc, argv, [programName](const std::string& why) {
            (void)std::fprintf(stderr, "%s: ERROR: %s\n", programName, why.c_str());
            std::_Exit(EXIT_FAILURE);
        });
        {
            const auto form = std::make_unique<TForm1>(application);  // builds the panel
            ReportBuiltPanel();
        }
        ReleaseBitmapCatalogue();
    } else {
        vokrin_mem_u::Report("", "", "",
                             "the panel would stop at start-up: nothing of its layout is built");
    }
    const vokrin_mem_u::CheckResult result = vokrin_mem_u::EndCheck();
    out << vokrin_mem_u::CheckReport(result.findings, absolute);
    return vokrin_mem_u::CheckExitStatus(result.findings);
}

}  // namespace vokrin_u
