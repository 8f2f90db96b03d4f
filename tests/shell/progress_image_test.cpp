// The progress bar pictures and when they are rendered.
#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "shell/progress_image.h"
#include "shell/qt_bridge.h"
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

constexpr int kWidth = 662;
constexpr int kHeight = 24;
const QColor kBar(153, 255, 153);
// A window colour whose lightened background is not white, so it cannot pass for anything else.
constexpr Color kWindow = 0x00A0B4C8;  // red 160, green 180, blue 200
const QColor kBackground(175, 195, 215);

// The columns of a row that have the given colour, as one run from the left (-1 when the run
// is broken by another colour before the rest of the row has a different one).
int LeadingRun(const QImage& image, int y, const QColor& color) {
    int x = 0;
    while (x < image.width() && image.pixelColor(x, y) == color) ++x;
    return x;
}

// Pixels that are neither bar nor background: the text.
int TextPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c != kBar && c != kBackground) ++count;
        }
    }
    return count;
}

struct BarCase {
    int percent;
    int barWidth;
};

class ProgressRenderTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressRenderTest, BarCoversTheRoundedShareOfTheWidth) {
    const BarCase& c = GetParam();
    const QImage image = RenderProgressImage(kWidth, kHeight, c.percent, kWindow);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    for (int y : {0, kHeight - 1}) {
        EXPECT_EQ(LeadingRun(image, y, kBar), c.barWidth) << "row " << y;
        for (int x = c.barWidth; x < kWidth; ++x) {
            ASSERT_EQ(image.pixelColor(x, y), kBackground) << x << "," << y;
        }
    }
    EXPECT_GT(TextPixels(image), 0);
}

INSTANTIATE_TEST_SUITE_P(Percents, ProgressRenderTest,
                         ::testing::Values(BarCase{1, 7}, BarCase{25, 166}, BarCase{75, 496},
                                           BarCase{99, 655}, BarCase{100, kWidth}),
                         [](const ::testing::TestParamInfo<BarCase>& info) {
                             return "Percent" + std::to_string(info.param.percent);
                         });

TEST(ProgressRender, OutOfRangePercentShowsOnlyTheBackground) {
    for (int percent : {0, 150, -3, 101}) {
        const QImage image = RenderProgressImage(kWidth, kHeight, percent, kWindow);
        EXPECT_EQ(LeadingRun(image, 0, kBackground), kWidth) << percent;
        EXPECT_EQ(TextPixels(image), 0) << percent;
    }
}

TEST(ProgressRender, TextIsCentredAndGreen) {
    const QImage image = RenderProgressImage(kWidth, kHeight, 50, kWindow);
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    int darkGreen = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == kBar || c == kBackground) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40 && c.green() < 200) {
                ++darkGreen;
            }
        }
    }
    ASSERT_GE(right, left);
    // Glyph ink sits inside the measured extent, so its centre is near the image centre.
    EXPECT_NEAR((left + right) / 2.0, kWidth / 2.0, 6.0);
    EXPECT_NEAR((top + bottom) / 2.0, kHeight / 2.0, 4.0);
    EXPECT_GT(darkGreen, 0);
}

TEST(ProgressRender, BackgroundIsTheLightenedWindowColourWithoutWrapping) {
    const QImage image = RenderProgressImage(kWidth, kHeight, 0, 0x000AFAF0);  // 10, 250, 240
    EXPECT_EQ(image.pixelColor(0, 0), QColor(25, 255, 255));
}

class ProgressImageWidgetTest : public ::testing::Test {
  protected:
    ProgressImage image;
    void SetUp() override { image.resize(kWidth, kHeight); }
    int Paint(int percent) {
        image.SetPercent(percent);
        image.Paint();
        return image.RenderCount();
    }
};

TEST_F(ProgressImageWidgetTest, RepeatedPercentIsNotRenderedAgainExceptZeroAndHundred) {
    EXPECT_EQ(Paint(0), 1);
    EXPECT_EQ(Paint(0), 2);
    EXPECT_EQ(Paint(42), 3);
    EXPECT_EQ(Paint(42), 3);
    EXPECT_EQ(Paint(43), 4);
    EXPECT_EQ(Paint(100), 5);
    EXPECT_EQ(Paint(100), 6);
    // Only 0 and 100 are exempt from the repeat check; an out-of-range percent is not.
    EXPECT_EQ(Paint(150), 7);
    EXPECT_EQ(Paint(150), 7);
    EXPECT_EQ(Paint(-3), 8);
    EXPECT_EQ(image.Percent(), -3);
    const Color window = ToColor(image.palette().color(QPalette::Button));
    EXPECT_EQ(image.Picture(), RenderProgressImage(kWidth, kHeight, -3, window));
}

TEST_F(ProgressImageWidgetTest, NarrowImageIsNeverRendered) {
    image.resize(kSmallestProgressWidth - 1, kHeight);
    for (int percent : {0, 50, 100}) EXPECT_EQ(Paint(percent), 0);
    EXPECT_TRUE(image.Picture().isNull());
    image.resize(kSmallestProgressWidth, kHeight);
    EXPECT_EQ(Paint(50), 1);
}

using WindowProgressTest = ShellTest;

TEST_F(WindowProgressTest, BothBarsArePaintedAtZeroWhenTheWindowIsCreated) {
    MainWindow& w = MakeWindow();
    for (ProgressImage* bar : {w.ImageProgressCurrent, w.ImageProgressAll}) {
        EXPECT_EQ(bar->RenderCount(), 1);
        EXPECT_EQ(bar->Percent(), 0);
        const Color window = WindowColor(w);
        EXPECT_EQ(bar->Picture(), RenderProgressImage(kWidth, kHeight, 0, window));
    }
    w.SetProgressCurrent(25);
    EXPECT_EQ(w.ImageProgressCurrent->Percent(), 25);
    EXPECT_EQ(w.ImageProgressCurrent->RenderCount(), 2);
    EXPECT_EQ(w.ImageProgressAll->RenderCount(), 1);
    w.show();
    const QImage shown = Grab(*w.ImageProgressCurrent);
    EXPECT_EQ(LeadingRun(shown, 0, kBar), 166);
}

}  // namespace
}  // namespace sorvalen::test
