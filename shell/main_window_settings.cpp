// The main window's settings: the buffer size and the two check boxes, read at the start and
// written back at the end.
#include "shell/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>

#include "engine/options.h"
#include "shell/shell_dialogs.h"
#include "toolkit/ini_file.h"
#include "toolkit/settings_location.h"

namespace sorvalen {

namespace {

constexpr const char* kSection = "Main";
// A stored side beyond any screen is no size the window ever had.
constexpr std::int32_t kLargestWindowSide = 65535;

}  // namespace

void MainWindow::ReadSettings() {
    if (settingsReadFile_.empty()) return;
    const std::int32_t bufferSize =
        ReadIniInteger(kSection, "BufferSize", cbBufferSize->currentIndex(), settingsReadFile_);
    // A stored index outside the list leaves the list without a selection; the run then uses
    // the default buffer size.
    cbBufferSize->setCurrentIndex(bufferSize >= 0 && bufferSize < kBufferSizeCount ? bufferSize
                                                                                   : -1);
    cbOverwrite->setChecked(
        ReadIniBool(kSection, "Overwrite", cbOverwrite->isChecked(), settingsReadFile_));
    cbCopyFileDate->setChecked(
        ReadIniBool(kSection, "CopyFileDate", cbCopyFileDate->isChecked(), settingsReadFile_));
    // A number the window does not offer keeps the default.
    const std::int32_t mode =
        ReadIniInteger(kSection, "ConflictMode", static_cast<std::int32_t>(ChosenConflictMode()),
                       settingsReadFile_);
    ChooseConflictMode(mode >= 0 && mode <= static_cast<std::int32_t>(ConflictMode::Ask)
                           ? static_cast<ConflictMode>(mode)
                           : ConflictMode::AlwaysReplace);
    mnuMainOptionsSkipIdentical->setChecked(ReadIniBool(
        kSection, "SkipIdentical", mnuMainOptionsSkipIdentical->isChecked(), settingsReadFile_));
    mnuMainOptionsExactNames->setChecked(ReadIniBool(
        kSection, "ExactNames", mnuMainOptionsExactNames->isChecked(), settingsReadFile_));
    mnuMainOptionsVerify->setChecked(ReadIniBool(
        kSection, "VerifyCopies", mnuMainOptionsVerify->isChecked(), settingsReadFile_));
    mnuMainOptionsLowPriority->setChecked(ReadIniBool(
        kSection, "LowPriority", mnuMainOptionsLowPriority->isChecked(), settingsReadFile_));
    mnuMainOptionsResume->setChecked(ReadIniBool(
        kSection, "ResumeCopies", mnuMainOptionsResume->isChecked(), settingsReadFile_));
    const bool ask = ReadIniBool(kSection, "AskOnErrors", false, settingsReadFile_);
    (ask ? mnuMainOptionsErrorsAsk : mnuMainOptionsErrorsSkip)->setChecked(true);
}

void MainWindow::ReadWindowSize() {
    if (settingsReadFile_.empty()) return;
    const std::int32_t width = ReadIniInteger(kSection, "WindowWidth", 0, settingsReadFile_);
    const std::int32_t height = ReadIniInteger(kSection, "WindowHeight", 0, settingsReadFile_);
    if (width > 0 && height > 0 && width <= kLargestWindowSide && height <= kLargestWindowSide) {
        savedSize_ = QSize(width, height);
    }
    savedMaximized_ = ReadIniBool(kSection, "WindowMaximized", false, settingsReadFile_);
    lastSourceFolder_ = ReadIniString(settingsReadFile_, kSection, "LastSourceFolder");
    lastDestinationFolder_ = ReadIniString(settingsReadFile_, kSection, "LastDestinationFolder");
}

std::optional<std::string> MainWindow::ChooseFolderFor(FolderPurpose purpose,
                                                       const std::string& prompt) {
    std::string& last =
        purpose == FolderPurpose::Source ? lastSourceFolder_ : lastDestinationFolder_;
    dialogs_->StartIn(last);
    std::optional<std::string> chosen = dialogs_->ChooseFolder(this, prompt);
    if (chosen && !chosen->empty()) last = *chosen;
    return chosen;
}

std::optional<std::vector<std::string>> MainWindow::OpenFilesToAdd() {
    dialogs_->StartIn(lastSourceFolder_);
    std::optional<std::vector<std::string>> files = dialogs_->OpenFiles(this, openDialogTitle_);
    if (files && !files->empty()) {
        const std::string& first = files->front();
        const std::size_t slash = first.rfind('/');
        if (slash != std::string::npos)
            lastSourceFolder_ = slash == 0 ? "/" : first.substr(0, slash);
    }
    return files;
}

void MainWindow::SaveSettings() {
    // The user's configuration folder may not exist yet; any other folder is the user's choice.
    if (settingsFile_.empty() || (createSettingsFolder_ && !CreateSettingsFolder(settingsFile_))) {
        return;
    }
    WriteIniInteger(kSection, "BufferSize", cbBufferSize->currentIndex(), settingsFile_);
    WriteIniBool(kSection, "Overwrite", cbOverwrite->isChecked(), settingsFile_);
    WriteIniBool(kSection, "CopyFileDate", cbCopyFileDate->isChecked(), settingsFile_);
    // A folder name with a line break cannot be kept; the chooser then starts where it likes.
    WriteIniString(settingsFile_, kSection, "LastSourceFolder", lastSourceFolder_);
    WriteIniString(settingsFile_, kSection, "LastDestinationFolder", lastDestinationFolder_);
    // The size the user gave the window, once it was shown where it fits (not scrolled).
    if (centred_ && scroller_ == nullptr) {
        const QSize normal = isMaximized() ? normalGeometry().size() : size();
        WriteIniInteger(kSection, "WindowWidth", normal.width(), settingsFile_);
        WriteIniInteger(kSection, "WindowHeight", normal.height(), settingsFile_);
        WriteIniBool(kSection, "WindowMaximized", isMaximized(), settingsFile_);
    }
    WriteIniInteger(kSection, "ConflictMode", static_cast<std::int32_t>(ChosenConflictMode()),
                    settingsFile_);
    WriteIniBool(kSection, "SkipIdentical", mnuMainOptionsSkipIdentical->isChecked(),
                 settingsFile_);
    WriteIniBool(kSection, "ExactNames", mnuMainOptionsExactNames->isChecked(), settingsFile_);
    WriteIniBool(kSection, "VerifyCopies", mnuMainOptionsVerify->isChecked(), settingsFile_);
    WriteIniBool(kSection, "LowPriority", mnuMainOptionsLowPriority->isChecked(), settingsFile_);
    WriteIniBool(kSection, "ResumeCopies", mnuMainOptionsResume->isChecked(), settingsFile_);
    WriteIniBool(kSection, "AskOnErrors", mnuMainOptionsErrorsAsk->isChecked(), settingsFile_);
}

}  // namespace sorvalen
