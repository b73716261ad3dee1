/*
 * Builds the panel from its layout file: it sizes the window, loads the background picture and the
 * bitmap catalogue, then walks the grid of cells once per kind of control and after that the
 * numbered LED and MEASURE sections. The scans share the two open ini files, put what they build
 * into shared grids and lists, and pass their findings to decisions_. Order matters: pictures come
 * before the buttons that show them, switches before the buttons that look them up, and the search
 * for unknown types after every cell scan. The form owns the controls, Workers owns the threads.
 */
#include "vokrin_u/construction.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

#include "platform/gui/speed_button.h"
#include "platform/os/file_io.h"
#include "text/ascii.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/construction_error.h"
#include "vokrin_u/focus_thread.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/image_led.h"
#include "vokrin_u/init_reasons.h"
#include "vokrin_u/layout_geometry.h"
#include "vokrin_u/panel_check.h"
#include "vokrin_u/picture_check.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/thread_measure.h"
#include "vokrin_u/universal_button.h"
#include "vokrin_u/universal_keys.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::LogWrite;
using Severity = vokrin_mem_u::Finding::Severity;

// Used as the picture's name when the layout file gives none. It has no extension, so LoadPicture
// refuses it like any other name without a picture format.
constexpr const char* kNotFound = " not found";

// Largest picture file read (256 MiB): the widget set refuses to decode anything larger.
constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

// The picture format named by a file name's extension, in lower case; empty without one.
std::string PictureFormat(const std::string& name) {
    // A dot counts only behind the last separator: "pics/panel.BMP" gives "bmp", while
    // "pics.d/panel" has no extension. A name that ends in its dot gives an empty format too.
    const std::size_t dot = name.rfind('.');
    const std::size_t separator = name.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return {};
    }
    return vokrin_text::LowerAscii(std::string_view(name).substr(dot + 1));
}

// What a universal button of "ListType" kind 4 to 9 sends and shows.
struct UniversalKind {
    std::int16_t funKey;
    std::uint8_t func;
    // A reference, so that the table in UniversalKindOf, built once, shows the catalogue as it is
    // at each use and not as it was when the table was made.
    const std::array<QImage, 2>& pictures;  // released, held
    const char* name;                       // as a configuration check names the kind
};

// `kind` must be 4 to 9, which ScanOther tests before it calls; the index is not checked here.
// Kind 4 is row 0 and kind 9 row 5, so the rows must stay in this order.
const UniversalKind& UniversalKindOf(std::int32_t kind) {
    static const UniversalKind kinds[] = {
        {UPARROWKEY, UP_NUM, LiftUpButtonBmp, "lift-up"},          // 4
        {DOWNARROWKEY, DOWN_NUM, LiftDownButtonBmp, "lift-down"},  // 5
        {ONKEY, ON_NUM, StartButtonBmp, "start"},                  // 6
        {OFFKEY, OFF_NUM, StopButtonBmp, "stop"},                  // 7
        {RIGHTARROWKEY, RIGHT_NUM, OpenButtonBmp, "open"},         // 8
        {LEFTARROWKEY, LEFT_NUM, CloseButtonBmp, "close"},         // 9
    };
    return kinds[kind - 4];
}

// The types of the cells that hold a control of their own; "ListType" may give such a type a
// universal button besides.
bool FixedCellType(const std::string& type) {
    // Has to list the same types as the ScanCells calls in Run and ScanPcStatus. It decides only
    // how ScanOther words its finding, not what is built.
    return type == "Switch" || type == "SiloOpen" || type == "BinOpen" || type == "Flush" ||
           type == "PC_Status";
}

// A width or height from the layout file, kept to what a window can be.
int ClientSize(vokrin_mem_u::Decisions& decisions, const char* key, std::int32_t value) {
    // Anything below 1 becomes 10, the same value Run uses for a missing entry, and anything above
    // kMaxClientSize is cut to it. So 0 gives 10 rather than a window one pixel wide.
    const int kept = value < 1 ? 10 : SaturatedPixel(value, 1, kMaxClientSize);
    if (kept != value) {
        const std::string range =
            std::to_string(value) + " out of range, using " + std::to_string(kept);
        decisions.Decide(std::string("WARNING: Picture ") + key + " " + range,
                         {vokrin_mem_u::CFGFileName, "Picture", key, range, Severity::Warning});
    }
    return kept;
}

}  // namespace

