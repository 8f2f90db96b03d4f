// One window per session: later starts of the program hand their requests to the open window
// over a private session bus, and a window that does not own the kept list leaves it alone.
#include <signal.h>

#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTreeView>
#include <atomic>

#include "joblist/saved_list.h"
#include "shell/application_service.h"
#include "shell_fixture.h"
#include "toolkit/file_uri.h"

namespace sorvalen::test {
namespace {

// A session bus of the test's own (dbus-daemon --session), so that it passes without a desktop
// and never meets a real one.
class PrivateBus {
  public:
    PrivateBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(30000)) return;
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        connection_ = QDBusConnection::connectToBus(address_, QStringLiteral("sorvalen-test"));
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("sorvalen-test"));
        daemon_.kill();
        daemon_.waitForFinished(30000);
    }
    const QString& Address() const { return address_; }
    QDBusConnection Connection() const { return connection_; }

  private:
    QProcess daemon_;
    QString address_;
    QDBusConnection connection_{QStringLiteral("sorvalen-none")};
};

class OneWindowTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(bus.Connection().isConnected()) << "dbus-daemon did not start";
        MakeDirs(temp / "src");
        MakeDirs(temp / "dst");
        MakeDirs(temp / "home");
    }
    void TearDown() override {
        service.reset();
        ShellTest::TearDown();
    }

    // The window under test, as the one window of the private bus.
    MainWindow& MakeServingWindow() {
        MainWindow& w = MakeWindow();
        w.show();
        service =
            std::make_unique<ApplicationService>(bus.Connection(), [this](ReceivedLaunch launch) {
                if (window) window->ReceiveLaunch(std::move(launch));
            });
        EXPECT_TRUE(service->Claim());
        return w;
    }

    // A later start of the program with arguments, on the private bus (or none: busAddress "").
    void Start(QProcess& process, const QStringList& arguments, const QString& busAddress) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(temp / "home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(temp / "config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(temp / "state-child"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   busAddress.isEmpty()
                       ? QStringLiteral("unix:path=") + QString::fromStdString(temp / "no-bus")
                       : busAddress);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(SORVALEN_GUI_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    // Lets the window work until condition holds (a minute at most).
    static bool Until(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(60000);
        while (!condition() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return condition();
    }

    // Serves the window while a later start runs; its exit status.
    int Finish(QProcess& process) {
        EXPECT_TRUE(Until([&] {
            process.waitForFinished(5);
            return process.state() == QProcess::NotRunning;
        })) << "the later start did not end";
        return process.exitCode();
    }

    PrivateBus bus;
    std::unique_ptr<ApplicationService> service;
};

// A second start hands its paths over as a drop does (the folder chooser and the prompt, in
// the first window) and has ended before the first question is even answered.
TEST_F(OneWindowTest, ASecondStartAddsToTheFirstWindowAndEnds) {
    WriteFile(temp / "src/a", "a");
    MainWindow& w = MakeServingWindow();
    QProcess second;
    bool endedBeforeTheAnswer = false;
    dialogs.folders.push_back(temp / "dst");
    dialogs.prompts.push_back(PromptChoice::Move);
    dialogs.onPrompt = [&] { endedBeforeTheAnswer = second.waitForFinished(60000); };
    Start(second, {QString::fromStdString(temp / "src/a")}, bus.Address());
    EXPECT_EQ(Finish(second), 0);
    ASSERT_TRUE(Until([&] { return w.Jobs().Count() == 1; }));
    EXPECT_TRUE(endedBeforeTheAnswer);
    EXPECT_EQ(dialogs.folderPrompts.size(), 1u);
    EXPECT_EQ(w.Jobs().Row(0).SourcePath(), temp / "src/a");
    EXPECT_EQ(w.Jobs().Row(0).operation, Operation::Move);

    // A start with nothing to add only brings the window forward.
    QProcess third;
    Start(third, {}, bus.Address());
    EXPECT_EQ(Finish(third), 0);
    EXPECT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(dialogs.folderPrompts.size(), 1u);
}

struct CopyToCase {
    const char* name;
    const char* operationSwitch;
    Operation operation;
};

// --copy or --move with --to: files as "+ File(s)" adds them and folders as "+ Folder", with no
// question at all.
TEST_F(OneWindowTest, CopyOrMoveToAddsWithoutQuestions) {
    WriteFile(temp / "src/a", "a");
    MakeDirs(temp / "src/tree/sub");
    WriteFile(temp / "src/tree/sub/b", "b");
    for (const CopyToCase& c : {CopyToCase{"copy", "--copy", Operation::Copy},
                                CopyToCase{"move", "--move", Operation::Move}}) {
        SCOPED_TRACE(c.name);
        MainWindow& w = MakeServingWindow();
        QProcess second;
        Start(second,
              {QString::fromLatin1(c.operationSwitch), QStringLiteral("--to"),
               QString::fromStdString(temp / "dst"), QStringLiteral("--"),
               QString::fromStdString(temp / "src/a"), QString::fromStdString(temp / "src/tree")},
              bus.Address());
        EXPECT_EQ(Finish(second), 0);
        ASSERT_TRUE(Until([&] { return w.Jobs().Count() == 2; }));
        EXPECT_TRUE(dialogs.folderPrompts.empty());
        EXPECT_TRUE(dialogs.promptMoveEnabled.empty());
        EXPECT_EQ(w.Jobs().Row(0).SourcePath(), temp / "src/a");
        EXPECT_EQ(w.Jobs().Row(0).DestinationFolder(), temp / "dst/");
        EXPECT_EQ(w.Jobs().Row(1).SourcePath(), temp / "src/tree/sub/b");
        EXPECT_EQ(w.Jobs().Row(1).DestinationFolder(), temp / "dst/tree/sub/");
        for (std::size_t row = 0; row < 2; ++row) {
            EXPECT_EQ(w.Jobs().Row(row).operation, c.operation);
        }
        service.reset();
    }
}

// Added during a run, the rows join its queue and are done by it.
TEST_F(OneWindowTest, CopyToDuringARunJoinsTheRun) {
    const std::string big = PatternContent(256 * 1024, 3);
    WriteFile(temp / "src/big", big);
    WriteFile(temp / "src/late", "late");
    MainWindow& w = MakeServingWindow();
    w.Jobs().Append(JobItem{"big", temp / "src/", temp / "dst/", Operation::Copy});
    w.cbBufferSize->setCurrentIndex(0);
    QProcess second;
    std::atomic<bool> joined{false};
    bool started = false;
    // The run holds its first block until the later start's row is in the list.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto hook = [&, once](int, std::size_t) {
        if (!once->exchange(true)) {
            QMetaObject::invokeMethod(
                &w,
                [&] {
                    Start(second,
                          {QStringLiteral("--copy"), QStringLiteral("--to"),
                           QString::fromStdString(temp / "dst"),
                           QString::fromStdString(temp / "src/late")},
                          bus.Address());
                    started = true;
                },
                Qt::BlockingQueuedConnection);
            QDeadlineTimer deadline(60000);
            while (!joined && !deadline.hasExpired()) QThread::msleep(1);
        }
        return FaultFileSystem::kPass;
    };
    fs.onWrite = hook;
    fs.onCopyRange = hook;
    dialogs.answers = {BoxAnswer::Yes};
    w.btnRun->click();
    ASSERT_TRUE(Until([&] { return w.Jobs().Count() == 2; }));
    EXPECT_TRUE(w.IsExecuting());
    joined = true;
    WaitForRun(w);
    EXPECT_TRUE(started);
    EXPECT_EQ(Finish(second), 0);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_EQ(ReadFile(temp / "dst/big"), big);
    EXPECT_EQ(ReadFile(temp / "dst/late"), "late");
    EXPECT_TRUE(dialogs.promptMoveEnabled.empty());
}

// --run presses Run once the paths are added.
TEST_F(OneWindowTest, RunStartsTheRunOnceTheyAreAdded) {
    WriteFile(temp / "src/a", "a");
    MainWindow& w = MakeServingWindow();
    dialogs.answers = {BoxAnswer::Yes};
    QProcess second;
    Start(second,
          {QStringLiteral("--copy"), QStringLiteral("--to=") + QString::fromStdString(temp / "dst"),
           QStringLiteral("--run"), QString::fromStdString(temp / "src/a")},
          bus.Address());
    EXPECT_EQ(Finish(second), 0);
    ASSERT_TRUE(Until([&] { return w.LastRunOutcome().has_value() && !w.IsRunning(); }));
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(temp / "dst/a"), "a");
}

