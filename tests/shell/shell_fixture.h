// Scripted dialogs and a window fixture for the desktop program's tests.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <QImage>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "shell/desktop_signals.h"
#include "shell/keep_awake.h"
#include "shell/main_window.h"
#include "shell/qt_bridge.h"
#include "shell/shell_dialogs.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "toolkit/language.h"

namespace sorvalen::test {

// One message box as the window asked for it.
struct BoxCall {
    BoxIcon icon;
    BoxButtons buttons;
    std::string title;
    std::string message;
};

// Answers every dialog from queues and records what was asked. An empty queue answers "cancel".
class ScriptedDialogs : public ShellDialogs {
  public:
    std::deque<std::optional<std::vector<std::string>>> files;
    std::deque<std::optional<std::string>> folders;
    std::deque<PromptChoice> prompts;
    std::deque<std::optional<std::string>> openFiles;
    std::deque<std::optional<std::string>> saveFiles;
    std::deque<BoxAnswer> answers;
    // Answers for the questions about existing destinations; Skip when empty.
    std::deque<ConflictAnswer> conflictAnswers;
    // Runs when a box is shown, before it is answered (e.g. to close the window mid-run).
    std::function<void(const BoxCall&)> onBox;
    // Runs when the copy-or-move question is asked, before it is answered.
    std::function<void()> onPrompt;

    std::vector<std::string> fileTitles;
    std::vector<std::string> folderPrompts;
    std::vector<bool> promptMoveEnabled;
    std::vector<PromptSubject> promptSubjects;
    std::vector<std::string> openFileTitles;
    std::vector<std::string> saveFileTitles;
    std::vector<BoxCall> boxes;
    std::vector<ConflictTexts> conflicts;

    // The folder each open dialog or folder chooser was to start in, in order.
    std::vector<std::string> startFolders;
    void StartIn(const std::string& folder) override { startFolders.push_back(folder); }
    std::optional<std::vector<std::string>> OpenFiles(QWidget*, const std::string& title) override {
        fileTitles.push_back(title);
        return Take(files, std::optional<std::vector<std::string>>());
    }
    std::optional<std::string> ChooseFolder(QWidget*, const std::string& prompt) override {
        folderPrompts.push_back(prompt);
        return Take(folders, std::optional<std::string>());
    }
    std::optional<std::string> OpenFile(QWidget*, const std::string& title) override {
        openFileTitles.push_back(title);
        return Take(openFiles, std::optional<std::string>());
    }
    std::optional<std::string> SaveFile(QWidget*, const std::string& title) override {
        saveFileTitles.push_back(title);
        return Take(saveFiles, std::optional<std::string>());
    }
    PromptChoice CopyOrMove(bool moveEnabled, const PromptSubject& subject) override {
        promptMoveEnabled.push_back(moveEnabled);
        promptSubjects.push_back(subject);
        if (onPrompt) onPrompt();
        return Take(prompts, PromptChoice::None);
    }
    BoxAnswer MessageBox(QWidget*, BoxIcon icon, BoxButtons buttons, const std::string& title,
                         const std::string& message) override {
        boxes.push_back(BoxCall{icon, buttons, title, message});
        if (onBox) onBox(boxes.back());
        const BoxAnswer fallback = buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::None;
        return Take(answers, fallback);
    }
    // A box with the program's own buttons: recorded among the boxes (as an OK box), its buttons
    // kept; answered from choices, else the first button (taking an answer from answers, so a
    // script written for plain boxes still lines up), -1 for a closed box.
    std::deque<int> choices;
    std::vector<std::vector<std::string>> choiceButtons;
    int Choose(QWidget*, BoxIcon icon, const std::string& title, const std::string& message,
               const std::vector<std::string>& buttons) override {
        boxes.push_back(BoxCall{icon, BoxButtons::Ok, title, message});
        choiceButtons.push_back(buttons);
        if (onBox) onBox(boxes.back());
        if (!choices.empty()) return Take(choices, -1);
        Take(answers, BoxAnswer::Ok);
        return 0;
    }
    ConflictAnswer AskConflict(QWidget*, const ConflictTexts& texts) override {
        conflicts.push_back(texts);
        return Take(conflictAnswers, ConflictAnswer{});
    }