// The construction object lives only for this call; the controls and threads it made stay behind
// in the form and the shared lists.
void BuildPanel(TForm1& form, vokrin_mem_u::Decisions& decisions) {
    TPanelConstruction construction(form, decisions);
    construction.Run();
}

void TPanelConstruction::Run() {
    // Opened here for the [Picture] section alone and closed again before the picture is loaded;
    // the scans open the file anew.
    CFGFile = std::make_unique<vokrin_ini::IniFile>(vokrin_mem_u::CFGFileName);
    const std::string PictureFileName = CFGFile->ReadString("Picture", "Name", kNotFound);
    const int width = ClientSize(decisions_, "Width", CFGFile->ReadInteger("Picture", "Width", 10));
    const int height =
        ClientSize(decisions_, "Height", CFGFile->ReadInteger("Picture", "Height", 10));
    CFGFile.reset();
    // The window takes its size from the layout file and not from the picture; ReportPictureSize
    // tells where the two differ.
    form_.setFixedSize(width, height);
    form_.Image1->setGeometry(0, 0, width, height);
    LogWrite("DEBUG: picture file name: " + PictureFileName);
    // A throw from LoadPicture also skips the size comparison, which needs a loaded picture.
    try {
        LoadPicture(PictureFileName);
        ReportPictureSize(PictureFileName, width, height);
    } catch (const ConstructionError& error) {
        // The panel stops here; a check goes on, so that one run finds every fault.
        if (!decisions_.Checking()) {
            throw;
        }
        decisions_.Report(vokrin_mem_u::CFGFileName, "Picture", "Name",
                          std::string(error.what()) +
                              "; the panel stops here and builds none of the controls listed "
                              "below, which are what it builds once the picture can be read");
    }
    // Needed before the scans, since ScanPcStatus and ScanOther hand catalogue pictures to their
    // buttons. It stands outside the try block, so a missing bitmap ends a check as well.
    LoadBitmapCatalogue();

    LanguageFile = std::make_unique<vokrin_ini::IniFile>(vokrin_mem_u::LanguageFileName);
    CFGFile = std::make_unique<vokrin_ini::IniFile>(vokrin_mem_u::CFGFileName);

    // Every switch exists before the buttons that look it up through ComponetSwitch.
    ScanCells("{Switch}", "Switch", Switch);
    ScanCells("{SiloOpen}", "SiloOpen", SiloOpenButton);
    ScanCells("{BinOpen}", "BinOpen", BinOpenButton);
    ScanCells("{BinFlush}", "Flush", BinFlushButton);
    ScanPcStatus();
    ScanOther();
    ScanLeds();
    ScanMeasures();
    // Relies on takenCells_ being complete, so it must follow the last scan that calls ReportCell.
    ReportUnknownTypes();

    CFGFile.reset();
    LanguageFile.reset();

    // The last thread started: it may hide and show every control built above.
    Workers.push_back(TThreadFocus::Start());
    // Only a pointer for looking the thread up; Workers keeps the ownership.
    PanelFocus = Workers.back().get();
}

// Goes from cheap tests to costly ones: the extension, then the file's bytes, then whether they
// hold a whole picture, and only then the decoding from memory. Image1 is touched only when all of
// them pass, and each failure leaves as a ConstructionError.
void TPanelConstruction::LoadPicture(const std::string& PictureFileName) {
    // The file's extension chooses the format; a file whose content is of another format, or
    // that holds only part of its picture, is an error like a missing one. The name reaches the
    // file system as the configuration holds it (the station's code page), never re-encoded.
    auto fail = [&PictureFileName](const std::string& why) {
        // Always throws, and the code after each call depends on that: `*bytes` further down is
        // valid only because a failed read never gets past its call of fail.
        throw ConstructionError("picture file " + PictureFileName + " cannot be read: " + why);
    };
    const std::string format = PictureFormat(PictureFileName);
    // Qt lists its formats in lower case, which is why PictureFormat lowers the extension: "BMP"
    // would not be found.
    if (format.empty() ||
        !QImageReader::supportedImageFormats().contains(QByteArray::fromStdString(format))) {
        fail("no picture format for its extension");
    }
    platform::FileReadError error;
    const auto bytes = platform::ReadRegularFile(PictureFileName, kMaxPictureBytes, &error);
    if (!bytes) {
        fail(error.text);
    }
    const std::string incomplete = IncompletePicture(*bytes, format);
    if (!incomplete.empty()) {
        fail(incomplete);
    }
    // fromRawData does not copy, so `bytes` must outlive the array, the buffer and the reader. It
    // does, being declared before them.
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, QByteArray::fromStdString(format));
    // Holds the reader to the format of the extension; with detection left on, it could choose
    // another from the content.
    reader.setAutoDetectImageFormat(false);
    QImage picture;
    if (!reader.read(&picture)) {
        fail(reader.errorString().toStdString());
    }
    form_.Image1->SetPicture(picture);
}

