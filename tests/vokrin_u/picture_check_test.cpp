// Pictures cut short: every format whose decoder would accept a truncated file is caught by its
// own structure, whatever the length it was cut to, and a whole file passes.

#include "vokrin_u/picture_check.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstdint>
#include <string>

namespace vokrin_u {
namespace {

std::string Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

QImage Gradient(QImage::Format format) {
    QImage image(37, 23, QImage::Format_RGB32);  // odd sizes: rows need padding
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
        }
    }
    return image.convertToFormat(format);
}

// A 2 x 2 palette bitmap whose pixels are run-length encoded (RLE8), as some tools save them.
std::string RleBitmap() {
    const std::string pixels("\x02\x01\x00\x00\x02\x02\x00\x01", 8);  // 2 rows, end of bitmap
    std::string bmp = "BM";
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    auto le16 = [&](std::uint16_t v) {
        bmp += static_cast<char>(v & 0xFF);
        bmp += static_cast<char>(v >> 8);
    };
    const std::uint32_t offset = 14 + 40 + 3 * 4;
    le32(offset + static_cast<std::uint32_t>(pixels.size()));
    le32(0);
    le32(offset);
    le32(40);
    le32(2);
    le32(2);
    le16(1);
    le16(8);
    le32(1);  // RLE8
    le32(static_cast<std::uint32_t>(pixels.size()));
    le32(2835);
    le32(2835);
    le32(3);
    le32(0);
    bmp += std::string("\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00", 12);
    return bmp + pixels;
}

// The same bitmap with its rows stored from the top: its height is negative.
std::string TopDown(std::string bmp) {
    const int height = static_cast<unsigned char>(bmp[22]) | static_cast<unsigned char>(bmp[23])
                                                                 << 8;
    const auto negative = static_cast<std::uint32_t>(-height);
    for (int i = 0; i < 4; ++i) {
        bmp[static_cast<std::size_t>(22 + i)] = static_cast<char>((negative >> (8 * i)) & 0xFF);
    }
    return bmp;
}

// A 1 x 1 GIF with a colour table, a graphic control extension and its trailer.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
    "!\xf9\x04\x01\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

const std::string kXbm =
    "#define d_width 8\n#define d_height 2\nstatic unsigned char d_bits[] = {\n"
    "   0xff, 0x81 }";  // the closing ";" and line end are optional

TEST(PictureCheck, AWholePictureDecodesAndPassesAndEveryCutIsFound) {
    const struct {
        const char* name;
        std::string bytes;
        const char* format;
        std::size_t shortest;    // shorter files are left to the decoder, which refuses them
        std::size_t allowedCut;  // a length that is whole in all but an optional part, or 0
    } cases[] = {
        {"32-bit bitmap", Encode(Gradient(QImage::Format_RGB32), "BMP"), "bmp", 18, 0},
        {"8-bit palette bitmap", Encode(Gradient(QImage::Format_Indexed8), "BMP"), "bmp", 18, 0},
        {"1-bit bitmap", Encode(Gradient(QImage::Format_Mono), "BMP"), "bmp", 18, 0},
        {"top-down bitmap (a negative height)",
         TopDown(Encode(Gradient(QImage::Format_RGB32), "BMP")), "bmp", 18, 0},
        {"run-length bitmap", RleBitmap(), "bmp", 18, 0},
        {"JPEG", Encode(Gradient(QImage::Format_RGB32), "JPG"), "jpg", 4, 0},
        {"GIF", kGif, "gif", 13, kGif.size() - 1},  // the trailer alone may be missing
        {"X bitmap", kXbm, "xbm", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data = QByteArray::fromStdString(c.bytes);
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, c.format);
        QImage decoded;
        ASSERT_TRUE(reader.read(&decoded)) << "the sample itself is broken";
        EXPECT_EQ(IncompletePicture(c.bytes, c.format), "");
        for (std::size_t length = c.shortest; length < c.bytes.size(); ++length) {
            if (length == c.allowedCut) {
                continue;
            }
            EXPECT_NE(IncompletePicture(std::string_view(c.bytes).substr(0, length), c.format), "")
                << "cut to " << length << " of " << c.bytes.size() << " bytes";
        }
    }
}

TEST(PictureCheck, SaysHowMuchOfABitmapIsMissingAndLeavesOtherFormatsToTheirDecoder) {
    const std::string bmp = Encode(Gradient(QImage::Format_RGB32), "BMP");
    EXPECT_EQ(
        IncompletePicture(bmp.substr(0, 100), "bmp"),
        "cut short: 100 of the " + std::to_string(bmp.size()) + " bytes its header announces");
    // A header whose sizes multiply past 64 bits (2^31 x 2^31 pixels of 65535 bits).
    std::string absurd = bmp.substr(0, 54);
    for (const int at : {18, 22}) {
        absurd[static_cast<std::size_t>(at) + 3] = '\x7f';
    }
    absurd[28] = absurd[29] = '\xff';
    EXPECT_EQ(IncompletePicture(absurd, "bmp"),
              "damaged: its header announces more bytes than any file holds");
    // Restart markers inside a scan's data belong to the scan.
    EXPECT_EQ(IncompletePicture(std::string("\xff\xd8\xff\xda\x00\x03\x01\x12\x34\xff\xd0\x56"
                                            "\x78\xff\xd9",
                                            15),
                                "jpg"),
              "");
    // Not the format its extension names, or a format whose decoder refuses a cut file itself.
    EXPECT_EQ(IncompletePicture("not a picture at all", "bmp"), "");
    EXPECT_EQ(IncompletePicture("\x89PNG", "png"), "");
    EXPECT_EQ(IncompletePicture(kGif.substr(0, 20), "png"), "");
}

}  // namespace
}  // namespace vokrin_u
