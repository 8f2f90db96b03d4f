// The real folder chooser, driven through its own widgets the way a user does it.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include <sys/stat.h>

#include "shell/qt_bridge.h"
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

// A dialog still open this many checks (10 ms apart) after being driven is rejected, so that a
// failing test ends instead of waiting for a user.
constexpr int kChecksBeforeGivingUp = 1000;

class FolderChooserTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        base = temp.Path().substr(0, temp.Path().size() - 1);
        // Siblings that begin like "src", so that the completer has a choice to offer.
        for (const char* folder : {"u/src/inner", "u/src2", "u/src3", "u/other"}) {
            MakeDirs(temp / folder);
        }
    }

    // Runs open and hands each modal dialog it shows, in turn, to the next of steps; a dialog
    // left after the steps, or one that stays open, fails the test and is rejected.
    static void Drive(const std::function<void()>& open,
                      const std::vector<std::function<void(QDialog&)>>& steps) {
        std::size_t step = 0;
        int checksAfter = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            if (!dialog->property("driven").toBool()) {
                dialog->setProperty("driven", true);
                checksAfter = 0;
                if (step == steps.size()) {
                    ADD_FAILURE() << "an unexpected dialog: " << ToUtf8(dialog->windowTitle());
                    dialog->reject();
                    return;
                }
                // As on a desktop: the dialog is the active window, so its line edit can have
                // the focus (the dialog treats typing with the focus elsewhere differently).
                dialog->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
                steps[step++](*dialog);
            } else if (++checksAfter > kChecksBeforeGivingUp) {
                ADD_FAILURE() << "a dialog stayed open";
                dialog->reject();
            }
        });
        timer.start();
        open();
        EXPECT_EQ(step, steps.size()) << "dialogs that were not shown";
    }

    // A file dialog the desktop may show as its own: Qt's widgets are only the fallback (here,
    // offscreen, where no platform theme offers a dialog).
    static QFileDialog& NativeCapable(QDialog& shown) {
        auto* dialog = qobject_cast<QFileDialog*>(&shown);
        EXPECT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_STREQ(dialog->metaObject()->className(), "QFileDialog");
        return *dialog;
    }

    // Opens the real chooser and, once it shows, hands it to act.
    std::optional<std::string> Choose(const std::function<void(QFileDialog&)>& act) {
        std::optional<std::string> chosen;
        QtShellDialogs real(regional.swedish);
        Drive([&] { chosen = real.ChooseFolder(nullptr, "Källmapp"); },
              {[&](QDialog& shown) { act(NativeCapable(shown)); }});
        return chosen;
    }

    // The line edit a user types into.
    static QLineEdit& NameEdit(QFileDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(edit, nullptr);
        return *edit;
    }

    // Types text and presses Enter where the keyboard goes: the completer's list when it shows.
    static void TypeAndEnter(QFileDialog& dialog, const std::string& text) {
        QLineEdit& edit = NameEdit(dialog);
        edit.setFocus();
        EXPECT_TRUE(edit.hasFocus());
        QTest::keyClicks(&edit, ToQString(text));
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup != nullptr ? popup : &edit, Qt::Key_Return);
        // A completer list may take the first Enter for itself; a user presses it again.
        if (popup != nullptr && dialog.isVisible()) QTest::keyClick(&edit, Qt::Key_Return);
    }

    // Shows folder in the dialog and waits until its entries are listed.
    static QListView& ShowFolder(QFileDialog& dialog, const std::string& folder,
                                 const std::string& entry) {
        dialog.setDirectory(ToQString(folder));
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        EXPECT_NE(view, nullptr);
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        EXPECT_NE(model, nullptr);
        const QString path = ToQString(folder + "/" + entry);
        for (int i = 0; i < kChecksBeforeGivingUp && view->visualRect(model->index(path)).isEmpty();
             ++i) {
            QTest::qWait(10);
        }
        return *view;
    }

    // Clicks the dialog's accepting button ("Choose").
    static void ClickChoose(QFileDialog& dialog) {
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* choose = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(choose, nullptr);
        QTest::mouseClick(choose, Qt::LeftButton);
    }

    std::string base;  // the temporary folder without its trailing "/"
};

TEST_F(FolderChooserTest, ATypedPathAcceptedWithEnterIsTheFolderItselfNotItsParent) {
    struct Case {
        std::string typed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {base + "/u/src", base + "/u/src"},
        {base + "/u/src/", base + "/u/src"},
        {base + "/u/src/inner", base + "/u/src/inner"},
        {base + "/u/src/../other", base + "/u/other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Choose([&](QFileDialog& dialog) { TypeAndEnter(dialog, c.typed); }),
                  std::optional<std::string>(c.expected))
            << c.typed;
    }
}

