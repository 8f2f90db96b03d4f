// The copy-or-move prompt: a small modal window with the buttons "Kopiera" and "Flytta".
#pragma once

#include <QDialog>

#include "shell/prompt_choice.h"

class QLabel;
class QPushButton;

namespace sorvalen {

class CopyOrMovePrompt : public QDialog {
    Q_OBJECT
  public:
    // Builds the prompt with its texts in the interface language; it stays hidden until Ask.
    // swedish: the language of its texts.
    explicit CopyOrMovePrompt(bool swedish = false, QWidget* parent = nullptr);

    // Shows the prompt modally with Copy enabled and Move enabled as given, and returns the
    // button pressed, or None when the window was closed without a choice.
    PromptChoice Ask(bool moveEnabled);

    QLabel* lblCopyOrMove = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnMove = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void onCopyClicked();
    void onMoveClicked();

    PromptChoice choice_ = PromptChoice::None;  // the answer of the question on screen
};

}  // namespace sorvalen
