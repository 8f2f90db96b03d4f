/*
 * Puts Qt's own texts into Swedish in two ways: a translator installed for the whole application,
 * and texts set directly on one message box or file dialog. The direct texts do not depend on a
 * translation file being found.
 */
#include "shell/qt_translations.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "toolkit/language.h"

namespace sorvalen {

QTranslator* InstallQtSwedish(QCoreApplication& application) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The first file that both loads and installs wins. Each try has its own translator, and a
    // failed one is deleted at once, so the application keeps one at most.
    for (const char* name : {"qt_sv", "qtbase_sv"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QString::fromLatin1(name), folder) &&
            QCoreApplication::installTranslator(translator)) {
            return translator;
        }
        delete translator;
    }
    return nullptr;
}

void SetMessageBoxTexts(QMessageBox& box, bool swedish) {
    if (!swedish) return;
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } texts[] = {{QMessageBox::Yes, "Ja"},
                 {QMessageBox::No, "Nej"},
                 {QMessageBox::Ok, "OK"},
                 {QMessageBox::Cancel, "Avbryt"}};
    for (const auto& entry : texts) {
        // Buttons the box lacks come back null and are passed over, so the standard buttons must
        // be added before this is called.
        if (QAbstractButton* button = box.button(entry.button)) {
            button->setText(QString::fromUtf8(entry.text));
        }
    }
}

void SetFileDialogTexts(QFileDialog& dialog, bool swedish, bool folderMode, bool saving) {
    if (!swedish) return;
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Leta i:"));
    dialog.setLabelText(QFileDialog::FileName,
                        folderMode ? QStringLiteral("Mapp:") : QStringLiteral("Filnamn:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Filtyp:"));
    // folderMode is tested first, so it decides the text even when saving is set too.
    dialog.setLabelText(QFileDialog::Accept, folderMode ? QStringLiteral("Välj")
                                             : saving   ? QStringLiteral("Spara")
                                                        : QStringLiteral("Öppna"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Avbryt"));
}

}  // namespace sorvalen