struct PasteCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> formats;
    bool added;
    Operation operation;
};

// --paste takes the files on the clipboard in each file manager's format, as copies or, when
// cut, as moves (and a cut is then gone from the clipboard); another place than this machine's
// files refuses the paste with a message.
TEST_F(OneWindowTest, PasteTakesTheClipboardsFiles) {
    WriteFile(temp / "src/a", "a");
    WriteFile(temp / "src/b c", "b");
    const std::string a = FileUriOf(temp / "src/a");
    const std::string b = FileUriOf(temp / "src/b c");
    const std::vector<PasteCase> cases = {
        {"uri list", {{"text/uri-list", a + "\r\n" + b + "\r\n"}}, true, Operation::Copy},
        {"GNOME copy",
         {{"x-special/gnome-copied-files", "copy\n" + a + "\n" + b}},
         true,
         Operation::Copy},
        {"GNOME cut",
         {{"x-special/gnome-copied-files", "cut\n" + a + "\n" + b}},
         true,
         Operation::Move},
        {"KDE copy",
         {{"text/uri-list", a + "\r\n" + b + "\r\n"}, {"application/x-kde-cutselection", "0"}},
         true,
         Operation::Copy},
        {"KDE cut",
         {{"text/uri-list", a + "\r\n" + b + "\r\n"}, {"application/x-kde-cutselection", "1"}},
         true,
         Operation::Move},
        {"not local",
         {{"x-special/gnome-copied-files", "copy\n" + a + "\nsftp://host/b"}},
         false,
         Operation::Copy},
        {"no files", {{"text/plain", temp / "src/a"}}, false, Operation::Copy},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.boxes.clear();
        auto* data = new QMimeData;
        for (const auto& [format, content] : c.formats) {
            data->setData(QString::fromLatin1(format), QByteArray::fromStdString(content));
        }
        QGuiApplication::clipboard()->setMimeData(data);
        MainWindow& w = MakeServingWindow();
        QProcess second;
        Start(second, {QStringLiteral("--paste"), QString::fromStdString(temp / "dst")},
              bus.Address());
        EXPECT_EQ(Finish(second), 0);
        ASSERT_TRUE(Until([&] {
            return w.WaitingLaunches() == 0 && (w.Jobs().Count() > 0 || !dialogs.boxes.empty());
        }));
        EXPECT_TRUE(dialogs.folderPrompts.empty());
        EXPECT_TRUE(dialogs.promptMoveEnabled.empty());
        if (c.added) {
            ASSERT_EQ(w.Jobs().Count(), 2u);
            EXPECT_TRUE(dialogs.boxes.empty());
            EXPECT_EQ(w.Jobs().Row(1).SourcePath(), temp / "src/b c");
            for (std::size_t row = 0; row < 2; ++row) {
                EXPECT_EQ(w.Jobs().Row(row).operation, c.operation);
                EXPECT_EQ(w.Jobs().Row(row).DestinationFolder(), temp / "dst/");
            }
            const QMimeData* left = QGuiApplication::clipboard()->mimeData();
            const bool emptied = left == nullptr || left->formats().isEmpty();
            EXPECT_EQ(emptied, c.operation == Operation::Move);
        } else {
            EXPECT_EQ(w.Jobs().Count(), 0u);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            if (std::string(c.name) == "not local") {
                EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
                EXPECT_NE(dialogs.boxes[0].message.find("\"sftp://host/b\""), std::string::npos)
                    << dialogs.boxes[0].message;
            }
        }
        service.reset();
    }
}

