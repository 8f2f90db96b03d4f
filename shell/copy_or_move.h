// The copy-or-move prompt: a small modal window with the buttons "Kopiera" and "Flytta", what it
// asks about below them, and Cancel.
#pragma once

#include <QDialog>

#include <string>

#include "shell/prompt_choice.h"

class QLabel;
class QPushButton;

namespace sorvalen {

// The two lines the prompt shows of its subject, in the interface language.
std::string PromptSubjectLine(const PromptSubject& subject, bool swedish);
std::string PromptDestinationLine(const PromptSubject& subject, bool swedish);

class CopyOrMovePrompt : public QDialog {
    Q_OBJECT
  public:
    // Builds the prompt with its texts in the interface language; it stays hidden until Ask.
    // swedish: the language of its texts.
    explicit CopyOrMovePrompt(bool swedish = false, QWidget* parent = nullptr);

    // Shows the prompt modally with Copy enabled and Move enabled as given, and returns the
    // button pressed, or None when the window was closed without a choice.
    // subject: the files or the folder and the destination, named below the buttons.
    PromptChoice Ask(bool moveEnabled, const PromptSubject& subject = {});

    QLabel* lblCopyOrMove = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnMove = nullptr;
    // Two lines: "3 files: a.txt, ..." and "to /destination/"; the whole texts in its tooltip.
    QLabel* lblSubject = nullptr;
    // Adds nothing, as Escape and the close box.
    QPushButton* btnCancel = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void onCopyClicked();
    void onMoveClicked();

    PromptChoice choice_ = PromptChoice::None;  // the answer of the question on screen
    bool swedish_;
};

}  // namespace sorvalen
