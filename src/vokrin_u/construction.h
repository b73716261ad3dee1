#pragma once

// The panel's construction from the layout file: the background picture and the window size,
// the bitmap catalogue, then the scans of the layout file in their fixed order (switches,
// silo-open, bin-open and bin-flush buttons, PC-status buttons, universal buttons, LEDs,
// read-outs), each logging its header and cells. Runs once, in the GUI thread, inside the main
// form's creation. Throws ConstructionError when the picture or a bitmap cannot be loaded; what
// was built before stays.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "ini/ini_file.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {

class TForm1;
class TInitReasons;
class TThreadMeasure;

void BuildPanel(TForm1& form);

// The working values of one construction, shared by its scans.
class TPanelConstruction {
public:
    explicit TPanelConstruction(TForm1& form) : form_(form) {}

    void Run();

    // Reads the component definition of the current universal cell (`IniSection`) into
    // ComponentName, Component_Num, Bin_Num, Key and ComponentKey, logging each value. Every
    // value starts empty or 0 for each cell, so that a cell without a complete definition can
    // never take over an earlier cell's component. Each error it logs it also hands back in
    // `reasons`.
    void ReadDef(TInitReasons& reasons);

    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t I = 0;
    std::string IniSection;
    std::string _Type;
    std::int32_t NumType = 0;
    std::string PictureFileName;
    std::string ComponentName;
    std::uint8_t Component_Num = 0;
    std::uint8_t Bin_Num = 0;
    std::string Key;
    std::int16_t ComponentKey = 0;
    std::string Col;
    TLedColor Clr = LED_RED;
    std::string Signal;
    std::int32_t Nega = 0;
    std::int32_t Digits = 0;
    std::int32_t NCom = 0;

private:
    void LoadPicture();
    // Creates a control of type `Control` into `grid` for every cell of type `type` and runs
    // its Init with the open layout and language files.
    template <typename Control>
    void ScanCells(const char* header, const char* type, Grid<Control>& grid);
    void ScanPcStatus();
    void ScanOther();
    void ScanLeds();
    void ScanMeasures();
    // What a configuration check hears of the construction (vokrin_mem_u/configuration_check.h).
    // ReportCell: the control `control` of the cell IniSection, created or discarded, with what
    // its Init handed back; `universal` for a universal button, whose component definition comes
    // from ReadDef.
    void ReportCell(const std::string& control, const TInitReasons& reasons, bool created,
                    bool universal = false);
    // The picture's own size against the window's, once it is loaded.
    void ReportPictureSize(int width, int height);
    void ReportReadOut(const TThreadMeasure& measure);
    void ReportUnknownTypes();

    TForm1& form_;
    std::unique_ptr<vokrin_ini::IniFile> CFGFile;
    std::unique_ptr<vokrin_ini::IniFile> LanguageFile;
    std::set<std::string> takenCells_;  // "X-Y" of every cell some scan took
};

}  // namespace vokrin_u
