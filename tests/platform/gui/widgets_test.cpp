// The widget helpers: which mouse button a picture button reports, the visible flag that worker
// threads read, and transparent colours.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "platform/gui/picture_control.h"
#include "platform/gui/speed_button.h"
#include "qt_application.h"

namespace {

using platform::MouseButton;

VOKRIN_TEST_QAPPLICATION();

// A 4 x 4 picture: white with a red centre; its bottom-left pixel is white.
QImage RedOnWhite() {
    // RGB32 carries no transparency of its own, so where the picture is see-through later, that
    // comes from the chosen colour and not from the image.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixelColor(1, 1, Qt::red);
    image.setPixelColor(2, 2, Qt::red);
    return image;
}

TEST(SpeedButton, ReportsEachMouseButtonOnPressAndRelease) {
    QWidget window;
    platform::SpeedButton button(&window);
    button.setGeometry(0, 0, 49, 49);
    std::vector<std::pair<char, MouseButton>> events;
    button.OnMouseDown([&](platform::SpeedButton* sender, MouseButton b) {
        EXPECT_EQ(sender, &button);
        events.emplace_back('d', b);
    });
    button.OnMouseUp([&](platform::SpeedButton*, MouseButton b) { events.emplace_back('u', b); });
    window.show();
    for (const Qt::MouseButton b :
         {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton}) {
        // mouseClick sends a press and a release, so each button adds a d and a u entry. The back
        // button has no value of its own and arrives as Other.
        QTest::mouseClick(&button, b);
    }
    const std::vector<std::pair<char, MouseButton>> expected = {
        {'d', MouseButton::Left},  {'u', MouseButton::Left},   {'d', MouseButton::Right},
        {'u', MouseButton::Right}, {'d', MouseButton::Middle}, {'u', MouseButton::Middle},
        {'d', MouseButton::Other}, {'u', MouseButton::Other}};
    EXPECT_EQ(events, expected);
}

// A press whose release cannot come any more ends with a mouse-up at once, one for each button
// held; a real release that comes after all is not reported a second time.
TEST(SpeedButton, APressWhoseReleaseCannotComeEndsAtOnce) {
    QWidget other;  // a second top-level window of the program
    const struct {
        const char* name;
        // Does what makes the release impossible; it is called twice in each case.
        std::function<void(QWidget& window, platform::SpeedButton& button)> lose;
    } cases[] = {
        {"the button hidden", [](QWidget&, platform::SpeedButton& b) { b.hide(); }},
        {"its window hidden", [](QWidget& w, platform::SpeedButton&) { w.hide(); }},
        {"the button disabled", [](QWidget&, platform::SpeedButton& b) { b.setEnabled(false); }},
        {"cancelled", [](QWidget&, platform::SpeedButton& b) { b.CancelPress(); }},
        {"another window activated",
         [&other](QWidget&, platform::SpeedButton&) {
             other.show();
             other.activateWindow();
             // A failed ASSERT leaves just this lambda; the test goes on, and the comparison of
             // events still takes place.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        platform::SpeedButton button(&window);
        button.setGeometry(0, 0, 49, 49);
        std::vector<std::pair<char, MouseButton>> events;
        button.OnMouseDown(
            [&](platform::SpeedButton*, MouseButton b) { events.emplace_back('d', b); });
        button.OnMouseUp(
            [&](platform::SpeedButton*, MouseButton b) { events.emplace_back('u', b); });
        window.show();
        window.activateWindow();
        // The window has to be active first: otherwise activating the other window would take
        // nothing away from it, and the presses would have no reason to end.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Right goes down before left, yet the expected mouse-ups come left first, so their order
        // is not the order of the presses.
        QTest::mousePress(&button, Qt::RightButton);
        QTest::mousePress(&button, Qt::LeftButton);
        c.lose(window, button);
        // The two releases arrive after the presses were already ended and must add no entries.
        QTest::mouseRelease(&button, Qt::RightButton);
        QTest::mouseRelease(&button, Qt::LeftButton);
        c.lose(window, button);  // twice: still one mouse-up
        const std::vector<std::pair<char, MouseButton>> expected = {{'d', MouseButton::Right},
                                                                    {'d', MouseButton::Left},
                                                                    {'u', MouseButton::Left},
                                                                    {'u', MouseButton::Right}};
        EXPECT_EQ(events, expected);
    }
}

TEST(SpeedButton, MirrorsItsVisibleFlagAndKeepsItsOwnGlyph) {
    QWidget window;
    platform::SpeedButton button(&window);
    // The window has not been shown, so QWidget::isVisible would be false here; the flag follows
    // the button's own hidden state.
    EXPECT_TRUE(button.VisibleFlag());  // a child counts as visible until it is hidden
    button.hide();
    EXPECT_FALSE(button.VisibleFlag());
    button.show();
    EXPECT_TRUE(button.VisibleFlag());

    QImage glyph = RedOnWhite();
    button.SetGlyph(glyph);
    // The caller's image is changed after it was handed over; the button must still hold the red
    // pixel.
    glyph.fill(Qt::blue);
    EXPECT_EQ(button.Glyph().pixelColor(1, 1), QColor(Qt::red));
    button.SetTag(-7);
    EXPECT_EQ(button.Tag(), -7);
}

TEST(SpeedButtonAndPicture, TheirTransparentColourShowsWhatLiesBeneath) {
    QWidget window;
    window.setFixedSize(8, 4);
    // The window paints its green background itself, so green in the shot below means that a
    // widget left the pixel uncovered.
    window.setAutoFillBackground(true);
    QPalette colors = window.palette();
    colors.setColor(QPalette::Window, Qt::green);
    window.setPalette(colors);

    platform::SpeedButton button(&window);  // transparent: its bottom-left colour, white
    button.setGeometry(0, 0, 4, 4);
    button.SetGlyph(RedOnWhite());
    platform::PictureControl picture(&window);  // transparent: white, as asked
    picture.setGeometry(4, 0, 4, 4);
    picture.SetPicture(RedOnWhite());
    picture.SetTransparentColor(QColor(Qt::white));

    // grab renders the window with its children into a pixmap, so the window need not have been
    // shown.
    const QImage shot = window.grab().toImage();
    // Offset 0 is the button and 4 the picture. Pixels (0,0) and (3,3) are white in the source and
    // must turn green, while (1,1) stays red.
    for (const int left : {0, 4}) {
        EXPECT_EQ(shot.pixelColor(left + 0, 0), QColor(Qt::green)) << left;
        EXPECT_EQ(shot.pixelColor(left + 1, 1), QColor(Qt::red)) << left;
        EXPECT_EQ(shot.pixelColor(left + 3, 3), QColor(Qt::green)) << left;
    }
}

}  // namespace
