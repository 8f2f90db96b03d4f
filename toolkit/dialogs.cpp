/*
 * Each function makes one call to the host's ShowMessageBox with a fixed icon and button set,
 * after OrDefault has filled in an empty title. The four notices pass the message on even when it
 * is empty and drop the returned answer. The two questions also default an empty message and
 * reduce the answer to a bool.
 */
#include "toolkit/dialogs.h"

#include "toolkit/language.h"

namespace sorvalen {

namespace {

// The caller's text, or the default when the caller's text is empty (blanks are not empty).
std::string OrDefault(bool inSwedish, const std::string& text, const char* swedish,
                      const char* english) {
    // Literals select the const char* overload of PickText, so a string is built just for the
    // chosen language.
    return text.empty() ? std::string(PickText(inSwedish, swedish, english)) : text;
}

}  // namespace

void ShowInformation(MessageBoxHost& owner, bool swedish, const std::string& message,
                     const std::string& title) {
    owner.ShowMessageBox(BoxIcon::Information, BoxButtons::Ok,
                         OrDefault(swedish, title, "Information", "Information"), message);
}

void ShowWarning(MessageBoxHost& owner, bool swedish, const std::string& message,
                 const std::string& title) {
    owner.ShowMessageBox(BoxIcon::Warning, BoxButtons::Ok,
                         OrDefault(swedish, title, "Varning", "Warning"), message);
}

void ShowError(MessageBoxHost& owner, bool swedish, const std::string& message,
               const std::string& title) {
    owner.ShowMessageBox(BoxIcon::Error, BoxButtons::Ok, OrDefault(swedish, title, "Fel", "Error"),
                         message);
}

void ShowAbout(MessageBoxHost& owner, bool swedish, const std::string& message,
               const std::string& title) {
    owner.ShowMessageBox(BoxIcon::Information, BoxButtons::Ok,
                         OrDefault(swedish, title, "Om...", "About..."), message);
}

bool AskYesNo(MessageBoxHost& owner, bool swedish, const std::string& message,
              const std::string& title) {
    // Comparing with Yes makes None count as a refusal, so a box that was closed or could not be
    // shown never confirms.
    return owner.ShowMessageBox(BoxIcon::Question, BoxButtons::YesNo,
                                OrDefault(swedish, title, "Bekräfta", "Confirm"),
                                OrDefault(swedish, message, "Fortsätta?", "Continue?")) ==
           BoxAnswer::Yes;
}

// Cancel and None both give false, so a caller that goes ahead on true needs an explicit OK.
bool AskOkCancel(MessageBoxHost& owner, bool swedish, const std::string& message,
                 const std::string& title) {
    // The OK/Cancel question asks about a step the user can take back: the information icon.
    return owner.ShowMessageBox(BoxIcon::Information, BoxButtons::OkCancel,
                                OrDefault(swedish, title, "Bekräfta", "Confirm"),
                                OrDefault(swedish, message, "Fortsätta?", "Continue?")) ==
           BoxAnswer::Ok;
}

}  // namespace sorvalen