// Edit > Paste puts the clipboard's files into the selected row's destination.
TEST_F(OneWindowTest, EditPasteGoesToTheSelectedRowsDestination) {
    WriteFile(temp / "src/a", "a");
    WriteFile(temp / "src/b", "b");
    MakeDirs(temp / "other");
    MainWindow& w = MakeWindow();
    w.Jobs().Append(JobItem{"a", temp / "src/", temp / "other/", Operation::Copy});
    auto* data = new QMimeData;
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray::fromStdString("cut\n" + FileUriOf(temp / "src/b")));
    QGuiApplication::clipboard()->setMimeData(data);
    w.lvMain->setCurrentIndex(w.Model().index(0, 0));
    w.mnuMainEditPaste->trigger();
    ASSERT_EQ(w.Jobs().Count(), 2u);
    EXPECT_EQ(w.Jobs().Row(1).SourcePath(), temp / "src/b");
    EXPECT_EQ(w.Jobs().Row(1).DestinationFolder(), temp / "other/");
    EXPECT_EQ(w.Jobs().Row(1).operation, Operation::Move);
    EXPECT_TRUE(dialogs.folderPrompts.empty());
    EXPECT_EQ(w.mnuMainEditPaste->shortcut(), QKeySequence(QKeySequence::Paste));
}

