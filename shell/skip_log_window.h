// The whole skip log in a resizable read-only window, with Copy and Save.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace sorvalen {

class MessageBoxHost;
class ShellDialogs;

class SkipLogWindow : public QDialog {
    Q_OBJECT
  public:
    // A window over owner showing text; Save asks dialogs for the file name and reports a
    // failure through host.
    SkipLogWindow(QWidget* owner, ShellDialogs& dialogs, MessageBoxHost& host, bool swedish);

    // Replaces the text shown.
    void SetLogText(const QString& text);

    QPlainTextEdit* txtLog = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

    // Puts the whole log on the clipboard.
    void onCopyClicked();
    // Asks for a file and writes the log there (UTF-8, replaced safely); false when nothing was
    // written.
    bool onSaveClicked();

  private:
    ShellDialogs& dialogs_;
    MessageBoxHost& host_;
    bool swedish_;  // the language of the window and its messages
};

}  // namespace sorvalen
