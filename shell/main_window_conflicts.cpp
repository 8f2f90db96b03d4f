// The main window's rules for an existing destination file: the choices of the Options menu and
// the question of the Ask mode.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>

#include "shell/main_window.h"
#include "shell/shell_dialogs.h"
#include "toolkit/language.h"

namespace sorvalen {

// Builds the menu choices for what happens when a destination file already exists, keeps them
// enabled or disabled to match the window's state, and translates between the checked action and a
// ConflictMode. The actions themselves hold the chosen mode; no separate field mirrors it. The
// Options menu and the Overwrite box must exist before the build step, because it adds to the one
// and reads the other.
void MainWindow::BuildConflictOptions() {
    const bool swedish = regional_.swedish;
    mnuMainOptions->addSeparator();
    conflictModes_ = new QActionGroup(this);
    conflictModes_->setExclusive(true);
    const auto addMode = [&](const char* name, const char* sv, const char* en) {
        QAction* action = mnuMainOptions->addAction(QString::fromUtf8(PickText(swedish, sv, en)));
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        conflictModes_->addAction(action);
        return action;
    };
    mnuMainOptionsAlwaysReplace =
        addMode("mnuMainOptionsAlwaysReplace", "Ersätt &alltid", "&Always replace");
    mnuMainOptionsReplaceOlder = addMode("mnuMainOptionsReplaceOlder", "Ersätt bara ä&ldre filer",
                                         "Replace only &older files");
    mnuMainOptionsAsk = addMode("mnuMainOptionsAsk", "F&råga", "As&k");
    // The group is exclusive, so checking one mode unchecks the others, and a click on the checked
    // one leaves it checked.
    mnuMainOptionsAlwaysReplace->setChecked(true);
    mnuMainOptions->addSeparator();
    mnuMainOptionsSkipIdentical = mnuMainOptions->addAction(QString::fromUtf8(
        PickText(swedish, "Hoppa över &identiska filer", "Skip &identical files")));
    mnuMainOptionsSkipIdentical->setObjectName(QStringLiteral("mnuMainOptionsSkipIdentical"));
    mnuMainOptionsSkipIdentical->setCheckable(true);
    // FAT, exFAT and NTFS refuse some names; unchecked, such a file gets a fitting name.
    mnuMainOptionsExactNames = mnuMainOptions->addAction(
        QString::fromUtf8(PickText(swedish, "Behåll &exakta filnamn", "Keep &exact file names")));
    mnuMainOptionsExactNames->setObjectName(QStringLiteral("mnuMainOptionsExactNames"));
    mnuMainOptionsExactNames->setCheckable(true);
    // Without "Overwrite" nothing is replaced: the ways of replacing have nothing to choose.
    connect(cbOverwrite, &QCheckBox::toggled, this, [this] { UpdateConflictOptions(); });
    // toggled fires only on a change, so the starting state has to be applied once here.
    UpdateConflictOptions();
}

// Call this whenever running_ changes too; the connection made above covers only the Overwrite
// box.
void MainWindow::UpdateConflictOptions() {
    // Disabling the group leaves its check mark in place, so the earlier mode returns when
    // Overwrite is ticked again.
    conflictModes_->setEnabled(!running_ && cbOverwrite->isChecked());
    mnuMainOptionsSkipIdentical->setEnabled(!running_);
    mnuMainOptionsExactNames->setEnabled(!running_);
}

// Reads check marks only, so a mode is returned even while the group is disabled; callers must
// look at Overwrite themselves.
ConflictMode MainWindow::ChosenConflictMode() const {
    if (mnuMainOptionsReplaceOlder->isChecked()) return ConflictMode::ReplaceOlder;
    if (mnuMainOptionsAsk->isChecked()) return ConflictMode::Ask;
    return ConflictMode::AlwaysReplace;
}

// Not every mode survives a round trip: after KeepBoth is chosen here, ChosenConflictMode returns
// AlwaysReplace.
void MainWindow::ChooseConflictMode(ConflictMode mode) {
    switch (mode) {
        case ConflictMode::ReplaceOlder:
            mnuMainOptionsReplaceOlder->setChecked(true);
            break;
        case ConflictMode::Ask:
            mnuMainOptionsAsk->setChecked(true);
            break;
        case ConflictMode::AlwaysReplace:
        case ConflictMode::KeepBoth:  // the command line's; the window asks instead
            mnuMainOptionsAlwaysReplace->setChecked(true);
            break;
    }
}

ConflictAnswer MainWindow::AskConflict(const ConflictTexts& texts) {
    return dialogs_->AskConflict(this, texts);
}

}  // namespace sorvalen
