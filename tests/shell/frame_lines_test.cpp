// The lines both windows draw, read back as pixels of the rendered windows.
#include <QPainter>

#include "shell/copy_or_move.h"
#include "shell/frame_lines.h"
#include "shell/qt_bridge.h"
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

// Renders the main window and the copy-or-move prompt into images and compares chosen pixels and
// whole rectangle outlines with shades worked out from the window's own background, so that the
// checks hold under any palette. Window tests follow one order: set the command line switch if
// there is one, make and show the window, grab it, read its colour, then compare. The main window
// is checked with and without the switch, at partly the same coordinates, and the prompt with
// several spellings of it. The last tests need no window: they call the drawing routines on a
// small white image.
enum class Shade { Window, Light, Dark, Outline };

// Coordinates count from the top left of the grabbed widget: the client area for the main window,
// the whole prompt for the prompt.
struct PixelCase {
    int x;
    int y;
    Shade shade;
};

QColor ShadeColor(Shade shade, Color window) {
    switch (shade) {
        case Shade::Window:
            return ToQColor(window);
        case Shade::Light:
            return ToQColor(LightenColor(window, 15));
        case Shade::Dark:
            return ToQColor(DarkenColor(window, 15));
        case Shade::Outline:
            return ToQColor(DarkenColor(window, 40));
    }
    // Reached only by a value outside the enumeration; the invalid colour it returns equals no
    // pixel that lies inside an image.
    return {};
}

// Uses EXPECT, so one run reports each wrong pixel with its position instead of stopping at the
// first.
void ExpectPixels(const QImage& image, const std::vector<PixelCase>& cases, Color window) {
    for (const PixelCase& c : cases) {
        EXPECT_EQ(image.pixelColor(c.x, c.y), ShadeColor(c.shade, window))
            << "at " << c.x << "," << c.y;
    }
}

// Every pixel of the rectangle's outline (inclusive corners) has the colour.
void ExpectOutline(const QImage& image, QRect r, const QColor& top, const QColor& bottom) {
    for (int x = r.left(); x <= r.right(); ++x) {
        // The top right and bottom left corners belong to the bottom colour. For the outline
        // (24,224)-(687,249), the top row is in the top colour for x from 24 to 686, and (687,224)
        // already has the bottom one.
        const bool cornerRight = x == r.right();
        // ASSERT leaves this helper at the first wrong pixel, which spares a misplaced outline
        // hundreds of messages; the calling test still goes on.
        ASSERT_EQ(image.pixelColor(x, r.top()), cornerRight ? bottom : top) << x;
        ASSERT_EQ(image.pixelColor(x, r.bottom()), bottom) << x;
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const bool cornerBottom = y == r.bottom();
        ASSERT_EQ(image.pixelColor(r.left(), y), cornerBottom ? bottom : top) << y;
        ASSERT_EQ(image.pixelColor(r.right(), y), bottom) << y;
    }
}

using FrameLinesTest = ShellTest;

TEST_F(FrameLinesTest, WithoutLinesOnlyTheProgressImagesAreOutlined) {
    MainWindow& w = MakeWindow();
    w.show();
    const QImage image = Grab(*w.ClientArea);
    const Color window = WindowColor(*w.ClientArea);
    const QColor outline = ShadeColor(Shade::Outline, window);
    // The same colour for both sides means a plain outline without a bevel.
    ExpectOutline(image, QRect(QPoint(24, 224), QPoint(687, 249)), outline, outline);
    ExpectOutline(image, QRect(QPoint(24, 304), QPoint(687, 329)), outline, outline);
    // Most of these points are where the frames and separators run when the switch is given; here
    // they must show bare background. The last two lie diagonally just outside the first progress
    // image's outline, at its top left and bottom right.
    ExpectPixels(image,
                 {{8, 8, Shade::Window},
                  {9, 9, Shade::Window},
                  {100, 8, Shade::Window},
                  {704, 480, Shade::Window},
                  {100, 168, Shade::Window},
                  {100, 169, Shade::Window},
                  {100, 424, Shade::Window},
                  {23, 223, Shade::Window},
                  {688, 250, Shade::Window}},
                 window);
}

