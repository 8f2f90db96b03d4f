#include "shell/shell_dialogs.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "platform/paths.h"
#include "shell/copy_or_move.h"
#include "shell/mnemonics.h"
#include "shell/qt_bridge.h"
#include "shell/qt_translations.h"

namespace sorvalen {

namespace {

// The folder chooser: Qt's own dialog (not the platform's), except that a typed text naming an
// existing folder is the answer as typed. Qt's dialog answers with the folder it shows, which is
// the parent after a full path was typed without a trailing "/" and accepted with Enter.
class FolderDialog : public QFileDialog {
  public:
    FolderDialog(QWidget* owner, const QString& caption) : QFileDialog(owner, caption) {
        setObjectName(QStringLiteral("FolderDialog"));
        setFileMode(QFileDialog::Directory);
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                   QFileDialog::DontUseNativeDialog);
    }

    // The typed folder when it decided the answer, else nothing (Qt's selection then counts).
    const std::optional<std::string>& Typed() const { return typed_; }

    // Takes the typed text when it names a folder; anything else goes Qt's way.
    void accept() override {
        typed_.reset();
        if (const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            QString text = edit->text();
            if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
                text.replace(0, 1, QDir::homePath());
            }
            if (!text.isEmpty()) {
                const std::string path =
                    AbsolutePath(EncodePath(text), EncodePath(directory().absolutePath()));
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    typed_ = path;
                    QDialog::accept();
                    return;
                }
            }
        }
        QFileDialog::accept();
    }

  private:
    std::optional<std::string> typed_;
};

// Runs a file dialog with the interface language's labels: the picked paths, empty when it was
// cancelled. Links are handed back as themselves, never resolved to their targets.
QStringList RunFileDialog(bool swedish, QWidget* owner, const QString& title,
                          QFileDialog::FileMode mode,
                          QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen,
                          const std::string& startFolder = std::string()) {
    QFileDialog dialog(owner, title);
    if (!startFolder.empty()) dialog.setDirectory(QFile::decodeName(startFolder.c_str()));
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    if (mode != QFileDialog::Directory) dialog.setNameFilter(QStringLiteral("*"));
    SetFileDialogTexts(dialog, swedish, mode == QFileDialog::Directory,
                       accept == QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

QtShellDialogs::QtShellDialogs(bool swedish) : swedish_(swedish) {}

QtShellDialogs::~QtShellDialogs() {
    // A widget may only be deleted while the application object exists.
    if (QCoreApplication::instance() != nullptr) delete ownPrompt_;
}

std::optional<std::vector<std::string>> QtShellDialogs::OpenFiles(QWidget* owner,
                                                                  const std::string& title) {
    const QStringList picked =
        RunFileDialog(swedish_, owner, ToQString(title), QFileDialog::ExistingFiles,
                      QFileDialog::AcceptOpen, startFolder_);
    if (picked.isEmpty()) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(picked.size()));
    for (const QString& path : picked) paths.push_back(EncodePath(path));
    return paths;
}

std::optional<std::string> QtShellDialogs::ChooseFolder(QWidget* owner, const std::string& prompt) {
    FolderDialog dialog(owner, ToQString(prompt));
    if (!startFolder_.empty()) dialog.setDirectory(QFile::decodeName(startFolder_.c_str()));
    SetFileDialogTexts(dialog, swedish_, /*folderMode=*/true);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    if (dialog.Typed()) return dialog.Typed();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    // In the form the contract promises (absolute, no trailing "/"), whatever Qt's form.
    return AbsolutePath(EncodePath(chosen.first()), EncodePath(QDir::currentPath()));
}

std::optional<std::string> QtShellDialogs::OpenFile(QWidget* owner, const std::string& title) {
    const QString picked =
        RunFileDialog(swedish_, owner, ToQString(title), QFileDialog::ExistingFile).value(0);
    if (picked.isEmpty()) return std::nullopt;
    return EncodePath(picked);
}

std::optional<std::string> QtShellDialogs::SaveFile(QWidget* owner, const std::string& title) {
    const QString picked = RunFileDialog(swedish_, owner, ToQString(title), QFileDialog::AnyFile,
                                         QFileDialog::AcceptSave)
                               .value(0);
    if (picked.isEmpty()) return std::nullopt;
    return EncodePath(picked);
}

PromptChoice QtShellDialogs::CopyOrMove(bool moveEnabled, const PromptSubject& subject) {
    CopyOrMovePrompt* prompt = prompt_;
    if (prompt == nullptr) {
        if (ownPrompt_ == nullptr) ownPrompt_ = new CopyOrMovePrompt(swedish_);
        prompt = ownPrompt_;
    }
    return prompt->Ask(moveEnabled, subject);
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
        case BoxIcon::Warning:
            box.setIcon(QMessageBox::Warning);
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
    SetMessageBoxTexts(box, swedish_);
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

namespace {

QMessageBox::Icon BoxIconOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

int QtShellDialogs::Choose(QWidget* owner, BoxIcon icon, const std::string& title,
                           const std::string& message, const std::vector<std::string>& buttons) {
    QMessageBox box(owner);
    box.setWindowTitle(ToQString(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(message));
    box.setIcon(BoxIconOf(icon));
    QStringList labels;
    for (const std::string& text : buttons) labels.push_back(ToQString(text));
    std::vector<QPushButton*> shown;
    for (const QString& label : WithMnemonics(labels)) {
        shown.push_back(box.addButton(
            label, shown.empty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
    }
    if (!shown.empty()) box.setDefaultButton(shown.front());
    box.exec();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (box.clickedButton() == shown[i]) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace sorvalen
