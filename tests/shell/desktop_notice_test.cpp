// What the window tells outside itself: the notification of a run that ended in the background
// offers "Show", and the About box names the licence and the project.
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

TEST_F(ShellTest, ARunThatEndedInTheBackgroundOffersShow) {
    for (const bool swedish : {true, false}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        regional.swedish = swedish;
        desktop.notifications.clear();
        MakeDirs(temp / "src");
        WriteFile(temp / "src/a", "a");
        notifyAfterMs = 0;
        MainWindow& w = MakeWindow();
        w.Jobs().Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Copy});
        dialogs.answers = {BoxAnswer::Yes};
        w.onRunClicked();
        WaitForRun(w);
        ASSERT_EQ(desktop.notifications.size(), 1u);
        EXPECT_EQ(desktop.notifications[0].second, swedish ? "Klar! OK." : "Done! OK.");
        EXPECT_EQ(desktop.showLabel, swedish ? "Visa" : "Show");
        ASSERT_TRUE(desktop.show);
        w.hide();
        desktop.show();
        EXPECT_TRUE(w.isVisible());
        // Pressed after the window has gone, it does nothing.
        window.reset();
        desktop.show();
    }
}

TEST_F(ShellTest, TheAboutBoxNamesTheLicenceAndTheProject) {
    for (const bool swedish : {true, false}) {
        regional.swedish = swedish;
        dialogs.boxes.clear();
        MainWindow& w = MakeWindow();
        w.onAboutTriggered();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const std::string& message = dialogs.boxes[0].message;
        EXPECT_NE(message.find("GPL-3.0-or-later"), std::string::npos) << message;
        EXPECT_NE(message.find("https://github.com/sorvalen/sorvalen"), std::string::npos);
    }
}

}  // namespace
}  // namespace sorvalen::test
