// The main window's settings: the buffer size and the two check boxes, read at the start and
// written back at the end.
#include "shell/main_window.h"

#include <QCheckBox>
#include <QComboBox>

#include "engine/options.h"
#include "toolkit/ini_file.h"
#include "toolkit/settings_location.h"

namespace sorvalen {

namespace {

constexpr const char* kSection = "Main";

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
}

void MainWindow::SaveSettings() {
    // The user's configuration folder may not exist yet; any other folder is the user's choice.
    if (settingsFile_.empty() || (createSettingsFolder_ && !CreateSettingsFolder(settingsFile_))) {
        return;
    }
    WriteIniInteger(kSection, "BufferSize", cbBufferSize->currentIndex(), settingsFile_);
    WriteIniBool(kSection, "Overwrite", cbOverwrite->isChecked(), settingsFile_);
    WriteIniBool(kSection, "CopyFileDate", cbCopyFileDate->isChecked(), settingsFile_);
    WriteIniInteger(kSection, "ConflictMode", static_cast<std::int32_t>(ChosenConflictMode()),
                    settingsFile_);
    WriteIniBool(kSection, "SkipIdentical", mnuMainOptionsSkipIdentical->isChecked(),
                 settingsFile_);
}

}  // namespace sorvalen
