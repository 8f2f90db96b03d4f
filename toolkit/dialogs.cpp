#include "toolkit/dialogs.h"

#include "toolkit/language.h"

namespace sorvalen {

namespace {

// The caller's text, or the default when the caller's text is empty (blanks are not empty).
std::string OrDefault(const std::string& text, const char* swedish, const char* english) {
    return text.empty() ? std::string(PickText(Language(), swedish, english)) : text;
}

}  // namespace

void ShowInformation(MessageBoxHost& owner, const std::string& message, const std::string& title) {
    owner.ShowMessageBox(BoxIcon::Information, BoxButtons::Ok,
                         OrDefault(title, "Information", "Information"), message);
}

void ShowError(MessageBoxHost& owner, const std::string& message, const std::string& title) {
    owner.ShowMessageBox(BoxIcon::Error, BoxButtons::Ok, OrDefault(title, "Fel", "Error"), message);
}

void ShowAbout(MessageBoxHost& owner, const std::string& message, const std::string& title) {
    owner.ShowMessageBox(BoxIcon::Information, BoxButtons::Ok,
                         OrDefault(title, "Om...", "About..."), message);
}

bool AskYesNo(MessageBoxHost& owner, const std::string& message, const std::string& title) {
    return owner.ShowMessageBox(BoxIcon::Question, BoxButtons::YesNo,
                                OrDefault(title, "Bekräfta", "Confirm"),
                                OrDefault(message, "Fortsätta?", "Continue?")) == BoxAnswer::Yes;
}

bool AskOkCancel(MessageBoxHost& owner, const std::string& message, const std::string& title) {
    // The OK/Cancel question carries the information icon, as designed.
    return owner.ShowMessageBox(BoxIcon::Information, BoxButtons::OkCancel,
                                OrDefault(title, "Bekräfta", "Confirm"),
                                OrDefault(message, "Fortsätta?", "Continue?")) == BoxAnswer::Ok;
}

}  // namespace sorvalen