// Makes a control for each cell whose "Type" is `type`, column by column. The grid entry is set
// before Init and survives only if Init succeeds, so after the scan it points to a control the
// form owns or, for a failed one, to nothing.
template <typename Control>
void TPanelConstruction::ScanCells(const char* header, const char* type, Grid<Control>& grid) {
    LogWrite(header);
    for (std::int32_t X = 0; X <= MAXX; ++X) {
        for (std::int32_t Y = 0; Y <= MAXY; ++Y) {
            const std::string IniSection = CellSection(X, Y);
            const std::string CellType = CFGFile->ReadString(IniSection, "Type", "");
            // The match is exact, case included. A cell with "switch" is passed over here and ends
            // in ReportUnknownTypes, unless [ListType] gives that name a number from 4 to 9.
            if (CellType != type) {
                continue;
            }
            LogWrite("IniSection " + IniSection);
            // Init finds the control in its cell; one that fails it is dropped here and its cell
            // emptied. One that passes has the main form as its parent, which owns it from then.
            auto control = std::make_unique<Control>();
            Control*& cell = grid[static_cast<std::size_t>(X)][static_cast<std::size_t>(Y)];
            cell = control.get();
            TInitReasons reasons;
            // Success does not mean there are no reasons: Init can pass and still leave errors,
            // which ReportCell then words as "created, but".
            if (control->Init(X, Y, *CFGFile, *LanguageFile, reasons)) {
                control.release();  // NOLINT(bugprone-unused-return-value): owned by the form
                ReportCell(IniSection, CellType, reasons, true);
            } else {
                // The control itself is deleted at the end of this round, so the cell must let go
                // of it first or the grid would keep a dangling pointer.
                cell = nullptr;
                ReportCell(IniSection, CellType, reasons, false);
            }
        }
    }
}

// Builds its buttons in place rather than through ScanCells: there is no Init that could refuse
// one, so every matching cell gets its button and an empty list of reasons.
void TPanelConstruction::ScanPcStatus() {
    LogWrite("{PC_Status}");
    for (std::int32_t X = 0; X <= MAXX; ++X) {
        for (std::int32_t Y = 0; Y <= MAXY; ++Y) {
            const std::string IniSection = CellSection(X, Y);
            const std::string CellType = CFGFile->ReadString(IniSection, "Type", "");
            if (CellType != "PC_Status") {
                continue;
            }
            LogWrite("IniSection " + IniSection);
            auto* button = new platform::SpeedButton(&form_);  // owned by the form
            button->setGeometry(CellPixel(X, CFGFile->ReadInteger(IniSection, "OffsetX", 0)),
                                CellPixel(Y, CFGFile->ReadInteger(IniSection, "OffsetY", 0)),
                                WIDTHGLYPH, WIDTHGLYPH);
            button->SetFlat(true);
            button->SetTag(1);
            button->SetHint(QStringLiteral("PC_Status"));
            // The section name makes the object name differ from cell to cell.
            button->setObjectName(QString::fromStdString(std::string(kPcStatusName) + IniSection));
            button->SetGlyph(SiloOpenSwitchBmp[1]);
            // One pointer and not a grid: with such cells in columns 2 and 5 it is left at the one
            // in column 5, while both buttons stay on the form.
            PC_StatusButton = button;
            ReportCell(IniSection, CellType, TInitReasons(), true);
        }
    }
}

