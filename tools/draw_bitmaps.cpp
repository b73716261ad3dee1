// Draws the panel's button and LED pictures and writes them as the bitmap resources the program
// compiles in: device-independent bitmaps, 8 bits per pixel, a 256-entry palette, uncompressed.
//
//   draw-bitmaps OUTPUT_DIRECTORY
//
// writes NAME.bmp for every picture. The output is deterministic: running it again gives the
// same bytes, which the test suite checks against the committed files.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kButton = 48;
constexpr int kLed = 8;
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kLedCorner(0xA0, 0xA0, 0xA4);
const QColor kRim(0x40, 0x40, 0x40);
const QColor kInk(0x20, 0x20, 0x20);
const QColor kPaleGrey(0xE0, 0xE0, 0xE0);
const QColor kGrey(0xB0, 0xB0, 0xB0);
const QColor kYellow(0xFF, 0xE0, 0x20);
const QColor kPaleGreen(0xC0, 0xE8, 0xC0);

// --- Writing ---------------------------------------------------------------------------------

void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

int Distance(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// The palette: the picture's colours by frequency (the drawn colours themselves are the most
// frequent, so they stay exact; only anti-aliased edge shades beyond 256 are mapped to their
// nearest neighbour). Unused entries are black.
std::vector<QRgb> Palette(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    std::vector<std::pair<QRgb, int>> byCount(counts.begin(), counts.end());
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<QRgb> palette;
    for (const auto& entry : byCount) {
        if (palette.size() == 256) {
            break;
        }
        palette.push_back(entry.first);
    }
    std::sort(palette.begin(), palette.end());
    palette.resize(256, qRgb(0, 0, 0));
    return palette;
}

std::string EncodeDib(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const std::vector<QRgb> palette = Palette(image);
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const std::uint32_t row = (width + 3) / 4 * 4;
    const std::uint32_t pixelOffset = 14 + 40 + 256 * 4;
    const std::uint32_t imageSize = row * height;

    std::string out;
    out += "BM";
    Put32(out, pixelOffset + imageSize);
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, 40);  // BITMAPINFOHEADER
    Put32(out, width);
    Put32(out, height);  // positive: rows bottom-up
    Put16(out, 1);       // planes
    Put16(out, 8);       // bits per pixel
    Put32(out, 0);       // BI_RGB: uncompressed
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 256);  // colours used
    Put32(out, 0);    // all important
    for (const QRgb colour : palette) {
        out += static_cast<char>(qBlue(colour));
        out += static_cast<char>(qGreen(colour));
        out += static_cast<char>(qRed(colour));
        out += '\0';
    }
    std::map<QRgb, std::uint8_t> index;
    for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
        for (int x = 0; x < static_cast<int>(width); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            auto found = index.find(pixel);
            if (found == index.end()) {
                std::size_t best = 0;
                for (std::size_t i = 1; i < palette.size(); ++i) {
                    if (Distance(palette[i], pixel) < Distance(palette[best], pixel)) {
                        best = i;
                    }
                }
                found = index.emplace(pixel, static_cast<std::uint8_t>(best)).first;
            }
            out += static_cast<char>(found->second);
        }
        out.append(row - width, '\0');
    }
    return out;
}

// --- Drawing ---------------------------------------------------------------------------------

using Painting = std::function<void(QPainter&)>;

// A 48 x 48 picture on white, drawn about its centre with anti-aliasing.
QImage Button(const Painting& paint) {
    QImage image(kButton, kButton, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kButton / 2.0, kButton / 2.0);
    paint(painter);
    return image;
}

void Disc(QPainter& painter, const QColor& fill, double radius = 21) {
    painter.setPen(QPen(kRim, 2));
    painter.setBrush(fill);
    painter.drawEllipse(QPointF(0, 0), radius, radius);
}

// The rotary knob: a disc with a bar across it whose longer end points at `degrees`, measured
// clockwise from three o'clock.
QImage Knob(const QColor& disc, const QColor& bar, double degrees) {
    return Button([&](QPainter& p) {
        Disc(p, disc);
        p.rotate(degrees);
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(-9, -4, 27, 8), 3, 3);
        p.setBrush(kWhite);
        p.drawEllipse(QPointF(14, 0), 2, 2);  // the mark at the pointing end
    });
}

void Arrowhead(QPainter& p, QPointF tip, double degrees, double size) {
    p.save();
    p.translate(tip);
    p.rotate(degrees);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(
        QPolygonF({QPointF(0, 0), QPointF(-size, -size * 0.7), QPointF(-size, size * 0.7)}));
    p.restore();
}

// An arrow from the centre's opposite side to `degrees` (clockwise from three o'clock).
QImage ArrowButton(const QColor& disc, double degrees) {
    return Button([&](QPainter& p) {
        Disc(p, disc);
        p.rotate(degrees);
        p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(-12, 0), QPointF(8, 0));
        Arrowhead(p, QPointF(15, 0), 0, 10);
    });
}

