// The message boxes of the program. The front end hosts the real boxes (owner, icon,
// buttons, default button); these functions supply the default titles and questions (Swedish
// when swedish is true, else English) and turn the pressed button into an answer.
#pragma once

#include <string>

namespace sorvalen {

enum class BoxIcon { Information, Warning, Error, Question };
enum class BoxButtons { Ok, YesNo, OkCancel };
enum class BoxAnswer { None, Ok, Cancel, Yes, No };

// Shows one modal box over its owner; the first button is the default. Returns the pressed
// button, or None when the box could not be shown or was closed without one.
class MessageBoxHost {
  public:
    virtual ~MessageBoxHost() = default;
    virtual BoxAnswer ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                                     const std::string& message) = 0;
};

// Information icon, OK; default title "Information".
void ShowInformation(MessageBoxHost& owner, bool swedish, const std::string& message,
                     const std::string& title = "");
// Warning icon, OK; default title "Varning" / "Warning".
void ShowWarning(MessageBoxHost& owner, bool swedish, const std::string& message,
                 const std::string& title = "");
// Error icon, OK; default title "Fel" / "Error".
void ShowError(MessageBoxHost& owner, bool swedish, const std::string& message,
               const std::string& title = "");
// Information icon, OK; default title "Om..." / "About...".
void ShowAbout(MessageBoxHost& owner, bool swedish, const std::string& message,
               const std::string& title = "");
// Question icon, Yes and No; defaults "Bekräfta" / "Confirm" and "Fortsätta?" / "Continue?".
// True only for Yes.
bool AskYesNo(MessageBoxHost& owner, bool swedish, const std::string& message = "",
              const std::string& title = "");
// Information icon, OK and Cancel; the same defaults. True only for OK.
bool AskOkCancel(MessageBoxHost& owner, bool swedish, const std::string& message = "",
                 const std::string& title = "");

}  // namespace sorvalen