  private:
    // GCC 12 takes the moved-from std::optional for uninitialised at -O3 (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    template <typename T>
    static T Take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
#pragma GCC diagnostic pop
};

// Records what the window shows on the desktop outside itself.
class RecordingDesktop : public DesktopSignals {
  public:
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<std::pair<double, bool>> progress;
    void Notify(const std::string& summary, const std::string& body) override {
        notifications.emplace_back(summary, body);
    }
    // The button of the last notification that offered one, and what it does.
    std::string showLabel;
    std::function<void()> show;
    void NotifyWithShow(const std::string& summary, const std::string& body,
                        const std::string& label, std::function<void()> onShow) override {
        Notify(summary, body);
        showLabel = label;
        show = std::move(onShow);
    }
    void TaskbarProgress(double fraction, bool visible) override {
        progress.emplace_back(fraction, visible);
    }
};

// Counts the keep-awake requests instead of talking to logind.
class CountingKeepAwake : public KeepAwake {
  public:
    int on = 0;
    int off = 0;
    int runOn = 0;
    int runOff = 0;
    bool On() override {
        ++on;
        return true;
    }
    bool Off() override {
        ++off;
        return true;
    }
    bool RunOn() override {
        ++runOn;
        return true;
    }
    bool RunOff() override {
        ++runOff;
        return true;
    }
};

// A menu's or button's text as it shows: without the "&" that marks its Alt letter ("&&" shows
// as "&").
inline std::string Shown(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return ToUtf8(shown);
}

// The operation column of a row as the window's list shows it.
inline std::string OperationShown(MainWindow& w, std::size_t row) {
    return ToUtf8(w.Model().data(w.Model().index(static_cast<int>(row), 3)).toString());
}

// A fresh language, command line, settings file and scripted dialogs per test.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetCommandLineArguments(std::vector<std::string>{});
        SetApplicationTitle("Sorvalen 1.40");
        iniPath = temp / "settings.INI";
    }
    void TearDown() override {
        window.reset();
        SetCommandLineArguments(std::vector<std::string>{});
    }

    // Creates the window under test with the fixture's services (and destroys the old one).
    MainWindow& MakeWindow() {
        window.reset();
        MainWindowServices services;
        services.dialogs = &dialogs;
        services.settingsFile = iniPath;
        services.keepAwake = &keepAwake;
        services.desktop = &desktop;
        services.notifyAfterMs = notifyAfterMs;
        services.fileSystem = &fs;
        services.regional = regional;
        services.jobs = jobs;
        window = std::make_unique<MainWindow>(services);
        return *window;
    }

    // Lets the window work until its run has ended (the jobs run on their own thread); a run
    // that does not end within a minute fails the test instead of hanging it.
    static void WaitForRun(MainWindow& w) {
        QDeadlineTimer deadline(60000);
        while (w.IsRunning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (w.IsRunning()) QThread::msleep(1);
        }
        ASSERT_FALSE(w.IsRunning()) << "the run did not end";
    }

    // Calls action once on the window's thread, from the jobs' thread, at the first block a run
    // copies, and lets the run go on when it has returned.
    void AtFirstBlock(MainWindow& w, std::function<void()> action) {
        auto once = std::make_shared<bool>(false);
        auto hook = [&w, action, once](int, std::size_t) {
            if (!*once) {
                *once = true;
                QMetaObject::invokeMethod(&w, action, Qt::BlockingQueuedConnection);
            }
            return FaultFileSystem::kPass;
        };
        fs.onWrite = hook;
        fs.onCopyRange = hook;
    }

    // The widget as it shows on screen.
    static QImage Grab(QWidget& widget) {
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB888);
    }

    TempDir temp;
    std::string iniPath;
    ScriptedDialogs dialogs;
    CountingKeepAwake keepAwake;
    RecordingDesktop desktop;
    // The windows' language, separators and order: Swedish unless a test says otherwise.
    Regional regional{true, NumberSeparators{}, ""};
    // The file system of the runs: the real one, with hooks that run on the jobs' thread.
    FaultFileSystem fs;
    std::int64_t notifyAfterMs = 10000;
    // Files copied at once: one, so that the hooks see one order on every machine.
    int jobs = 1;
    std::unique_ptr<MainWindow> window;
};

// A test name for a command line: "/LINES" gives "SlashLINES", "-x" gives "Dashx", none gives
// "NoArguments"; names may hold only letters, digits and underscores.
inline std::string ArgumentsName(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return "NoArguments";
    std::string name;
    for (const std::string& argument : arguments) {
        if (!name.empty()) name += '_';
        for (char ch : argument) {
            if (ch == '/') {
                name += "Slash";
            } else if (ch == '-') {
                name += "Dash";
            } else if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9')) {
                name += ch;
            } else {
                name += '_';
            }
        }
    }
    return name;
}

}  // namespace sorvalen::test