// Looks at every cell with a type, those of the earlier scans included, and adds a universal
// button where [ListType] maps the type to 4 to 9. Each button gets a worker thread of its own.
void TPanelConstruction::ScanOther() {
    LogWrite("{Other}");
    for (std::int32_t X = 0; X <= MAXX; ++X) {
        for (std::int32_t Y = 0; Y <= MAXY; ++Y) {
            const std::string IniSection = CellSection(X, Y);
            const std::string CellType = CFGFile->ReadString(IniSection, "Type", "");
            if (CellType.empty()) {
                continue;
            }
            // The cell's type is itself the key here. A type that is not listed gives 0, which the
            // range test below drops.
            const std::int32_t NumType = CFGFile->ReadInteger("ListType", CellType, 0);
            if (NumType < 4 || NumType > 9) {
                continue;
            }
            LogWrite("  IniSection " + IniSection);
            TInitReasons reasons;
            // Errors found here do not stop the button: it is built with whatever ReadDef could
            // fill in, and the reasons go into the finding.
            const TComponentDef def = ReadDef(IniSection, reasons);
            const UniversalKind& kind = UniversalKindOf(NumType);
            auto* button = new TSpeedButtonUniversal(&form_);  // owned by the form
            UniversalButton[static_cast<std::size_t>(X)][static_cast<std::size_t>(Y)] = button;
            button->HintName = CFGFile->ReadString(IniSection, "HintName", "");
            button->Init(X, Y, def.ComponentKey, kind.funKey, def.Component_Num, def.Bin_Num,
                         kind.func, kind.pictures[0], kind.pictures[1], *CFGFile, *LanguageFile);
            // Made only after Init, so the thread starts on a button that is fully set up. Workers
            // owns it before it runs.
            Workers.emplace_back(platform::WorkerPtr(new TThreadUniversalKeys(button)));
            StartWorker(*Workers.back());
            UniversalKeys[static_cast<std::size_t>(X)][static_cast<std::size_t>(Y)] =
                Workers.back().get();
            // A cell of a fixed type holds that control too: the finding names the button.
            ReportCell(IniSection,
                       FixedCellType(CellType)
                           ? std::string("universal ") + kind.name + " button ([ListType] " +
                                 CellType + "=" + std::to_string(NumType) + ")"
                           : CellType,
                       reasons, true, &def);
        }
    }
}

// Collects what a universal button needs to know of its component. The cell names the component,
// and that name is the key into [NumComponent], [NumBin] and [KeyComponent]. Missing entries are
// gathered as reasons instead of ending the lookup, so one run names them all.
TPanelConstruction::TComponentDef TPanelConstruction::ReadDef(const std::string& IniSection,
                                                              TInitReasons& reasons) const {
    constexpr std::string_view kIndent = "   ";
    TComponentDef def;
    def.ComponentName = CFGFile->ReadString(IniSection, "Component", "");
    // The one error that returns early: without the name there is no key for the other lookups.
    if (def.ComponentName.empty()) {
        reasons.Error("Component", kIndent, "ComponentName Error");
        return def;
    }
    def.Component_Num = ComponentNumber(*CFGFile, def.ComponentName);
    // Zero stands for a component without a number.
    if (def.Component_Num != 0) {
        LogWrite("   ComponentNum " + std::to_string(def.Component_Num));
    } else {
        reasons.Error("Component", kIndent, "ComponentNum Error");
    }
    // A missing entry means bin 1, while an entry of 0 is an error. The test below sees the value
    // after the cast to 8 bits, so 256 counts as 0 too.
    def.Bin_Num = static_cast<std::uint8_t>(CFGFile->ReadInteger("NumBin", def.ComponentName, 1));
    if (def.Bin_Num != 0) {
        LogWrite("   BinNum " + std::to_string(def.Bin_Num));
    } else {
        reasons.Error("Component", kIndent, "BinNum Error");
    }
    def.Key = CFGFile->ReadString("KeyComponent", def.ComponentName, "");
    if (!def.Key.empty()) {
        // Only the first character counts: "A" gives 65, and so does "A12". The step through
        // unsigned char keeps bytes above 0x7f at 128 to 255 instead of negative.
        def.ComponentKey = static_cast<std::int16_t>(static_cast<unsigned char>(def.Key.front()));
        LogWrite("   ComponentKey " + def.Key + "(" + std::to_string(def.ComponentKey) + ")");
    } else {
        reasons.Error("Component", kIndent, "ComponentKey Error");
    }
    return def;
}