TEST_F(FrameLinesTest, WithLinesTheMainWindowHasFramesSeparatorsAndBevels) {
    // Set before the window is made, so that the switch is in place both when it is built and when
    // it is painted.
    SetCommandLineArguments(std::vector<std::string>{"/lines"});
    MainWindow& w = MakeWindow();
    w.show();
    const QImage image = Grab(*w.ClientArea);
    const Color window = WindowColor(*w.ClientArea);
    ExpectPixels(image,
                 {// Outer frame (8,8)-(704,480): sunken, dark top and left.
                  {100, 8, Shade::Dark},
                  {8, 100, Shade::Dark},
                  {8, 8, Shade::Dark},
                  {100, 480, Shade::Light},
                  {704, 100, Shade::Light},
                  {704, 8, Shade::Light},
                  {8, 480, Shade::Light},
                  {704, 480, Shade::Light},
                  {705, 100, Shade::Window},
                  {100, 481, Shade::Window},
                  {7, 100, Shade::Window},
                  // Inner frame (9,9)-(703,479): raised, light top and left.
                  {100, 9, Shade::Light},
                  {9, 100, Shade::Light},
                  {100, 479, Shade::Dark},
                  {703, 100, Shade::Dark},
                  {703, 9, Shade::Dark},
                  {9, 479, Shade::Dark},
                  {10, 100, Shade::Window},
                  // Separators: dark row y, light row y + 1, from x = 24 to 687.
                  {24, 168, Shade::Dark},
                  {687, 168, Shade::Dark},
                  {24, 169, Shade::Light},
                  {687, 169, Shade::Light},
                  {688, 168, Shade::Window},
                  {23, 168, Shade::Window},
                  {300, 216, Shade::Dark},
                  {300, 256, Shade::Dark},
                  {300, 296, Shade::Dark},
                  {300, 336, Shade::Dark},
                  {300, 368, Shade::Dark},
                  {300, 424, Shade::Dark},
                  {300, 425, Shade::Light},
                  {300, 426, Shade::Window}},
                 window);
    const QColor dark = ShadeColor(Shade::Dark, window);
    const QColor light = ShadeColor(Shade::Light, window);
    // With the switch, the progress images trade their single outline shade for a sunken bevel,
    // dark at the top and left and light at the bottom and right, at unchanged coordinates.
    ExpectOutline(image, QRect(QPoint(24, 224), QPoint(687, 249)), dark, light);
    ExpectOutline(image, QRect(QPoint(24, 304), QPoint(687, 329)), dark, light);
}

struct SwitchCase {
    const char* argument;
    bool lines;
};

class PromptLinesTest : public ShellTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(PromptLinesTest, PromptDrawsTheEtchedFrameOnlyWithTheSwitch) {
    SetCommandLineArguments(std::vector<std::string>{GetParam().argument});
    CopyOrMovePrompt prompt(regional.swedish);
    prompt.show();
    const QImage image = Grab(prompt);
    // The frame runs round the whole prompt, the subject and Cancel below the buttons included.
    ASSERT_EQ(image.size(), QSize(289, 224));
    const Color window = WindowColor(prompt);
    const bool lines = GetParam().lines;
    // Without the switch each expectation falls back to the background, so one list proves both
    // that the frame is there and that it is absent. The outer frame spans x 8 to 280 and y 8 to
    // 215 in a 289 by 224 image, which leaves 8 pixels free on all four sides.
    ExpectPixels(image,
                 {{100, 8, lines ? Shade::Dark : Shade::Window},
                  {8, 100, lines ? Shade::Dark : Shade::Window},
                  {40, 215, lines ? Shade::Light : Shade::Window},
                  {280, 100, lines ? Shade::Light : Shade::Window},
                  {100, 9, lines ? Shade::Light : Shade::Window},
                  {279, 100, lines ? Shade::Dark : Shade::Window},
                  {40, 214, lines ? Shade::Dark : Shade::Window},
                  {281, 100, Shade::Window},
                  {40, 216, Shade::Window}},
                 window);
}

// Letter case does not matter, but the slash does, and the word must match to its end: "/LINESX"
// is not the switch.
INSTANTIATE_TEST_SUITE_P(Switches, PromptLinesTest,
                         ::testing::Values(SwitchCase{"/LINES", true}, SwitchCase{"/lines", true},
                                           SwitchCase{"-LINES", false},
                                           SwitchCase{"/LINESX", false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so an argument such as "/LINES" cannot serve as the name itself.
                             return ArgumentsName({info.param.argument});
                         });

TEST(FrameLineRoutines, LinesLeaveOutTheirEndPoint) {
    QImage image(20, 20, QImage::Format_RGB888);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before any pixel is read. Colours are given as
        // 0x00RRGGBB.
        QPainter painter(&image);
        DrawLineExclusive(painter, 2, 3, 10, 3, 0x00FF0000);     // rightwards
        DrawLineExclusive(painter, 5, 12, 5, 6, 0x0000FF00);     // upwards
        DrawLineExclusive(painter, 15, 15, 15, 15, 0x000000FF);  // empty
    }
    // The line from x = 2 to 10 colours 2 to 9, and the upward one from y = 12 to 6 colours 12
    // down to 7. Where start and end coincide, not even the start is drawn.
    EXPECT_EQ(image.pixelColor(2, 3), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(9, 3), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(10, 3), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(5, 12), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(5, 7), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(5, 6), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::white));
}

TEST(FrameLineRoutines, ControlBorderWithAGapSitsFurtherOut) {
    QImage image(40, 40, QImage::Format_RGB888);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // The control covers (10,10) to (17,15). A gap of 2 plus the line's own pixel moves each
        // side out by 3, giving 10 - 3 = 7, 17 + 3 = 20 and 15 + 3 = 18.
        DrawControlBorder(painter, QRect(10, 10, 8, 6), 0x00000000, 2);
    }
    // e = 3: from (7, 7) to (20, 18) inclusive.
    ExpectOutline(image, QRect(QPoint(7, 7), QPoint(20, 18)), Qt::black, Qt::black);
    // This pixel is in the gap between border and control and must stay untouched; the next one
    // checked is just right of the border.
    EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(21, 7), QColor(Qt::white));
}

}  // namespace
}  // namespace sorvalen::test
