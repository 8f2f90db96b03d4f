/*
 * Checks what each dialog routine asks its host to show and how it turns the host's answer into a
 * bool. Each table row goes through ShowBox to one routine, which calls back into a ScriptedHost
 * that records the request and returns the row's answer. The test then compares both the result
 * and the recorded box with the row. No window is opened, so the answers can include ones that the
 * shown buttons don't offer.
 */
#include "toolkit/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/language.h"

namespace sorvalen {
namespace {

// Records the one box it is asked to show and answers as scripted.
class ScriptedHost : public MessageBoxHost {
  public:
    // The answer is fixed for the host's lifetime, so each case needs a host of its own.
    explicit ScriptedHost(BoxAnswer answer) : answer_(answer) {}
    BoxAnswer ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                             const std::string& message) override {
        // Counted rather than flagged, so that a routine showing its box twice is caught too.
        ++shown;
        // The parameters hide the members of the same name, hence "this->".
        this->icon = icon;
        this->buttons = buttons;
        this->title = title;
        this->message = message;
        return answer_;
    }
    int shown = 0;
    // These starting values equal what an information box expects, so the icon and buttons alone
    // can't prove that a box was shown; the count does.
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButtons::Ok;
    std::string title;
    std::string message;

  private:
    BoxAnswer answer_;
};

enum class Routine { Information, Error, About, YesNo, OkCancel };

// The first five fields are the input, with answer being what the host replies; the rest is what
// must come out.
struct DialogCase {
    Routine routine;
    bool swedish;
    std::string message;
    std::string title;
    BoxAnswer answer;
    BoxIcon icon;
    BoxButtons buttons;
    std::string shownTitle;
    std::string shownMessage;
    bool result;  // the questions' answer; false for the other boxes
};

// Gives the five routines one signature so that a single table can drive them. The plain boxes
// return nothing, and false stands in for their result.
bool ShowBox(Routine routine, MessageBoxHost& host, bool swedish, const std::string& message,
             const std::string& title) {
    switch (routine) {
        case Routine::Information:
            ShowInformation(host, swedish, message, title);
            return false;
        case Routine::Error:
            ShowError(host, swedish, message, title);
            return false;
        case Routine::About:
            ShowAbout(host, swedish, message, title);
            return false;
        case Routine::YesNo:
            return AskYesNo(host, swedish, message, title);
        case Routine::OkCancel:
            return AskOkCancel(host, swedish, message, title);
    }
    // Reached only by a value outside the enumerators; without it the function would have a path
    // with no return value.
    return false;
}

class DialogsTest : public ::testing::Test {};

// An empty title or message is replaced by a default in the chosen language, while a given text is
// shown unchanged: with swedish set, an empty title becomes "Bekräfta" but "Titel" stays.
TEST_F(DialogsTest, DefaultsIconsButtonsAndAnswers) {
    using enum BoxAnswer;
    const BoxIcon info = BoxIcon::Information;
    const BoxIcon error = BoxIcon::Error;
    const BoxIcon question = BoxIcon::Question;
    // A question is true only for its own confirming button: Ok to a yes/no box is false, and so
    // is Yes to an OK/Cancel box. None, where no button was chosen, counts as a refusal in both.
    const std::vector<DialogCase> cases = {
        {Routine::YesNo, false, "", "", Yes, question, BoxButtons::YesNo, "Confirm", "Continue?",
         true},
        {Routine::YesNo, false, "", "", No, question, BoxButtons::YesNo, "Confirm", "Continue?",
         false},
        {Routine::YesNo, true, "", "", Yes, question, BoxButtons::YesNo, "Bekräfta", "Fortsätta?",
         true},
        {Routine::YesNo, true, "Kör?", "Titel", Yes, question, BoxButtons::YesNo, "Titel", "Kör?",
         true},
        {Routine::YesNo, false, "", "", Ok, question, BoxButtons::YesNo, "Confirm", "Continue?",
         false},
        {Routine::YesNo, false, "", "", None, question, BoxButtons::YesNo, "Confirm", "Continue?",
         false},
        // Blanks are not empty: shown as they are.
        {Routine::YesNo, false, " ", " ", Yes, question, BoxButtons::YesNo, " ", " ", true},
        {Routine::OkCancel, true, "Rensa allt?", "", Ok, info, BoxButtons::OkCancel, "Bekräfta",
         "Rensa allt?", true},
        {Routine::OkCancel, true, "Rensa allt?", "", Cancel, info, BoxButtons::OkCancel, "Bekräfta",
         "Rensa allt?", false},
        {Routine::OkCancel, true, "Rensa allt?", "", None, info, BoxButtons::OkCancel, "Bekräfta",
         "Rensa allt?", false},
        {Routine::OkCancel, false, "", "", Yes, info, BoxButtons::OkCancel, "Confirm", "Continue?",
         false},
        {Routine::OkCancel, false, "", "", Ok, info, BoxButtons::OkCancel, "Confirm", "Continue?",
         true},
        {Routine::Error, true, "Något gick fel", "", Ok, error, BoxButtons::Ok, "Fel",
         "Något gick fel", false},
        {Routine::Error, false, "Failed", "", Ok, error, BoxButtons::Ok, "Error", "Failed", false},
        // No default message for the plain boxes.
        {Routine::Information, true, "", "", Ok, info, BoxButtons::Ok, "Information", "", false},
        {Routine::Information, false, "", "", Ok, info, BoxButtons::Ok, "Information", "", false},
        {Routine::About, true, "Sorvalen", "", Ok, info, BoxButtons::Ok, "Om...", "Sorvalen",
         false},
        {Routine::About, false, "Sorvalen", "", Ok, info, BoxButtons::Ok, "About...", "Sorvalen",
         false},
        {Routine::About, false, "Sorvalen", "Om Sorvalen", Ok, info, BoxButtons::Ok, "Om Sorvalen",
         "Sorvalen", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The texts repeat between rows, so a failure is identified by the row's index, counted
        // from 0.
        const DialogCase& c = cases[i];
        ScriptedHost host(c.answer);
        EXPECT_EQ(ShowBox(c.routine, host, c.swedish, c.message, c.title), c.result)
            << "case " << i;
        EXPECT_EQ(host.shown, 1) << "case " << i;
        EXPECT_EQ(host.icon, c.icon) << "case " << i;
        EXPECT_EQ(host.buttons, c.buttons) << "case " << i;
        EXPECT_EQ(host.title, c.shownTitle) << "case " << i;
        EXPECT_EQ(host.message, c.shownMessage) << "case " << i;
    }
}

}  // namespace
}  // namespace sorvalen