// Without a session bus a later start opens its own window with its own list (which it keeps
// where it owns one).
TEST_F(OneWindowTest, WithoutASessionBusASecondStartOpensItsOwnWindow) {
    WriteFile(temp / "src/a", "a");
    MainWindow& w = MakeServingWindow();
    QProcess second;
    Start(second,
          {QStringLiteral("--copy"), QStringLiteral("--to"), QString::fromStdString(temp / "dst"),
           QString::fromStdString(temp / "src/a")},
          QString());
    const std::string kept = SavedListFile(temp / "state-child", "");
    EXPECT_TRUE(Until([&] {
        return ReadFile(kept).find(temp / "src/a") != std::string::npos ||
               second.state() == QProcess::NotRunning;
    }));
    EXPECT_EQ(second.state(), QProcess::Running);
    EXPECT_EQ(w.Jobs().Count(), 0u);
    second.kill();
    second.waitForFinished(30000);
}

// A window that does not own the kept list neither offers, saves nor removes it; once the owner
// is gone, the next window takes it over.
TEST_F(OneWindowTest, OnlyTheOwnerOfTheKeptListTouchesIt) {
    WriteFile(temp / "src/a", "a");
    const std::string kept = SavedListFile(temp / "state", "");
    JobList list;
    list.Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Copy});
    ASSERT_TRUE(SaveListState(kept, list));
    const std::string before = ReadFile(kept);
    const auto keepingWindow = [&] {
        MainWindowServices services;
        services.dialogs = &dialogs;
        services.settingsFile = iniPath;
        services.keepAwake = &keepAwake;
        services.desktop = &desktop;
        services.regional = regional;
        services.savedListFile = kept;
        return std::make_unique<MainWindow>(services);
    };
    dialogs.answers = {BoxAnswer::Yes};
    auto owner = keepingWindow();
    owner->OfferSavedList();
    ASSERT_EQ(owner->Jobs().Count(), 1u);
    {
        // Answered No, the question would remove the list: it is not asked.
        dialogs.answers = {BoxAnswer::No};
        auto other = keepingWindow();
        other->OfferSavedList();
        EXPECT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(other->Jobs().Count(), 0u);
        other->SaveListNow();
    }
    EXPECT_EQ(ReadFile(kept), before);
    owner.reset();
    EXPECT_EQ(ReadFile(kept), before);
    dialogs.answers = {BoxAnswer::Yes};
    auto next = keepingWindow();
    next->OfferSavedList();
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(next->Jobs().Count(), 1u);
}

}  // namespace
}  // namespace sorvalen::test