// Tries every number from 1 to LEDMAX, so gaps in the numbering do no harm. "Color" decides
// whether an LED exists; a section without it is skipped, whatever else it holds.
void TPanelConstruction::ScanLeds() {
    LogWrite("{LEDS}");
    for (std::int32_t I = 1; I <= LEDMAX; ++I) {
        const std::string IniSection = "LED" + std::to_string(I);
        const std::string Col = CFGFile->ReadString(IniSection, "Color", "");
        if (Col.empty()) {
            continue;
        }
        TLedColor Clr = LED_RED;
        // The first letter alone decides, in either case: "Green" and "g" both give LED_GREEN. Col
        // is not empty here, so front() has a character to return.
        switch (Col.front()) {
            case 'G':
            case 'g':
                Clr = LED_GREEN;
                break;
            case 'R':
            case 'r':
                Clr = LED_RED;
                break;
            case 'Y':
            case 'y':
                Clr = LED_YELLOW;
                break;
            default:
                // Not a colour the panel knows: shown red, the colour of an alarm, and said.
                Clr = LED_RED;
                decisions_.Decide(
                    "WARNING: " + IniSection + " Color " + Col + " unknown, shown red",
                    {vokrin_mem_u::CFGFileName, IniSection, "Color",
                     Col + " is no colour the panel knows: shown red", Severity::Warning});
        }
        const std::int32_t X = CFGFile->ReadInteger(IniSection, "X", 0);
        const std::int32_t Y = CFGFile->ReadInteger(IniSection, "Y", 0);
        const std::string Signal = CFGFile->ReadString(IniSection, "Signal", "");
        const std::int32_t Nega = CFGFile->ReadInteger(IniSection, "Negation", 0);
        auto* led = new TImageLed(&form_);  // owned by the form
        // Stored under the number of its section, so LED3 is element 3 and this scan leaves
        // element 0 alone.
        ImageLed[static_cast<std::size_t>(I)] = led;
        led->Init(I, X, Y, Clr, Signal, Nega);
    }
}

// Here "AnalogSignal" decides whether a read-out exists, as "Color" does for an LED. Each read-out
// is a worker thread, owned by Workers and also found through ThreadMeasure under its section
// number.
void TPanelConstruction::ScanMeasures() {
    LogWrite("{MEASURE}");
    for (std::int32_t I = 1; I <= MEASUREMAX; ++I) {
        const std::string IniSection = "MEASURE" + std::to_string(I);
        const std::int32_t X = CFGFile->ReadInteger(IniSection, "X", 0);
        const std::int32_t Y = CFGFile->ReadInteger(IniSection, "Y", 0);
        const std::string Signal = CFGFile->ReadString(IniSection, "AnalogSignal", "");
        if (Signal.empty()) {
            continue;
        }
        const std::int32_t Digits = CFGFile->ReadInteger(IniSection, "Precision", 0);
        // Looked up by the signal's name; a signal without an entry goes on with 0 and is not
        // reported.
        const std::int32_t NCom = CFGFile->ReadInteger("NumComponent", Signal, 0);
        LogWrite(Signal + " " + std::to_string(Digits) + " " + std::to_string(NCom) +
                 "        ThreadNum " + std::to_string(I));
        auto* measure = new TThreadMeasure(X, Y, Signal, Digits, NCom, *LanguageFile);
        Workers.emplace_back(platform::WorkerPtr(measure));
        // Must come before the start: it reads the measure's scales while the new thread is not
        // yet running.
        ReportReadOut(IniSection, *measure, Signal, Digits);
        StartWorker(*Workers.back());
        ThreadMeasure[static_cast<std::size_t>(I)] = Workers.back().get();
    }
}

// Turns the outcome for one cell into findings. Each warning is reported by itself, while the
// errors are joined into a single text that ends in one of three verdicts: discarded, created with
// errors, or created. `component` is given only for universal buttons.
void TPanelConstruction::ReportCell(const std::string& IniSection, const std::string& control,
                                    const TInitReasons& reasons, bool created,
                                    const TComponentDef* component) {
    // Noted for discarded controls too, so that ReportUnknownTypes does not call a known type
    // unknown. Being a set, it takes a cell reported by two scans once.
    takenCells_.insert(IniSection);
    for (const TInitReasons::Reason& warning : reasons.Warnings()) {
        decisions_.Report(vokrin_mem_u::CFGFileName, IniSection, warning.key,
                          control + ": " + warning.text, Severity::Warning);
    }
    std::string because;
    for (const TInitReasons::Reason& error : reasons.Errors()) {
        // Two errors come out as "ComponentNum Error; ComponentKey Error".
        because += (because.empty() ? "" : "; ") + error.text;
    }
    // A universal button takes its number, bin and key from its component's entries in
    // "NumComponent", "NumBin" and "KeyComponent"; the other controls take the key from the cell.
    if (component != nullptr && !because.empty()) {
        because += component->ComponentName.empty()
                       ? std::string(" (the cell names no \"Component\")")
                       : " (the entries of " + component->ComponentName +
                             " in [NumComponent], [NumBin] and [KeyComponent])";
    }
    if (!created) {
        // Filed under the key of the first error, or under "Type" when the control was refused
        // without giving a reason.
        decisions_.Report(vokrin_mem_u::CFGFileName, IniSection,
                          reasons.Errors().empty() ? "Type" : reasons.Errors().front().key,
                          control + " discarded: " +
                              (because.empty() ? std::string("its checks failed") : because));
    } else if (!because.empty()) {
        // `because` has text only when there was an error, so front() has an element here.
        decisions_.Report(vokrin_mem_u::CFGFileName, IniSection, reasons.Errors().front().key,
                          control + " created, but: " + because);
    } else {
        decisions_.Report(vokrin_mem_u::CFGFileName, IniSection, "Type", control + " created",
                          Severity::Fine);
    }
}

