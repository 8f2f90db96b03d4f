// The copy-or-move prompt and the real message boxes, answered from a timer while they are
// modal.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "shell/copy_or_move.h"
#include "shell/qt_bridge.h"
#include "shell/shell_dialogs.h"
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

// Runs action once the modal loop that is about to start is running.
void WhenModal(std::function<void()> action) {
    // The zero timer waits for the next event loop, so this must come right before the call that
    // blocks. Lambdas passed here capture locals by reference, which works because the blocking
    // call returns only after they have run.
    QTimer::singleShot(0, qApp, std::move(action));
}

// The parameter is true for Swedish and false for English.
class CopyOrMoveLanguageTest : public ShellTest, public ::testing::WithParamInterface<bool> {};

// Pins the layout in pixels. Copy and Move are 105 wide with a margin of 24 at either side: 24 +
// 105 = 129, and 160 + 105 = 265, which is 289 - 24. The height is the designed 153 plus 71 for
// the subject and Cancel.
TEST_P(CopyOrMoveLanguageTest, TextsPlacesAndFonts) {
    const bool swedish = GetParam();
    regional.swedish = swedish;
    CopyOrMovePrompt prompt(regional.swedish);
    EXPECT_EQ(ToUtf8(prompt.windowTitle()), swedish ? "Kopiera / Flytta" : "Copy / Move");
    EXPECT_EQ(ToUtf8(prompt.lblCopyOrMove->text()),
              swedish ? "Kopiera eller Flytta ?" : "Copy or Move ?");
    EXPECT_EQ(Shown(prompt.btnCopy->text()), swedish ? "Kopiera" : "Copy");
    EXPECT_EQ(Shown(prompt.btnMove->text()), swedish ? "Flytta" : "Move");
    EXPECT_EQ(Shown(prompt.btnCancel->text()), swedish ? "Avbryt" : "Cancel");
    // The designed 289 × 153 and, below, what is asked about and Cancel.
    EXPECT_EQ(prompt.size(), QSize(289, 224));
    EXPECT_EQ(prompt.minimumSize(), prompt.maximumSize());
    EXPECT_FALSE(prompt.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(prompt.lblCopyOrMove->geometry(), QRect(24, 24, 241, 41));
    EXPECT_EQ(prompt.lblCopyOrMove->alignment(), Qt::AlignCenter);
    EXPECT_EQ(prompt.lblCopyOrMove->font().pixelSize(), 21);
    EXPECT_EQ(prompt.btnCopy->geometry(), QRect(24, 88, 105, 41));
    EXPECT_EQ(prompt.btnMove->geometry(), QRect(160, 88, 105, 41));
    for (QPushButton* button : {prompt.btnCopy, prompt.btnMove}) {
        EXPECT_TRUE(button->font().bold());
        // The desktop's font, bold.
        EXPECT_EQ(button->font().family(), QApplication::font().family());
        EXPECT_EQ(button->font().pointSizeF(), QApplication::font().pointSizeF());
    }
    // The Tab key follows this chain, so the order must be Copy, Move, Cancel.
    EXPECT_EQ(prompt.btnCopy->nextInFocusChain(), prompt.btnMove);
    EXPECT_EQ(prompt.btnMove->nextInFocusChain(), prompt.btnCancel);
}

// The subject takes two lines, what is asked about and where it goes. The same prompt is asked
// repeatedly, so each question must replace the texts of the one before.
TEST_P(CopyOrMoveLanguageTest, NamesTheFilesOrTheFolderAndTheDestination) {
    const bool sv = GetParam();
    struct Case {
        PromptSubject subject;
        const char* swedish;
        const char* english;
    };
    // The number in the subject selects the wording: 0 means a folder, 1 a single file, and more
    // than one adds ", ..." after the first name. A line break inside a name is shown as a
    // backslash and an n, so it cannot add a third line, and the & must appear as it is.
    const Case cases[] = {
        {{3, "a.txt", "/mnt/usb"},
         "3 filer: a.txt, ...\ntill /mnt/usb",
         "3 files: a.txt, ...\nto /mnt/usb"},
        {{1, "R&D\n.txt", "/d"}, "1 fil: R&D\\n.txt\ntill /d", "1 file: R&D\\n.txt\nto /d"},
        {{0, "/home/me/photos", "/backup"},
         "Mappen /home/me/photos\ntill /backup",
         "The folder /home/me/photos\nto /backup"},
    };
    CopyOrMovePrompt prompt(sv);
    for (const Case& c : cases) {
        QString shown;
        WhenModal([&] {
            shown = prompt.lblSubject->text();
            prompt.btnCopy->click();
        });
        EXPECT_EQ(prompt.Ask(true, c.subject), PromptChoice::Copy);
        EXPECT_EQ(ToUtf8(shown), sv ? c.swedish : c.english);
        // The tooltip holds the same full text, also after the prompt has closed.
        EXPECT_EQ(ToUtf8(prompt.lblSubject->toolTip()), sv ? c.swedish : c.english);
    }
    // A path too long for the line keeps both ends.
    const std::string deep = "/media/stick/" + std::string(200, 'x') + "/end";
    WhenModal([&] { prompt.btnCopy->click(); });
    prompt.Ask(true, PromptSubject{2, "first.txt", deep});
    const QString lines = prompt.lblSubject->text();
    // Only the second line, after the line break, holds the destination; its width is measured in
    // the label's own font.
    const QString where = lines.mid(lines.indexOf(QLatin1Char('\n')) + 1);
    EXPECT_TRUE(where.startsWith(QString::fromUtf8(sv ? "till /media" : "to /media")));
    EXPECT_TRUE(where.endsWith(QStringLiteral("/end")));
    EXPECT_LE(prompt.lblSubject->fontMetrics().horizontalAdvance(where),
              prompt.lblSubject->width());
}

INSTANTIATE_TEST_SUITE_P(Languages, CopyOrMoveLanguageTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Swedish" : "English"; });

using CopyOrMoveTest = ShellTest;

TEST_F(CopyOrMoveTest, ButtonsAnswerWithTheirResults) {
    CopyOrMovePrompt prompt(regional.swedish);
    QWidget* focused = nullptr;
    WhenModal([&] {
        // Read while the prompt is open, before the click that ends it.
        focused = prompt.focusWidget();
        prompt.btnCopy->click();
    });
    EXPECT_EQ(prompt.Ask(true), PromptChoice::Copy);
    EXPECT_EQ(focused, prompt.btnCopy);

    WhenModal([&] {
        focused = prompt.focusWidget();
        prompt.btnMove->click();
    });
    EXPECT_EQ(prompt.Ask(true), PromptChoice::Move);
    // The focus goes back to Copy each time the prompt opens.
    EXPECT_EQ(focused, prompt.btnCopy);
}

// Closing the window and pressing Escape must not count as either answer, so that nothing is
// copied or moved by accident. Cancel is held to the exact result None.
TEST_F(CopyOrMoveTest, ClosingWithoutAChoiceGivesNeither) {
    CopyOrMovePrompt prompt(regional.swedish);
    WhenModal([&] { prompt.close(); });
    const PromptChoice closed = prompt.Ask(true);
    EXPECT_NE(closed, PromptChoice::Copy);
    EXPECT_NE(closed, PromptChoice::Move);

    WhenModal([&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&prompt, &escape);
    });
    const PromptChoice escaped = prompt.Ask(true);
    EXPECT_NE(escaped, PromptChoice::Copy);
    EXPECT_NE(escaped, PromptChoice::Move);

    WhenModal([&] { prompt.btnCancel->click(); });
    EXPECT_EQ(prompt.Ask(true), PromptChoice::None);
}

// Ask(false) disables Move for that question alone. The next question, asked through
// QtShellDialogs with the same prompt, must have it enabled again.
TEST_F(CopyOrMoveTest, MoveDisabledForOneQuestionOnly) {
    CopyOrMovePrompt prompt(regional.swedish);
    bool moveEnabled = true;
    WhenModal([&] {
        moveEnabled = prompt.btnMove->isEnabled();
        prompt.btnMove->click();  // a disabled button does not answer
        // The prompt is still open after the click on the disabled button, so a second timer
        // presses Copy; otherwise Ask would not return.
        QTimer::singleShot(0, qApp, [&] { prompt.btnCopy->click(); });
    });
    EXPECT_EQ(prompt.Ask(false), PromptChoice::Copy);
    EXPECT_FALSE(moveEnabled);

    QtShellDialogs dialogs(regional.swedish);
    // Makes the dialogs ask through this prompt, so the test can reach its buttons. The prompt is
    // declared first and therefore outlives the dialogs that point to it.
    dialogs.SetCopyOrMovePrompt(&prompt);
    WhenModal([&] {
        moveEnabled = prompt.btnMove->isEnabled();
        prompt.btnMove->click();
    });
    EXPECT_EQ(dialogs.CopyOrMove(true, PromptSubject{}), PromptChoice::Move);
    EXPECT_TRUE(moveEnabled);
}

// One message box to show: the icon and buttons asked for, what Qt's box should then have, which
// button the test presses and the answer that should come back.
struct BoxCase {
    const char* name;
    BoxIcon icon;
    BoxButtons buttons;
    QMessageBox::Icon qtIcon;
    QMessageBox::StandardButtons qtButtons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton pressed;
    BoxAnswer answer;
};

class MessageBoxTest : public ShellTest, public ::testing::WithParamInterface<BoxCase> {};

// Everything is read from the box while it is open and compared after MessageBox has returned. The
// two default buttons are then only compared as pointers and not used, since the box may be gone.
TEST_P(MessageBoxTest, IconButtonsDefaultAndAnswer) {
    const BoxCase& c = GetParam();
    QtShellDialogs dialogs(regional.swedish);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* expectedDefault = nullptr;
    std::string title;
    std::string text;
    WhenModal([&] {
        QMessageBox* box = nullptr;
        // MessageBox makes its box itself and hands out no pointer, so the box is looked up among
        // the visible top-level widgets.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(top); candidate && top->isVisible())
                box = candidate;
        }
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        buttons = box->standardButtons();
        defaultButton = box->defaultButton();
        expectedDefault = box->button(c.defaultButton);
        title = ToUtf8(box->windowTitle());
        text = ToUtf8(box->text());
        // This ends the modal loop, so it must come after everything has been read.
        box->button(c.pressed)->click();
    });
    EXPECT_EQ(dialogs.MessageBox(nullptr, c.icon, c.buttons, "Titel å", "R&D <b>"), c.answer);
    EXPECT_EQ(icon, c.qtIcon);
    EXPECT_EQ(buttons, c.qtButtons);
    EXPECT_EQ(defaultButton, expectedDefault);
    EXPECT_EQ(title, "Titel å");
    // Markup and & in the message must reach the box unchanged.
    EXPECT_EQ(text, "R&D <b>");
}

// The No and Cancel cases press a button other than the default one, which shows that the answer
// follows the pressed button. The names become parts of test names, where GoogleTest allows no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(BoxCase{"Information", BoxIcon::Information, BoxButtons::Ok,
                              QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok,
                              QMessageBox::Ok, BoxAnswer::Ok},
                      BoxCase{"Error", BoxIcon::Error, BoxButtons::Ok, QMessageBox::Critical,
                              QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, BoxAnswer::Ok},
                      BoxCase{"Yes", BoxIcon::Question, BoxButtons::YesNo, QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                              QMessageBox::Yes, BoxAnswer::Yes},
                      BoxCase{"No", BoxIcon::Question, BoxButtons::YesNo, QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No,
                              BoxAnswer::No},
                      BoxCase{"Cancel", BoxIcon::Information, BoxButtons::OkCancel,
                              QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Ok, QMessageBox::Cancel, BoxAnswer::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
