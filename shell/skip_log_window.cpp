/*
 * Builds a dialog around one read-only text box, which also holds the only copy of the log kept
 * here: SetLogText fills it, and Copy and Save read the text back from it. The dialogs and host
 * are kept as references, so both must outlive the window.
 */
#include "shell/skip_log_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/qt_bridge.h"
#include "shell/shell_dialogs.h"
#include "toolkit/dialogs.h"
#include "toolkit/language.h"
#include "toolkit/textfile.h"

namespace sorvalen {

SkipLogWindow::SkipLogWindow(QWidget* owner, ShellDialogs& dialogs, MessageBoxHost& host,
                             bool swedish)
    : QDialog(owner), dialogs_(dialogs), host_(host), swedish_(swedish) {
    setObjectName(QStringLiteral("frmSkipLog"));
    setWindowTitle(QString::fromUtf8(PickText(swedish, "Överhoppade filer", "Skipped files")));
    setSizeGripEnabled(true);

    txtLog = new QPlainTextEdit(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
    // Set after setReadOnly, which replaces these flags with its own: in the other order keyboard
    // selection would be lost.
    txtLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable and copyable, but nothing to type into: no caret.
    txtLog->setCursorWidth(0);
    // Long paths wrap: the whole line and its cause stay in view at any width.
    txtLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A path without spaces can be wider than the window, so a break inside a word must be
    // allowed.
    txtLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txtLog->setFont(LogFont());

    btnCopy = new QPushButton(QString::fromUtf8(PickText(swedish, "&Kopiera", "&Copy")), this);
    btnSave = new QPushButton(QString::fromUtf8(PickText(swedish, "&Spara...", "&Save...")), this);
    // The first letter is taken, by Spara in Swedish and by Copy in English, so the mnemonic is T
    // or L.
    btnClose = new QPushButton(QString::fromUtf8(PickText(swedish, "S&täng", "C&lose")), this);
    btnClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnSave);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtLog, 1);
    layout->addLayout(buttons);
    resize(720, 420);

    connect(btnCopy, &QPushButton::clicked, this, &SkipLogWindow::onCopyClicked);
    connect(btnSave, &QPushButton::clicked, this, [this] { onSaveClicked(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void SkipLogWindow::SetLogText(const QString& text) {
    txtLog->setPlainText(text);
}

void SkipLogWindow::onCopyClicked() {
    QGuiApplication::clipboard()->setText(txtLog->toPlainText());
}

bool SkipLogWindow::onSaveClicked() {
    const auto path = dialogs_.SaveFile(this, PickText(swedish_, "Spara loggen", "Save the log"));
    if (!path || path->empty()) return false;
    std::string text = ToUtf8(txtLog->toPlainText());
    // The last line gets its line end too: "a\nb" is written as "a\nb\n", while an empty log gives
    // an empty text.
    if (!text.empty()) text += '\n';
    if (WriteTextFile(*path, text, TextEncoding::Ansi)) return true;
    // Cancelling has returned above without a message, so only a failed write is reported.
    ShowError(host_, swedish_,
              std::string(PickText(swedish_, "Loggen kunde inte sparas:\n",
                                   "The log could not be saved:\n")) +
                  *path);
    return false;
}

}  // namespace sorvalen
