#include "shell/shell_dialogs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "shell/chosen_folder.h"
#include "shell/copy_or_move.h"
#include "shell/mnemonics.h"
#include "shell/qt_bridge.h"
#include "shell/qt_translations.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

// The folder chooser. The desktop's dialog (the platform theme's or the portal's) is used where
// there is one; its answer is only the folder it selected, which the caller checks. Qt's own
// dialog, the fallback, answers with the folder it shows, which is the parent after a full path
// was typed without a trailing "/" and accepted with Enter: there the typed text is the answer
// when it names a folder or nothing at all yet (a folder to be created).
// No Q_OBJECT: Qt uses a native dialog only for the class QFileDialog itself.
class FolderDialog : public QFileDialog {
  public:
    FolderDialog(QWidget* owner, const QString& caption) : QFileDialog(owner, caption) {
        setObjectName(QStringLiteral("FolderDialog"));
        setFileMode(QFileDialog::Directory);
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    }

    // The path the dialog answered with: the typed one where it decided, else the selected
    // one (a local path, or the address as text when the desktop's dialog gave another kind).
    std::optional<std::string> Answer() const {
        if (typed_) return typed_;
        const QList<QUrl> urls = selectedUrls();
        if (urls.isEmpty() || urls.first().isEmpty()) return std::nullopt;
        const QUrl& url = urls.first();
        return EncodePath(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }

    // Takes the typed text when it names a folder or nothing; anything else goes Qt's way.
    // Only Qt's own dialog has the line edit; a native dialog goes straight to Qt's accept.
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
                if (::stat(path.c_str(), &st) == 0
                        ? S_ISDIR(st.st_mode)
                        : ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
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

// Runs a file dialog with the interface language's labels (the desktop's dialog where there is
// one): the picked local paths, empty when it was cancelled. Links are handed back as
// themselves, never resolved to their targets, as far as the dialog lets the program say so.
// An address that is not a local file (a desktop's dialog may offer network places) names
// nothing the program can open, so it is left out.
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
    QStringList picked;
    for (const QUrl& url : dialog.selectedUrls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) picked.push_back(url.toLocalFile());
    }
    return picked;
}

}  // namespace

QtShellDialogs::QtShellDialogs(bool swedish, FileSystem* fs)
    : swedish_(swedish), fs_(fs != nullptr ? fs : &SystemFileSystem()) {}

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
    // Whatever the dialog was, its answer is looked at here; a refused one opens it again.
    for (;;) {
        FolderDialog dialog(owner, ToQString(prompt));
        if (!startFolder_.empty()) dialog.setDirectory(QFile::decodeName(startFolder_.c_str()));
        SetFileDialogTexts(dialog, swedish_, /*folderMode=*/true);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const std::optional<std::string> answer = dialog.Answer();
        if (!answer) return std::nullopt;
        const ChosenFolder chosen = CheckChosenFolder(*fs_, *answer);
        if (chosen.kind == ChosenKind::Folder) return chosen.path;
        if (chosen.kind == ChosenKind::Missing && OfferToCreate(owner, chosen.path)) {
            return chosen.path;
        }
        if (chosen.kind == ChosenKind::NotAFolder) {
            MessageBox(owner, BoxIcon::Error, BoxButtons::Ok, PickText(swedish_, "Fel", "Error"),
                       PickText(swedish_, "\"" + chosen.path + "\" är inte en mapp.",
                                "\"" + chosen.path + "\" is not a folder."));
        }
    }
}

bool QtShellDialogs::OfferToCreate(QWidget* owner, const std::string& folder) {
    const BoxAnswer answer = MessageBox(
        owner, BoxIcon::Question, BoxButtons::YesNo, PickText(swedish_, "Bekräfta", "Confirm"),
        PickText(swedish_, "Mappen \"" + folder + "\" finns inte. Skapa den?",
                 "The folder \"" + folder + "\" does not exist. Create it?"));
    if (answer != BoxAnswer::Yes) return false;
    // As mkdir -p, but a link put in place of a new folder meanwhile is never entered.
    const int fd = OpenOrCreateFolders(*fs_, folder);
    if (fd >= 0) {
        fs_->Close(fd);
        return true;
    }
    MessageBox(owner, BoxIcon::Error, BoxButtons::Ok, PickText(swedish_, "Fel", "Error"),
               PickText(swedish_, "Kunde inte skapa mappen \"" + folder + "\": ",
                        "Could not create the folder \"" + folder + "\": ") +
                   std::strerror(-fd));
    return false;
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
