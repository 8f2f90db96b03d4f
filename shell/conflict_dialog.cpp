// The question about an existing destination file, as a message box with three answers and a
// check box for the rest of the run.
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "shell/mnemonics.h"
#include "shell/qt_bridge.h"
#include "shell/shell_dialogs.h"

namespace sorvalen {

ConflictAnswer QtShellDialogs::AskConflict(QWidget* owner, const ConflictTexts& texts) {
    QMessageBox box(owner);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(ToQString(texts.title));
    box.setText(ToQString(texts.message));
    box.setTextFormat(Qt::PlainText);
    const QStringList labels = WithMnemonics({ToQString(texts.replace), ToQString(texts.keepBoth),
                                              ToQString(texts.skip), ToQString(texts.forRest)});
    QPushButton* replace = box.addButton(labels[0], QMessageBox::AcceptRole);
    QPushButton* keepBoth = box.addButton(labels[1], QMessageBox::ActionRole);
    // Escape and the title bar's close answer Skip, which changes nothing.
    QPushButton* skip = box.addButton(labels[2], QMessageBox::RejectRole);
    box.setDefaultButton(replace);
    box.setEscapeButton(skip);
    auto* forRest = new QCheckBox(labels[3], &box);
    box.setCheckBox(forRest);
    box.exec();
    ConflictAnswer answer;
    answer.forRest = forRest->isChecked();
    if (box.clickedButton() == replace) {
        answer.choice = ConflictChoice::Replace;
    } else if (box.clickedButton() == keepBoth) {
        answer.choice = ConflictChoice::KeepBoth;
    } else {
        answer.choice = ConflictChoice::Skip;
    }
    return answer;
}

}  // namespace sorvalen
