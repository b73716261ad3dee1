// Draws the background picture of the demo plant: aggregate, cement, water and admixture silos
// over their bins and scales, the belt conveyor, the skip and the mixer, laid out on the panel's
// grid of 56-pixel cells so that the controls of examples/demo/plant/data/vokrin.cfg sit on the
// parts they command.
//
//   draw-demo-plant OUTPUT.png
//
// Needs a font (it runs on Qt's offscreen platform). The picture is committed; this redraws it.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

constexpr int kCell = 56;
constexpr int kColumns = 16;
constexpr int kRows = 10;

const QColor kSky(0xE4, 0xEE, 0xF6);
const QColor kSteel(0x8C, 0x98, 0xA4);
const QColor kSteelDark(0x4A, 0x54, 0x5E);
const QColor kConcrete(0xB8, 0xB4, 0xAC);

QRectF Cells(double column, double row, double columns, double rows) {
    return QRectF(column * kCell, row * kCell, columns * kCell, rows * kCell);
}

// A silo with a conical outlet whose tip ends at the bottom of `area`.
void Silo(QPainter& p, const QRectF& area, const QColor& fill, const QString& label) {
    const double coneHeight = area.height() * 0.3;
    QPainterPath path;
    path.moveTo(area.left(), area.top() + 6);
    path.quadTo(area.center().x(), area.top() - 6, area.right(), area.top() + 6);
    path.lineTo(area.right(), area.bottom() - coneHeight);
    path.lineTo(area.center().x() + 6, area.bottom());
    path.lineTo(area.center().x() - 6, area.bottom());
    path.lineTo(area.left(), area.bottom() - coneHeight);
    path.closeSubpath();
    QLinearGradient shade(area.topLeft(), area.topRight());
    shade.setColorAt(0, fill.lighter(130));
    shade.setColorAt(0.5, fill);
    shade.setColorAt(1, fill.darker(140));
    p.setPen(QPen(kSteelDark, 2));
    p.setBrush(shade);
    p.drawPath(path);
    p.setPen(kSteelDark);
    p.drawText(QRectF(area.left(), area.top() + 10, area.width(), 16), Qt::AlignCenter, label);
}

void Hopper(QPainter& p, const QRectF& area, const QString& label) {
    QPainterPath path;
    path.moveTo(area.topLeft());
    path.lineTo(area.topRight());
    path.lineTo(area.right() - area.width() * 0.3, area.bottom());
    path.lineTo(area.left() + area.width() * 0.3, area.bottom());
    path.closeSubpath();
    p.setPen(QPen(kSteelDark, 2));
    p.setBrush(kSteel);
    p.drawPath(path);
    p.setPen(Qt::white);
    p.drawText(area.adjusted(0, 2, 0, -area.height() / 2), Qt::AlignCenter, label);
}

void Group(QPainter& p, const QRectF& area, const QString& title) {
    p.setPen(QPen(kSteel, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(3, 3, -3, -3), 8, 8);
    QFont bold = p.font();
    bold.setBold(true);
    p.save();
    p.setFont(bold);
    p.setPen(kSteelDark);
    p.drawText(area.adjusted(10, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, title);
    p.restore();
}

QImage DrawPlant() {
    QImage image(kColumns * kCell, kRows * kCell, QImage::Format_RGB32);
    image.fill(kSky);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    p.setFont(font);

    // Ground and the belt conveyor under the scales, running to the skip and the mixer.
    p.fillRect(QRectF(0, 9.4 * kCell, image.width(), 0.6 * kCell), kConcrete);
    p.setPen(QPen(kSteelDark, 3));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawRoundedRect(Cells(0.3, 7.6, 11.2, 0.3), 8, 8);
    for (double x = 0.5; x < 11.5; x += 0.5) {
        p.drawEllipse(QPointF(x * kCell, 7.75 * kCell), 4, 4);
    }

    // Four components: aggregate, cement, water, admixture.
    struct Component {
        const char* title;
        double column;  // first column of its group
        int silos;
        QColor colour;
    };
    const Component components[] = {
        {"Aggregate (AGG)", 0, 4, QColor(0xC8, 0xA8, 0x78)},
        {"Cement (CEM)", 4, 3, QColor(0xB0, 0xB0, 0xB8)},
        {"Water (WTR)", 8, 1, QColor(0x78, 0xA8, 0xD8)},
        {"Admixture (ADM)", 11, 2, QColor(0xA8, 0xC8, 0x88)},
    };
    for (const Component& c : components) {
        const double width = c.column == 0 || c.column == 4 ? 4 : 3;
        Group(p, Cells(c.column, 0, width, 7.4), QString::fromLatin1(c.title));
        const double siloWidth = (width - 0.4) / c.silos;
        for (int s = 0; s < c.silos; ++s) {
            Silo(p,
                 QRectF((c.column + 0.2 + s * siloWidth) * kCell + 3, 0.45 * kCell,
                        siloWidth * kCell - 6, 2.9 * kCell),
                 c.colour, QString::number(s + 1));
        }
        Hopper(p, Cells(c.column + 0.5, 3.45, width - 1, 0.5), QStringLiteral("bin / scale"));
    }

    // Skip hoist and mixer on the right.
    Group(p, Cells(11.6, 7.3, 4.4, 2.1), QStringLiteral("Skip and mixer"));
    p.setPen(QPen(kSteelDark, 3));
    p.drawLine(QPointF(11.5 * kCell, 7.8 * kCell), QPointF(13.2 * kCell, 7.45 * kCell));
    p.setBrush(QColor(0x70, 0x70, 0x70));
    p.drawRoundedRect(Cells(13.3, 7.7, 2.4, 1.5), 10, 10);
    p.setPen(Qt::white);
    p.drawText(Cells(13.3, 7.7, 2.4, 1.5), Qt::AlignCenter, QStringLiteral("MIXER"));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-demo-plant OUTPUT.png\n");
        return 2;
    }
    if (!DrawPlant().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "draw-demo-plant: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