// Compares the window's size, as ClientSize left it, with the picture in Image1, and so may be
// called only after LoadPicture. Width 800 with a picture 1024 wide warns that the right part is
// cut off; equal sizes say nothing.
void TPanelConstruction::ReportPictureSize(const std::string& PictureFileName, int width,
                                           int height) {
    const QSize picture = form_.Image1->Picture().size();
    const std::string size = PictureFileName + " is " + std::to_string(picture.width()) + " x " +
                             std::to_string(picture.height()) + " pixels";
    if (width != picture.width()) {
        decisions_.Report(vokrin_mem_u::CFGFileName, "Picture", "Width",
                          std::to_string(width) + ", but " + size +
                              (width < picture.width() ? ": the window cuts off its right part"
                                                       : ": the window is blank right of it"),
                          Severity::Warning);
    }
    if (height != picture.height()) {
        decisions_.Report(vokrin_mem_u::CFGFileName, "Picture", "Height",
                          std::to_string(height) + ", but " + size +
                              (height < picture.height() ? ": the window cuts off its bottom part"
                                                         : ": the window is blank below it"),
                          Severity::Warning);
    }
}

void TPanelConstruction::ReportReadOut(const std::string& IniSection, const TThreadMeasure& measure,
                                       const std::string& Signal, std::int32_t Digits) {
    std::string scales;
    // The slots count from 1. With 1 and 3 usable, `scales` becomes "1, 3"; if it stays empty, the
    // read-out exists but has nothing to show.
    for (std::int32_t i = 1; i <= TThreadMeasure::kSlots; ++i) {
        if (measure.Usable(i)) {
            scales += (scales.empty() ? "" : ", ") + std::to_string(i);
        }
    }
    // The message spells out the range 1 to 10, so a change of kSlots has to be carried over to
    // it.
    if (scales.empty()) {
        decisions_.Report(vokrin_mem_u::CFGFileName, IniSection, "AnalogSignal",
                          "read-out created, but the base file <" + vokrin_mem_u::BaseFileName +
                              "> has none of " + Signal + "_Scale1 to " + Signal +
                              "_Scale10 in [AnalogInput_Signals]: it shows nothing");
    } else {
        decisions_.Report(vokrin_mem_u::CFGFileName, IniSection, "AnalogSignal",
                          "read-out created: " + Signal + ", scales " + scales, Severity::Fine);
    }
    // -1 is the lowest value accepted without a warning.
    if (Digits < -1) {
        decisions_.Report(vokrin_mem_u::CFGFileName, IniSection, "Precision",
                          std::to_string(Digits) + " is below -1: no decimals shown",
                          Severity::Warning);
    }
}

// Reports cells whose type no scan acted on, such as a misspelt one. It changes nothing on the
// panel.
void TPanelConstruction::ReportUnknownTypes() {
    for (std::int32_t X = 0; X <= MAXX; ++X) {
        for (std::int32_t Y = 0; Y <= MAXY; ++Y) {
            const std::string IniSection = CellSection(X, Y);
            const std::string CellType = CFGFile->ReadString(IniSection, "Type", "");
            // An empty type is simply an empty cell and no finding.
            if (!CellType.empty() && !takenCells_.contains(IniSection)) {
                decisions_.Report(vokrin_mem_u::CFGFileName, IniSection, "Type",
                                  CellType + " is no control the panel knows (nor a " +
                                      "\"ListType\" of 4 to 9): the cell is ignored");
            }
        }
    }
}

}  // namespace vokrin_u
