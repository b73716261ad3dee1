#pragma once

// The panel's construction from the layout file: the background picture and the window size,
// the bitmap catalogue, then the scans of the layout file in their fixed order (switches,
// silo-open, bin-open and bin-flush buttons, PC-status buttons, universal buttons, LEDs,
// read-outs), each logging its header and cells. Runs once, in the GUI thread, inside the main
// form's creation. Throws ConstructionError when the picture or a bitmap cannot be loaded; what
// was built before stays. Every decision it makes about the layout goes to the Decisions object
// it is handed (vokrin_mem_u/decisions.h), which outlives it: logged during a run, a finding
// during a check. A check builds on past a picture that cannot be read, so that one run finds
// every fault.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "ini/ini_file.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_mem_u {
class Decisions;
}

namespace vokrin_u {

class TForm1;
class TInitReasons;
class TThreadMeasure;

void BuildPanel(TForm1& form, vokrin_mem_u::Decisions& decisions);

// One construction of the panel: the open layout and language files and the cells taken so far,
// shared by its scans. Every scan keeps its cell's values in locals of its own.
class TPanelConstruction {
public:
    TPanelConstruction(TForm1& form, vokrin_mem_u::Decisions& decisions)
        : form_(form), decisions_(decisions) {}

    void Run();

private:
    // A universal button's component, from its component's entries in "NumComponent", "NumBin"
    // and "KeyComponent".
    struct TComponentDef {
        std::string ComponentName;
        std::uint8_t Component_Num = 0;
        std::uint8_t Bin_Num = 0;
        std::string Key;
        std::int16_t ComponentKey = 0;
    };

    // Reads the component definition of the universal cell `IniSection`, logging each value.
    // What is missing stays empty or 0, so that a cell without a complete definition can never
    // take over an earlier cell's component. Each error it logs it also hands back in `reasons`.
    TComponentDef ReadDef(const std::string& IniSection, TInitReasons& reasons) const;

    void LoadPicture(const std::string& PictureFileName);
    // Creates a control of type `Control` into `grid` for every cell of type `type` and runs
    // its Init with the open layout and language files.
    template <typename Control>
    void ScanCells(const char* header, const char* type, Grid<Control>& grid);
    void ScanPcStatus();
    void ScanOther();
    void ScanLeds();
    void ScanMeasures();
    // What a configuration check hears of the construction, and the run does not log.
    // ReportCell: the control `control` of the cell `IniSection`, created or discarded, with what
    // its Init handed back; for a universal button, `component` is the component definition its
    // reasons concern.
    void ReportCell(const std::string& IniSection, const std::string& control,
                    const TInitReasons& reasons, bool created,
                    const TComponentDef* component = nullptr);
    // The picture's own size against the window's, once it is loaded.
    void ReportPictureSize(const std::string& PictureFileName, int width, int height);
    void ReportReadOut(const std::string& IniSection, const TThreadMeasure& measure,
                       const std::string& Signal, std::int32_t Digits);
    void ReportUnknownTypes();

    TForm1& form_;
    vokrin_mem_u::Decisions& decisions_;
    std::unique_ptr<vokrin_ini::IniFile> CFGFile;
    std::unique_ptr<vokrin_ini::IniFile> LanguageFile;
    std::set<std::string> takenCells_;  // "X-Y" of every cell some scan took
};

}  // namespace vokrin_u
