// The two progress bars of the main window: a rendered picture of a light background, a green
// bar growing from the left and the percentage in the middle.
#pragma once

#include <QImage>
#include <QWidget>

#include "presentation/ratio.h"

namespace sorvalen {

// Narrower images are never rendered.
constexpr int kSmallestProgressWidth = 100;

// Renders a width x height RGB888 picture for percent: background LightenColor(windowColor, 15);
// for 1..99 a bar of ScaledRatio(percent, 100, width) columns, for 100 a full bar; for 1..100
// the text "<percent> %" centred; any other percent shows the background only.
// A note (a paused run's "pausad") follows the percentage: "45 % (pausad)", and shows at 0 too.
QImage RenderProgressImage(int width, int height, int percent, Color windowColor,
                           const QString& note = QString());

// An image control holding the percent to show; it shows its last rendered picture unscaled.
class ProgressImage : public QWidget {
    Q_OBJECT
  public:
    // An empty image; nothing is shown until the first Paint.
    explicit ProgressImage(QWidget* parent = nullptr);

    // The percent to show, as the run stores it before painting.
    int Percent() const { return percent_; }
    // Stores the percent without painting.
    void SetPercent(int percent) { percent_ = percent; }
    // The note after the percentage ("" for none); paints again when it changed.
    void SetNote(const QString& note);
    // Renders the picture again whatever it showed (its size changed).
    void Rerender();

    // Renders the picture from Percent, unless the control is narrower than 100 pixels or the
    // percent repeats the last painted one within 1..99 (0 and 100 are always rendered again).
    void Paint();

    // The picture shown (null before the first rendering).
    const QImage& Picture() const { return picture_; }
    // How many renderings happened; tests read it to see whether Paint drew.
    int RenderCount() const { return renderCount_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int percent_ = 0;
    int lastPainted_ = 0;
    int renderCount_ = 0;
    QString note_;
    QImage picture_;
};

}  // namespace sorvalen
