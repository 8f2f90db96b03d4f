// The copy-or-move prompt: a small modal window with the buttons "Kopiera" and "Flytta".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace sorvalen {

// The prompt's answers as modal results; anything else means no choice.
constexpr int kResultCopy = 255;
constexpr int kResultMove = 240;

class TfrmCopyOrMove : public QDialog {
    Q_OBJECT
  public:
    // Builds the prompt with its texts in the interface language; it stays hidden until Ask.
    // swedish: the language of its texts.
    explicit TfrmCopyOrMove(bool swedish = false, QWidget* parent = nullptr);

    // Shows the prompt modally with Copy enabled and Move enabled as given, and returns 255 for
    // Copy, 240 for Move, or another value when the window was closed without a choice.
    int Ask(bool moveEnabled);

    QLabel* lblCopyOrMove = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnMove = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void btnCopyClick();
    void btnMoveClick();
};

}  // namespace sorvalen