QImage Tap(const QColor& disc) {
    return Button([&](QPainter& p) {
        Disc(p, disc);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRect(QRectF(-3, -14, 6, 6));   // the handle's stem
        p.drawRect(QRectF(-9, -16, 18, 3));  // the handle
        p.drawRect(QRectF(-12, -8, 20, 8));  // the body
        p.drawRect(QRectF(2, -2, 6, 8));     // the spout
        p.setBrush(QColor(0x20, 0x60, 0xE0));
        p.drawEllipse(QPointF(5, 11), 2.5, 3.5);  // a drop
    });
}

QImage Start(const QColor& disc) {
    return Button([&](QPainter& p) {
        Disc(p, disc);
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRect(QRectF(-3, -12, 6, 24));
    });
}

QImage Stop(const QColor& disc) {
    return Button([&](QPainter& p) {
        Disc(p, disc);
        p.setPen(QPen(kWhite, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0, 0), 10, 10);
    });
}

// A horizontal line through a short vertical one, with arrowheads pointing outwards (open) or
// inwards at the centre (close).
QImage OpenClose(const QColor& disc, bool outwards) {
    return Button([&](QPainter& p) {
        Disc(p, disc);
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(0, -9), QPointF(0, 9));
        if (outwards) {
            p.drawLine(QPointF(-10, 0), QPointF(10, 0));
            Arrowhead(p, QPointF(17, 0), 0, 8);
            Arrowhead(p, QPointF(-17, 0), 180, 8);
        } else {
            p.drawLine(QPointF(-17, 0), QPointF(17, 0));
            Arrowhead(p, QPointF(-2, 0), 0, 8);
            Arrowhead(p, QPointF(2, 0), 180, 8);
        }
    });
}

// An 8 x 8 lamp: grey corners, a black rim and the lamp's colour, without anti-aliasing so that
// every colour is exact.
QImage Led(const QColor& lamp) {
    static const char* const kShape[kLed] = {"..####..", ".#oooo#.", "#oooooo#", "#oooooo#",
                                             "#oooooo#", "#oooooo#", ".#oooo#.", "..####.."};
    QImage image(kLed, kLed, QImage::Format_RGB32);
    for (int y = 0; y < kLed; ++y) {
        for (int x = 0; x < kLed; ++x) {
            const char c = kShape[y][x];
            image.setPixelColor(x, y, c == '.' ? kLedCorner : c == '#' ? QColor(Qt::black) : lamp);
        }
    }
    return image;
}

struct Picture {
    std::string name;
    QImage image;
};

std::vector<Picture> AllPictures() {
    std::vector<Picture> all;
    for (int p = 1; p <= 12; ++p) {
        all.push_back({"PREPIN" + std::to_string(p), Knob(kGrey, kInk, (p - 1) * 30.0)});
    }
    const double siloOpenAngles[3] = {90, 45, 135};  // six o'clock, half past four, half past seven
    for (int i = 0; i < 3; ++i) {
        all.push_back(
            {"SILOOPENSWITCH" + std::to_string(i), Knob(kWhite, kInk, siloOpenAngles[i])});
    }
    for (int s = 0; s < 2; ++s) {
        const std::string n = std::to_string(s);
        all.push_back({"OPENBUTTON" + n, ArrowButton(s == 0 ? kPaleGrey : kYellow, 90)});
        all.push_back({"FLUSH" + n, Tap(s == 0 ? kPaleGreen : kYellow)});
        all.push_back({"LIFTUP" + n, ArrowButton(s == 0 ? kWhite : kYellow, -45)});
        all.push_back({"LIFTDOWN" + n, ArrowButton(s == 0 ? kWhite : kYellow, 135)});
        all.push_back(
            {"START" + n, Start(s == 0 ? QColor(0x00, 0x60, 0x00) : QColor(0x30, 0xC0, 0x30))});
        all.push_back(
            {"STOP" + n, Stop(s == 0 ? QColor(0x80, 0x00, 0x00) : QColor(0xFF, 0x20, 0x20))});
        all.push_back({"OPEN" + n, OpenClose(s == 0 ? kPaleGrey : kYellow, true)});
        all.push_back({"CLOSE" + n, OpenClose(s == 0 ? kPaleGrey : kYellow, false)});
    }
    all.push_back({"LEDRED0", Led(QColor(0xA0, 0x00, 0x40))});
    all.push_back({"LEDRED1", Led(QColor(0xFF, 0x00, 0x00))});
    all.push_back({"LEDGREEN0", Led(QColor(0x00, 0x60, 0x00))});
    all.push_back({"LEDGREEN1", Led(QColor(0x60, 0xE0, 0x00))});
    all.push_back({"LEDYELLOW0", Led(QColor(0xC0, 0xC0, 0x00))});
    all.push_back({"LEDYELLOW1", Led(QColor(0xFF, 0xFF, 0x00))});
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-bitmaps OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    for (const Picture& picture : AllPictures()) {
        const std::string path = directory + "/" + picture.name + ".bmp";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << EncodeDib(picture.image);
        if (!out) {
            std::fprintf(stderr, "draw-bitmaps: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
