#include "shell/shell_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "shell/copy_or_move.h"
#include "shell/qt_bridge.h"
#include "shell/qt_translations.h"

namespace sorvalen {

namespace {

// Runs a file dialog with the interface language's labels: the picked paths, empty when it was
// cancelled. Links are handed back as themselves, never resolved to their targets.
QStringList RunFileDialog(QWidget* owner, const QString& title, QFileDialog::FileMode mode,
                          QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen) {
    QFileDialog dialog(owner, title);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    if (mode != QFileDialog::Directory) dialog.setNameFilter(QStringLiteral("*"));
    SetFileDialogTexts(dialog, mode == QFileDialog::Directory, accept == QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

QtShellDialogs::QtShellDialogs() = default;

QtShellDialogs::~QtShellDialogs() {
    // A widget may only be deleted while the application object exists; the process-wide
    // instance outlives it and leaves its prompt to the end of the process.
    if (QCoreApplication::instance() != nullptr) delete ownPrompt_;
}

std::optional<std::vector<std::string>> QtShellDialogs::OpenFiles(QWidget* owner,
                                                                  const std::string& title) {
    const QStringList picked = RunFileDialog(owner, ToQString(title), QFileDialog::ExistingFiles);
    if (picked.isEmpty()) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(picked.size()));
    for (const QString& path : picked) paths.push_back(EncodePath(path));
    return paths;
}

std::optional<std::string> QtShellDialogs::ChooseFolder(QWidget* owner, const std::string& prompt) {
    const QString chosen = RunFileDialog(owner, ToQString(prompt), QFileDialog::Directory).value(0);
    if (chosen.isEmpty()) return std::nullopt;
    return EncodePath(chosen);
}

std::optional<std::string> QtShellDialogs::OpenFile(QWidget* owner, const std::string& title) {
    const QString picked =
        RunFileDialog(owner, ToQString(title), QFileDialog::ExistingFile).value(0);
    if (picked.isEmpty()) return std::nullopt;
    return EncodePath(picked);
}

std::optional<std::string> QtShellDialogs::SaveFile(QWidget* owner, const std::string& title) {
    const QString picked =
        RunFileDialog(owner, ToQString(title), QFileDialog::AnyFile, QFileDialog::AcceptSave)
            .value(0);
    if (picked.isEmpty()) return std::nullopt;
    return EncodePath(picked);
}

int QtShellDialogs::CopyOrMove(bool moveEnabled) {
    TfrmCopyOrMove* prompt = prompt_;
    if (prompt == nullptr) {
        if (ownPrompt_ == nullptr) ownPrompt_ = new TfrmCopyOrMove();
        prompt = ownPrompt_;
    }
    return prompt->Ask(moveEnabled);
}

BoxAnswer QtShellDialogs::MessageBox(QWidget* owner, BoxIcon icon, BoxButtons buttons,
                                     const std::string& title, const std::string& message) {
    QMessageBox box(owner);
    box.setWindowTitle(ToQString(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(message));
    switch (icon) {
        case BoxIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case BoxIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case BoxIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case BoxButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case BoxButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case BoxButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            break;
    }
    SetMessageBoxTexts(box);
    box.exec();
    const QAbstractButton* pressed = box.clickedButton();
    if (pressed == nullptr) return BoxAnswer::None;
    switch (box.standardButton(const_cast<QAbstractButton*>(pressed))) {
        case QMessageBox::Ok:
            return BoxAnswer::Ok;
        case QMessageBox::Cancel:
            return BoxAnswer::Cancel;
        case QMessageBox::Yes:
            return BoxAnswer::Yes;
        case QMessageBox::No:
            return BoxAnswer::No;
        default:
            return BoxAnswer::None;
    }
}

QtShellDialogs& DefaultShellDialogs() {
    static QtShellDialogs dialogs;
    return dialogs;
}

}  // namespace sorvalen
