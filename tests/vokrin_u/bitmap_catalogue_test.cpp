// The bitmap catalogue: every resource is there under its name, in the stored format, drawn as
// described, and the committed files are what the generator draws.

#include "vokrin_u/bitmap_catalogue.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "test_paths.h"
#include "test_support.h"
#include "vokrin_u/construction_error.h"

namespace vokrin_u {
namespace {

// Checks the bitmaps at three levels: the raw bytes of each embedded resource, the decoded images,
// and the committed files against a fresh run of the generator. The byte checks read header fields
// at fixed offsets through two small helpers. The image checks go through global arrays that
// LoadBitmapCatalogue fills and ReleaseBitmapCatalogue empties, so a test must load before it
// looks at a pixel and releases when done. The generator check uses neither: it compares whole
// files by name.
std::uint32_t Le32(const QByteArray& bytes, int at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. Nothing
// checks the range: the caller must know that at + 2 bytes exist.
std::uint16_t Le16(const QByteArray& bytes, int at) {
    std::uint16_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 2);
    return v;
}

TEST(BitmapCatalogue, LoadsEveryResourceInOrderInTheStoredFormat) {
    const std::vector<QString> names = CatalogueResourceNames();
    const std::vector<QString> expected = {
        "PREPIN1",     "PREPIN2",     "PREPIN3",         "PREPIN4",         "PREPIN5",
        "PREPIN6",     "PREPIN7",     "PREPIN8",         "PREPIN9",         "PREPIN10",
        "PREPIN11",    "PREPIN12",    "SILOOPENSWITCH0", "SILOOPENSWITCH1", "SILOOPENSWITCH2",
        "OPENBUTTON0", "OPENBUTTON1", "START0",          "START1",          "STOP0",
        "STOP1",       "OPEN0",       "OPEN1",           "CLOSE0",          "CLOSE1",
        "FLUSH0",      "FLUSH1",      "LEDRED0",         "LEDGREEN0",       "LEDYELLOW0",
        "LEDRED1",     "LEDGREEN1",   "LEDYELLOW1",      "LIFTUP0",         "LIFTDOWN0",
        "LIFTUP1",     "LIFTDOWN1"};
    // Compares order as well as content, so a swapped, missing or additional name fails here,
    // before any resource is opened.
    ASSERT_EQ(names, expected);

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(":/bitmaps/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray dib = file.readAll();
        const bool led = name.startsWith("LED");
        const std::uint32_t side = led ? 8 : 48;
        // Must stop the test on failure, because the header reads below are unchecked. The
        // furthest one takes four bytes at offset 46, well inside 54.
        ASSERT_GE(dib.size(), 54);
        EXPECT_EQ(dib.left(2), "BM");
        EXPECT_EQ(Le32(dib, 2), static_cast<std::uint32_t>(dib.size()));
        EXPECT_EQ(Le32(dib, 10), 14u + 40u + 1024u);  // pixels after the 256-entry palette
        EXPECT_EQ(Le32(dib, 14), 40u);                // BITMAPINFOHEADER
        EXPECT_EQ(Le32(dib, 18), side);
        EXPECT_EQ(Le32(dib, 22), side);
        EXPECT_EQ(Le16(dib, 26), 1u);
        EXPECT_EQ(Le16(dib, 28), 8u);    // 8 bits per pixel
        EXPECT_EQ(Le32(dib, 30), 0u);    // uncompressed
        EXPECT_EQ(Le32(dib, 46), 256u);  // palette entries
        // Header and palette take 14 + 40 + 1024 = 1078 bytes. Rows of 8 or 48 one-byte pixels are
        // already multiples of four, so BMP row padding adds nothing: 1142 bytes for an LED, 3382
        // for the others.
        EXPECT_EQ(static_cast<std::uint32_t>(dib.size()), 1078u + side * side);
    }

    LoadBitmapCatalogue();
    EXPECT_EQ(SwitchBmp[1].size(), QSize(48, 48));
    EXPECT_EQ(LED_Bmp[2][1].size(), QSize(8, 8));
    EXPECT_TRUE(SwitchBmp[0].isNull());  // positions count from 1
    ReleaseBitmapCatalogue();
    EXPECT_TRUE(SwitchBmp[1].isNull());
}

TEST(BitmapCatalogue, PicturesHaveTheirDescribedColours) {
    LoadBitmapCatalogue();
    // LEDs: grey corners, black rim, the exact dark and lit colours in the middle.
    const QColor lamps[3][2] = {{QColor(0xA0, 0x00, 0x40), QColor(0xFF, 0x00, 0x00)},
                                {QColor(0x00, 0x60, 0x00), QColor(0x60, 0xE0, 0x00)},
                                {QColor(0xC0, 0xC0, 0x00), QColor(0xFF, 0xFF, 0x00)}};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t s = 0; s < 2; ++s) {
            // The first index is the colour (red, green, yellow), the second dark or lit, as in
            // the lamps table.
            const QImage& led = LED_Bmp[c][s];
            EXPECT_EQ(led.pixelColor(0, 0), QColor(0xA0, 0xA0, 0xA4)) << c << s;
            EXPECT_EQ(led.pixelColor(7, 7), QColor(0xA0, 0xA0, 0xA4)) << c << s;
            EXPECT_EQ(led.pixelColor(0, 3), QColor(Qt::black)) << c << s;
            EXPECT_EQ(led.pixelColor(4, 4), lamps[c][s]) << c << s;
        }
    }
    // Buttons: white outside the disc.
    for (const QImage* button : {&SwitchBmp[1], &SiloOpenSwitchBmp[2], &StartButtonBmp[0],
                                 &StopButtonBmp[1], &LiftDownButtonBmp[0], &FlushButtonBmp[1]}) {
        EXPECT_EQ(button->pixelColor(0, 0), QColor(Qt::white));
        EXPECT_EQ(button->pixelColor(0, 47), QColor(Qt::white));
    }
    // The knob's bar: its long end, with its mark, points at the position: 1 at three o'clock,
    // 4 at six, 7 at nine, 10 at twelve.
    const struct {
        std::size_t position;
        // Each mark lies 14 pixels from the centre (24, 24).
        QPoint mark;
    } knob[] = {{1, {38, 24}}, {4, {24, 38}}, {7, {10, 24}}, {10, {24, 10}}};
    for (const auto& k : knob) {
        EXPECT_EQ(SwitchBmp[k.position].pixelColor(k.mark), QColor(Qt::white)) << k.position;
        // The point opposite the mark through the centre: for position 1, (38, 24) becomes (10,
        // 24), the mark of position 7. A bar drawn the wrong way round would fail here.
        EXPECT_NE(SwitchBmp[k.position].pixelColor(48 - k.mark.x(), 48 - k.mark.y()),
                  QColor(Qt::white))
            << k.position;
    }
    ReleaseBitmapCatalogue();
}

TEST(BitmapCatalogue, TheCommittedPicturesAreWhatTheGeneratorDraws) {
    vokrin_test::TempDir dir;
    const auto result = vokrin_test::RunProcess({vokrin_test::paths::kDrawBitmaps, dir.path()});
    // Without a successful run there would be no output worth comparing.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::size_t count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(vokrin_test::paths::kBitmapDirectory)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(vokrin_test::ReadFile(dir / name), vokrin_test::ReadFile(entry.path().string()))
            << name << " differs from what draw-bitmaps draws now; redraw the pictures";
        ++count;
    }
    // Matches the 37 catalogue names, and keeps an empty directory from passing with nothing
    // compared.
    EXPECT_EQ(count, 37u);
}

}  // namespace
}  // namespace vokrin_u
