// Qt's own texts (standard buttons, the file dialog) in the interface language.
#pragma once

class QCoreApplication;
class QFileDialog;
class QMessageBox;
class QTranslator;

namespace sorvalen {

// Loads Qt's Swedish translations (qt_sv, else qtbase_sv, from Qt's translation folder) into
// the application; the translator belongs to the application. nullptr when none was found.
QTranslator* InstallQtSwedish(QCoreApplication& application);

// Gives the box's standard buttons the interface language's texts ("Ja", "Nej", "OK",
// "Avbryt"); English keeps Qt's own.
void SetMessageBoxTexts(QMessageBox& box, bool swedish);

// Gives the file dialog's labels and buttons the interface language's texts; folderMode names
// the file field "Mapp" and the accept button "Välj". English keeps Qt's own.
void SetFileDialogTexts(QFileDialog& dialog, bool swedish, bool folderMode, bool saving = false);

}  // namespace sorvalen