TEST_F(FolderChooserTest, ATypedNameCountsFromTheFolderShown) {
    const auto chosen = Choose([&](QFileDialog& dialog) {
        ShowFolder(dialog, base + "/u", "src");
        TypeAndEnter(dialog, "src2");
    });
    EXPECT_EQ(chosen, std::optional<std::string>(base + "/u/src2"));
}

TEST_F(FolderChooserTest, AFolderSelectedWithTheMouseIsTheAnswer) {
    const auto chosen = Choose([&](QFileDialog& dialog) {
        QListView& view = ShowFolder(dialog, base + "/u", "src");
        auto* model = qobject_cast<QFileSystemModel*>(view.model());
        const QModelIndex item = model->index(ToQString(base + "/u/src"));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                          view.visualRect(item).center());
        ClickChoose(dialog);
    });
    EXPECT_EQ(chosen, std::optional<std::string>(base + "/u/src"));
}

TEST_F(FolderChooserTest, ChooseWithNothingSelectedTakesTheFolderShownAndCancelTakesNone) {
    EXPECT_EQ(Choose([&](QFileDialog& dialog) {
                  ShowFolder(dialog, base + "/u", "src");
                  ClickChoose(dialog);
              }),
              std::optional<std::string>(base + "/u"));
    EXPECT_EQ(Choose([&](QFileDialog& dialog) {
                  NameEdit(dialog).setText(ToQString(base + "/u/src"));
                  QTest::keyClick(&dialog, Qt::Key_Escape);
              }),
              std::nullopt);
}

// The real chooser in the window; the files to add and the copy-or-move answer are given.
class ChooserInWindow : public QtShellDialogs {
  public:
    using QtShellDialogs::QtShellDialogs;
    std::vector<std::string> files;
    std::optional<std::vector<std::string>> OpenFiles(QWidget*, const std::string&) override {
        return files;
    }
    PromptChoice CopyOrMove(bool, const PromptSubject&) override { return PromptChoice::Copy; }
};

TEST_F(FolderChooserTest, ATypedFolderThatDoesNotExistIsCreatedOnYesAndNothingIsAddedOnNo) {
    const mode_t umaskNow = ::umask(0022);
    ::umask(umaskNow);
    WriteFile(temp / "one.txt", "1");
    for (const bool swedish : {true, false}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        ChooserInWindow real(swedish);
        real.files = {temp / "one.txt"};
        MainWindowServices services;
        services.dialogs = &real;
        services.settingsFile = iniPath;
        services.keepAwake = &keepAwake;
        services.desktop = &desktop;
        services.regional = Regional{swedish, NumberSeparators{}, ""};
        MainWindow w(services);
        const std::string made = base + (swedish ? "/ny" : "/new");
        const std::string fresh = made + "/deeper";
        std::vector<std::string> questions;
        const auto press = [&](QMessageBox::StandardButton button) {
            return [&questions, button](QDialog& shown) {
                auto* box = qobject_cast<QMessageBox*>(&shown);
                ASSERT_NE(box, nullptr);
                questions.push_back(ToUtf8(box->text()));
                box->button(button)->click();
            };
        };
        const auto type = [&](QDialog& shown) { TypeAndEnter(NativeCapable(shown), fresh); };
        // No goes back to the chooser; cancelling it adds nothing and makes nothing.
        Drive([&] { w.btnAddFiles->click(); }, {type, press(QMessageBox::No), [](QDialog& shown) {
                                                    NativeCapable(shown).reject();
                                                }});
        struct stat st {};
        EXPECT_NE(::lstat(made.c_str(), &st), 0);
        EXPECT_EQ(w.Jobs().Count(), 0u);
        // Yes makes every missing folder, as mkdir -p does, and the files are added into it.
        Drive([&] { w.btnAddFiles->click(); }, {type, press(QMessageBox::Yes)});
        for (const std::string& folder : {made, fresh}) {
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0777 & ~umaskNow) << folder;
        }
        ASSERT_EQ(w.Jobs().Count(), 1u);
        EXPECT_EQ(w.Jobs().Row(0).DestinationFolder(), fresh + "/");
        const std::string asked = swedish
                                      ? "Mappen \"" + fresh + "\" finns inte. Skapa den?"
                                      : "The folder \"" + fresh + "\" does not exist. Create it?";
        EXPECT_EQ(questions, (std::vector<std::string>{asked, asked}));
    }
}

TEST_F(FolderChooserTest, EveryFileDialogMayBeTheDesktops) {
    QtShellDialogs real(regional.swedish);
    const auto cancel = [](QDialog& shown) { NativeCapable(shown).reject(); };
    Drive([&] { EXPECT_EQ(real.OpenFiles(nullptr, "Open"), std::nullopt); }, {cancel});
    Drive([&] { EXPECT_EQ(real.OpenFile(nullptr, "Open list"), std::nullopt); }, {cancel});
    Drive([&] { EXPECT_EQ(real.SaveFile(nullptr, "Save list"), std::nullopt); }, {cancel});
}

}  // namespace
}  // namespace sorvalen::test
