#include "cli/cli_app.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <optional>
#include <set>
#include <thread>

#include "cli/console_view.h"
#include "cli/options.h"
#include "engine/destination_forecast.h"
#include "engine/run.h"
#include "joblist/add_jobs.h"
#include "joblist/list_file.h"
#include "joblist/shared_destinations.h"
#include "joblist/summary.h"
#include "platform/clock.h"
#include "platform/mounts.h"
#include "platform/paths.h"
#include "runview/checksum_file.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"
#include "toolkit/textfile.h"

namespace sorvalen::cli {

namespace {

// Set by the signal handlers: a lock-free atomic may be written there.
std::atomic<bool> g_terminate{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The Stop of the run under way, once it was confirmed; SIGINT stops it as the window's Stop.
std::atomic<RunSteering*> g_runControl{nullptr};
static_assert(std::atomic<RunSteering*>::is_always_lock_free);

extern "C" void OnTerminateSignal(int) {
    g_terminate.store(true, std::memory_order_relaxed);
}

extern "C" void OnInterruptSignal(int) {
    if (RunSteering* control = g_runControl.load(std::memory_order_acquire)) {
        control->StopFromSignal();
    } else {
        g_terminate.store(true, std::memory_order_relaxed);
    }
}

// SIGTERM cuts the run off after its current block, as closing the window does; SIGINT during
// a run stops it as the window's Stop does (the rest stays undone, the report follows), and
// before one ends the program alike. A second signal of the same kind takes its default action.
void InstallTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = OnInterruptSignal;
    sigaction(SIGINT, &action, nullptr);
}

// While a run is under way, Ctrl-Z (SIGTSTP) stops the program cleanly: the run is paused, the
// live line erased, and only then is the process stopped; SIGCONT lets it go on, the live line
// drawn again and the paused time left out of speeds and the remaining time. A thread of its
// own waits for the signal, which every other thread of the run holds blocked.
class TerminalStopWatcher {
  public:
    TerminalStopWatcher(ConsoleView& view, RunSteering& control) : view_(view), control_(control) {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        blocked_ = pthread_sigmask(SIG_BLOCK, &stop, &previous_) == 0;
        if (!blocked_) return;
        try {
            thread_ = std::thread([this] { Watch(); });
        } catch (...) {
            // No thread: Ctrl-Z keeps its default action.
            pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
            blocked_ = false;
        }
    }
    ~TerminalStopWatcher() {
        if (!thread_.joinable()) return;
        done_.store(true);
        pthread_kill(thread_.native_handle(), SIGTSTP);
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TerminalStopWatcher(const TerminalStopWatcher&) = delete;
    TerminalStopWatcher& operator=(const TerminalStopWatcher&) = delete;

  private:
    void Watch() {
        // Only Ctrl-Z is this thread's: SIGINT and SIGTERM go to the threads of the run, whose
        // handlers must run at once, never in a thread that waits here for something else.
        sigset_t others;
        sigemptyset(&others);
        sigaddset(&others, SIGINT);
        sigaddset(&others, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &others, nullptr);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        for (;;) {
            int signal = 0;
            if (sigwait(&stop, &signal) != 0) return;
            if (done_.load()) return;
            control_.Pause();
            view_.SuspendLiveLine();
            kill(getpid(), SIGSTOP);
            // Here again after SIGCONT.
            view_.ResumeLiveLine();
            control_.Resume();
        }
    }

    ConsoleView& view_;
    RunSteering& control_;
    sigset_t previous_{};
    bool blocked_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The argument as the messages quote it, control bytes escaped.
std::string Quoted(const std::string& text) {
    return "'" + EscapeControlBytes(text) + "'";
}

// A path as the listings and notices quote it, control bytes escaped.
std::string QuotedPath(const std::string& path) {
    return "\"" + EscapeControlBytes(path) + "\"";
}

// A job's operation as the listings name it, in Swedish (swedish) or English.
std::string OperationWord(Operation operation, bool swedish) {
    return operation == Operation::Move ? PickText(swedish, "Flytta", "Move")
                                        : PickText(swedish, "Kopiera", "Copy");
}

}  // namespace

std::string HelpText(bool swedish) {
    static_assert(kMaxJobs == 64, "the --jobs lines of the help name the largest count");
    return PickText(
        swedish,
        "Användning: sorvalen-cli [FLAGGOR] KÄLLA... MÅL\n"
        "     eller: sorvalen-cli [FLAGGOR] --list FIL\n"
        "Kopierar eller flyttar filer och mappträd till mappen MÅL.\n"
        "\n"
        "En KÄLLA som är en mapp placeras under MÅL i en mapp med källans namn, och hela\n"
        "dess mappstruktur skapas direkt; en KÄLLA som är en fil placeras direkt i MÅL.\n"
        "MÅL skapas med sina överliggande mappar om den inte finns. Att flytta en mapp\n"
        "som MÅL ligger inuti vägras. En KÄLLA som är en symbolisk länk kopieras som\n"
        "länken själv, om den inte skrivs med ett avslutande \"/\".\n"
        "\n"
        "Flaggor:\n"
        "  --move               flytta i stället för att kopiera (tömda källmappar tas bort)\n"
        "  --buffer-size STORL  blockstorlek: 1k, 2k, 4k, ... 512k, 1M, 2M, 4M, 8M\n"
        "                       (även 1kB, 1MB; standard 1M)\n"
        "  --jobs N             kopiera upp till N filer samtidigt, 1 till 64, vilka diskar\n"
        "                       det än gäller (standard auto: efter varje disk; en i taget\n"
        "                       på snurrande och flyttbara diskar, 16 mot nätverk, annars\n"
        "                       efter datorn; olika diskar samtidigt)\n"
        "  --limit HASTIGHET    högst HASTIGHET byte per sekund för hela körningen\n"
        "                       (t.ex. 20M, 500k, 1.5G)\n"
        "  --low-priority       låg prioritet (håll skrivbordet lättrörligt): disken och\n"
        "                       processorn betjänar körningen när ingen annan ber om dem\n"
        "  --no-overwrite       hoppa över filer vars mål redan finns\n"
        "  --update             ersätt ett befintligt mål bara när det är äldre än källan\n"
        "                       (annars lämnas det som det är)\n"
        "  --keep-both          behåll ett befintligt mål och ge kopian namnet\n"
        "                       \"namn (2).ext\" (det första lediga numret)\n"
        "  --skip-identical     ett mål med källans storlek och ändringstid räknas som klart\n"
        "                       utan att kopieras (inte vid --move)\n"
        "  --exact-names        hoppa över filer vars namn målets filsystem inte tillåter\n"
        "                       (FAT, exFAT, NTFS: \" * : < > ? \\ |) i stället för att\n"
        "                       kopiera dem med \"_\" för varje otillåtet tecken\n"
        "  --no-file-date       ge inte kopiorna källans åtkomst- och ändringstid\n"
        "  --no-resume          kopiera stora filer från början varje gång (annars fortsätter\n"
        "                       nästa körning där en avbruten kopia på 64 MiB eller mer slutade)\n"
        "  --verify             läs tillbaka varje kopia från disken och jämför dess\n"
        "                       innehåll (XXH3-128) med källans innan den får sitt namn\n"
        "  --checksum-file FIL  skriv en rad per kopierad fil till FIL, i formatet som\n"
        "                       \"xxh128sum -c FIL\" kontrollerar; utan --verify är det\n"
        "                       kontrollsumman för byten som lästes från källan\n"
        "  --yes                kör utan att fråga \"Fortsätta? [j/N]\" (krävs när\n"
        "                       standardindata inte är en terminal)\n"
        "  --dry-run            visa sammanfattningen utan att ändra något på disken (inga\n"
        "                       mappar skapas, inga filer kopieras)\n"
        "  --verbose            visa varje mapp som skulle skapas och varje jobb (med\n"
        "                       --dry-run) eller varje fil när den börjar\n"
        "  --quiet              visa bara fel och överhoppade filer\n"
        "  --list FIL           kör jobben i en sparad lista (från fönstrets \"Spara lista...\"\n"
        "                       eller --save-list): deras egna operationer och mål\n"
        "  --save-list FIL      skriv listan som skulle köras till FIL och kör ingenting\n"
        "                       (ingen mapp skapas)\n"
        "  --swedish, /SWEDISH  svenska texter\n"
        "  --english, /ENGLISH  engelska texter\n"
        "  -h, --help           visa denna hjälp och avsluta\n"
        "  --version            visa versionen och avsluta\n"
        "  --                   alla följande argument är sökvägar\n"
        "\n"
        "Slutstatus: 0 alla jobb klara, 1 några jobb överhoppade (eller frågan besvarad\n"
        "med nej), 2 felaktig användning, 130 avbruten (SIGINT/SIGTERM).",
        "Usage: sorvalen-cli [OPTIONS] SOURCE... DESTINATION\n"
        "   or: sorvalen-cli [OPTIONS] --list FILE\n"
        "Copies or moves files and folder trees into the folder DESTINATION.\n"
        "\n"
        "A SOURCE that is a folder is placed under DESTINATION in a folder of its own name,\n"
        "its whole folder structure created at once; a SOURCE that is a file is placed\n"
        "directly in DESTINATION. DESTINATION is created with its parent folders when it does\n"
        "not exist. Moving a folder that DESTINATION lies inside is refused. A SOURCE that\n"
        "is a symbolic link is copied as the link itself, unless written with a trailing \"/\".\n"
        "\n"
        "Options:\n"
        "  --move               move instead of copy (emptied source folders are removed)\n"
        "  --buffer-size SIZE   block size: 1k, 2k, 4k, ... 512k, 1M, 2M, 4M, 8M\n"
        "                       (also 1kB, 1MB; default 1M)\n"
        "  --jobs N             copy up to N files at once, 1 to 64, whatever the disks\n"
        "                       (default auto: by each disk; one at a time on spinning and\n"
        "                       removable disks, 16 on a network, else by the machine;\n"
        "                       different disks at the same time)\n"
        "  --limit RATE         at most RATE bytes per second for the whole run\n"
        "                       (e.g. 20M, 500k, 1.5G)\n"
        "  --low-priority       low priority (keep the desktop responsive): the disk and the\n"
        "                       processor serve the run when no one else asks for them\n"
        "  --no-overwrite       skip files whose destination already exists\n"
        "  --update             replace an existing destination only when it is older than\n"
        "                       the source (else it is left as it is)\n"
        "  --keep-both          keep an existing destination and name the copy\n"
        "                       \"name (2).ext\" (the first free number)\n"
        "  --skip-identical     a destination with the source's size and modification time\n"
        "                       counts as done without a copy (not with --move)\n"
        "  --exact-names        skip files whose names the destination's file system refuses\n"
        "                       (FAT, exFAT, NTFS: \" * : < > ? \\ |) instead of copying them\n"
        "                       with \"_\" for each refused character\n"
        "  --no-file-date       do not give copies the source's access and modification times\n"
        "  --no-resume          copy large files from the start every time (otherwise the next\n"
        "                       run continues where an interrupted copy of 64 MiB or more ended)\n"
        "  --verify             read each copy back from the disk and compare its content\n"
        "                       (XXH3-128) with the source's before it takes its name\n"
        "  --checksum-file FILE write one line per copied file to FILE, in the format that\n"
        "                       \"xxh128sum -c FILE\" checks; without --verify the hash is\n"
        "                       that of the bytes read from the source\n"
        "  --yes                run without asking \"Continue? [y/N]\" (required when standard\n"
        "                       input is not a terminal)\n"
        "  --dry-run            show the summary without changing anything on disk (no\n"
        "                       folder is created, no file copied)\n"
        "  --verbose            show every folder that would be created and every job (with\n"
        "                       --dry-run) or each file as it starts\n"
        "  --quiet              show only errors and skipped files\n"
        "  --list FILE          run the jobs of a saved list (from the window's \"Save list...\"\n"
        "                       or --save-list), each with its own operation and destination\n"
        "  --save-list FILE     write the list that would be run to FILE and run nothing\n"
        "                       (no folder is created)\n"
        "  --swedish, /SWEDISH  Swedish texts\n"
        "  --english, /ENGLISH  English texts\n"
        "  -h, --help           show this help and exit\n"
        "  --version            show the version and exit\n"
        "  --                   every later argument is a path\n"
        "\n"
        "Exit status: 0 every job done, 1 some job skipped (or the question answered No),\n"
        "2 usage error, 130 interrupted (SIGINT/SIGTERM).");
}

namespace {

// The message of a refused command line, in the interface language.
std::string ParseErrorText(const ParseError& error, bool sv) {
    switch (error.kind) {
        case ParseErrorKind::UnknownOption:
            return PickText(sv, "okänd flagga ", "unknown option ") + Quoted(error.argument);
        case ParseErrorKind::MissingArgument:
            return PickText(sv, "flaggan ", "option ") + Quoted(error.argument) +
                   PickText(sv, " kräver ett värde", " requires a value");
        case ParseErrorKind::BadBufferSize:
            return PickText(sv, "ogiltig buffertstorlek ", "invalid buffer size ") +
                   Quoted(error.argument) + " (" + BufferSizeChoices() + ")";
        case ParseErrorKind::BadJobCount:
            return PickText(sv, "ogiltigt antal för --jobs ", "invalid number for --jobs ") +
                   Quoted(error.argument) + PickText(sv, " (1 till ", " (1 to ") +
                   std::to_string(kMaxJobs) + PickText(sv, " eller auto)", ", or auto)");
        case ParseErrorKind::BadRate:
            return PickText(sv, "ogiltig hastighetsgräns ", "invalid speed limit ") +
                   Quoted(error.argument) +
                   PickText(sv, " (byte per sekund, t.ex. 20M, 500k, 1.5G)",
                            " (bytes per second, e.g. 20M, 500k, 1.5G)");
        case ParseErrorKind::UnexpectedValue:
            return PickText(sv, "flaggan tar inget värde: ", "option takes no value: ") +
                   Quoted(error.argument);
        case ParseErrorKind::ListWithPaths:
            return PickText(sv,
                            "--list tar inga KÄLLOR eller MÅL och ingen --move eller --save-list: "
                            "listan anger varje jobb",
                            "--list takes no SOURCE or DESTINATION and no --move or --save-list: "
                            "the list names every job");
        case ParseErrorKind::BadSaveListFile:
            return PickText(sv, "--save-list behöver ett filnamn, inte ",
                            "--save-list needs a file name, not ") +
                   Quoted(error.argument);
        case ParseErrorKind::BadChecksumFile:
            return PickText(sv, "--checksum-file behöver ett filnamn, inte ",
                            "--checksum-file needs a file name, not ") +
                   Quoted(error.argument);
        case ParseErrorKind::ClashingOptions:
            return PickText(sv, "dessa flaggor utesluter varandra: ",
                            "these options exclude each other: ") +
                   error.argument;
        case ParseErrorKind::TooFewPaths:
            break;
    }
    return PickText(sv, "minst en KÄLLA och ett MÅL behövs",
                    "at least one SOURCE and a DESTINATION are needed");
}

// Prints a usage error with the pointer to --help and returns the usage exit status.
int UsageError(ConsoleView& view, const std::string& message) {
    view.PrintErr("sorvalen-cli: " + message);
    view.PrintErr(PickText(view.RegionalChoices().swedish,
                           "Kör 'sorvalen-cli --help' för mer information.",
                           "Try 'sorvalen-cli --help' for more information."));
    return kExitUsage;
}

// The add-folder command's questions, answered from the command line.
class CliAddFolderUi : public AddFolderUi {
  public:
    CliAddFolderUi(ConsoleView& view, bool move, bool quiet)
        : view_(view), move_(move), quiet_(quiet) {}

    void NotifyMoveDisabled(const std::string& message) override {
        // With --move the source is refused; a copy only hears why Move was not on offer.
        if (move_ || !quiet_) view_.PrintErr(message);
    }
    std::optional<Operation> ChooseOperation(bool moveEnabled) override {
        if (!move_) return Operation::Copy;
        if (!moveEnabled) return std::nullopt;
        return Operation::Move;
    }
    // The folder-creation status would only clutter a listing; the console shows none.
    void SetStatus(const std::string&) override {}
    void PumpMessages() override {}
    void UpdateJobSummary() override {}
    // Files the list could not see are not "done": say so, and let the exit status tell.
    void NotifyUnreadableFolders(const std::vector<std::string>& folders) override {
        for (const std::string& folder : folders) {
            view_.PrintErr(
                std::string(PickText(view_.RegionalChoices().swedish, "Kunde inte läsa mappen ",
                                     "Could not read the folder ")) +
                QuotedPath(folder) +
                PickText(view_.RegionalChoices().swedish, "; dess filer finns inte i listan.",
                         "; its files are not in the list."));
        }
        unreadable_ += folders.size();
    }
    std::size_t UnreadableFolders() const { return unreadable_; }

  private:
    ConsoleView& view_;
    bool move_;
    bool quiet_;
    std::size_t unreadable_ = 0;
};

// One SOURCE of the command line.
struct Source {
    std::string path;  // absolute
    bool isFolder = false;
};

// The dry run's list of folders a real run would create, one line each: those the adding of
// folder sources would make, then the destination folders of the jobs that only the run would
// make (file jobs, and jobs of a saved list).
void PrintFoldersToCreate(ConsoleView& view, const std::vector<std::string>& planned,
                          const JobList& list) {
    std::vector<std::string> folders = planned;
    std::set<std::string> looked;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const std::string& folder = list.Row(i).DestinationFolder();
        struct stat st {};
        if (looked.insert(folder).second && ::stat(folder.c_str(), &st) != 0) {
            folders.push_back(folder);
        }
    }
    std::set<std::string> shown;
    for (const std::string& folder : folders) {
        if (!shown.insert(folder).second) continue;
        view.PrintOut(std::string(PickText(view.RegionalChoices().swedish, "Skulle skapa mappen ",
                                           "Would create the folder ")) +
                      QuotedPath(folder));
    }
}

// The common end of both ways of building the list: a dry run (or a saved list) shows it, any
// other runs it. Returns the exit status.
int RunTheList(ConsoleView& view, const CliOptions& options, JobList& list,
               std::size_t unreadableFolders, const std::vector<std::string>& foldersToCreate) {
    // Before the question: a run does only the first job of each such name.
    const std::vector<std::string> shared = SharedDestinations(list);
    if (!shared.empty()) {
        view.PrintErr("sorvalen-cli: " +
                      SharedDestinationsWarning(view.RegionalChoices().swedish, shared, true));
    }
    if (options.dryRun || options.saveListFile) {
        const JobSummary summary = ComputeJobSummary(list, view.RegionalChoices());
        if (view.IsTerminating()) return kExitInterrupted;
        if (!options.quiet) view.PrintOut(summary.line);
        MountDriveResolver drives;
        const std::string warning = DestinationWarning(
            view.RegionalChoices(), ForecastDestinations(list, SystemFileSystem(), drives),
            options.exactNames);
        if (!warning.empty()) view.DestinationNotice(warning);
        if (options.verbose) {
            PrintFoldersToCreate(view, foldersToCreate, list);
            for (std::size_t i = 0; i < list.Count(); ++i) {
                const JobItem& item = list.Row(i);
                view.PrintOut(OperationWord(item.operation, view.RegionalChoices().swedish) + " " +
                              QuotedPath(item.SourcePath()) + " => " +
                              QuotedPath(item.DestinationPath()));
            }
        }
        return unreadableFolders > 0 ? kExitSkipped : kExitDone;
    }

    RunOptions runOptions;
    runOptions.bufferSizeIndex = options.bufferSizeIndex;
    runOptions.jobs = options.jobs;
    runOptions.overwrite = options.overwrite;
    runOptions.copyFileDate = options.copyFileDate;
    runOptions.skipIdentical = options.skipIdentical;
    if (options.update) runOptions.conflictMode = ConflictMode::ReplaceOlder;
    if (options.keepBoth) runOptions.conflictMode = ConflictMode::KeepBoth;
    runOptions.verify = options.verify;
    runOptions.resume = options.resume;
    runOptions.exactNames = options.exactNames;
    runOptions.lowPriority = options.lowPriority;
    runOptions.hashCopies = options.checksumFile.has_value();
    SystemClock clock;
    MountDriveResolver drives;
    RunSteering control(clock);
    control.SpeedLimit().SetRate(options.limit);
    ListRun run(RunContext{list, view, view, runOptions, clock, SystemFileSystem(), drives,
                           view.RegionalChoices(), g_terminate, &control});
    std::optional<RunOutcome> prepared = run.Prepare();
    if (!prepared) {
        // From the confirmation on, Ctrl-C stops the run instead of ending the program.
        g_runControl.store(&control, std::memory_order_release);
        {
            const TerminalStopWatcher watcher(view, control);
            run.Execute();
        }
        prepared = run.Complete();
        g_runControl.store(nullptr, std::memory_order_release);
    }
    const RunOutcome outcome = *prepared;
    view.ClearLiveLine();
    const bool ran = outcome == RunOutcome::Completed || outcome == RunOutcome::Skipped ||
                     outcome == RunOutcome::Terminated || outcome == RunOutcome::Stopped;
    // What was done, also when the run was cut off: each line stands for a finished copy.
    if (ran && options.checksumFile &&
        !WriteTextFile(*options.checksumFile, ChecksumTextFor(view.Hashes(), *options.checksumFile),
                       TextEncoding::Ansi)) {
        view.PrintErr("sorvalen-cli: " +
                      std::string(PickText(view.RegionalChoices().swedish,
                                           "kontrollsummorna kunde inte sparas: ",
                                           "the checksums could not be saved: ")) +
                      QuotedPath(*options.checksumFile));
        if (outcome != RunOutcome::Terminated && outcome != RunOutcome::Stopped)
            return kExitSkipped;
    }
    switch (outcome) {
        case RunOutcome::NothingToDo:
        case RunOutcome::Completed:
            // Files of unreadable folders were never jobs; the run did not do them either.
            return unreadableFolders > 0 ? kExitSkipped : kExitDone;
        case RunOutcome::Terminated:
        case RunOutcome::Stopped:
            return kExitInterrupted;
        case RunOutcome::Declined:
            // A signal during the question ends the question too.
            return view.IsTerminating() ? kExitInterrupted : kExitSkipped;
        case RunOutcome::Skipped:
            break;
    }
    return kExitSkipped;
}

// --list FILE: the jobs of a saved list, with their own operations and destinations, checked
// and run in list order as the window runs them. Returns the exit status.
int RunSavedList(ConsoleView& view, const CliOptions& options) {
    const bool sv = view.RegionalChoices().swedish;
    const std::string& file = *options.listFile;
    JobList list;
    {
        // The text is let go once its rows exist.
        const std::string text = ReadTextFile(file, TextEncoding::Ansi);
        if (text.empty()) {
            return UsageError(view,
                              PickText(sv, "listan kan inte läsas: ", "cannot read the list: ") +
                                  QuotedPath(file));
        }
        ListFileError error;
        if (!AppendListFile(list, text, &error)) {
            return UsageError(view, QuotedPath(file) + ": " + ListFileErrorMessage(error, sv));
        }
    }
    if (!options.dryRun && !options.assumeYes && ::isatty(STDIN_FILENO) != 1) {
        return UsageError(view, PickText(sv, "standardindata är ingen terminal; bekräfta med --yes",
                                         "standard input is not a terminal; confirm with --yes"));
    }
    InstallTerminationHandlers();
    return RunTheList(view, options, list, 0, {});
}

}  // namespace

namespace {

// The SOURCEs and the DESTINATION of a command line, checked and made absolute.
struct NamedPaths {
    std::vector<Source> sources;
    std::string destination;
};

// Checks everything the command line names before anything on disk changes; an exit status when
// it is refused.
std::optional<int> CheckNamedPaths(ConsoleView& view, const CliOptions& options,
                                   NamedPaths* named) {
    const bool sv = view.RegionalChoices().swedish;
    // A relative path names nothing once the working folder is gone; it must not turn into a
    // path under "/".
    const std::optional<std::string> cwd = WorkingFolder();
    for (const std::string& given : options.paths) {
        if (!cwd && IsRelativePath(given)) {
            return UsageError(view, PickText(sv,
                                             "arbetsmappen finns inte längre eller kan inte "
                                             "läsas, så den relativa sökvägen ",
                                             "the working folder no longer exists or cannot be "
                                             "read, so the relative path ") +
                                        Quoted(given) +
                                        PickText(sv, " kan inte hittas; ange en absolut sökväg",
                                                 " cannot be found; give an absolute path"));
        }
    }
    for (std::size_t i = 0; i + 1 < options.paths.size(); ++i) {
        const std::string& given = options.paths[i];
        struct stat st {};
        if (given.empty() || ::lstat(given.c_str(), &st) != 0) {
            return UsageError(view, PickText(sv, "källan finns inte: ", "source does not exist: ") +
                                        Quoted(given));
        }
        Source source;
        source.path = AbsolutePath(given, cwd.value_or("/"));
        // As cp -R: a symbolic link is copied as the link it is, unless it is written with a
        // trailing "/", which names the folder it leads to.
        const bool throughLink = given.back() == '/';
        source.isFolder =
            (throughLink ? ::stat(given.c_str(), &st) : ::lstat(given.c_str(), &st)) == 0 &&
            S_ISDIR(st.st_mode);
        named->sources.push_back(source);
    }
    // DESTINATION is an existing folder, or missing and then created by the adding or the run.
    const std::string& givenDestination = options.paths.back();
    struct stat st {};
    bool usable = false;
    if (!givenDestination.empty()) {
        if (::stat(givenDestination.c_str(), &st) == 0) {
            usable = S_ISDIR(st.st_mode);
        } else {
            // Missing, and not a dangling link that creating it would follow.
            usable = errno == ENOENT && ::lstat(givenDestination.c_str(), &st) != 0;
        }
    }
    if (!usable) {
        return UsageError(view,
                          PickText(sv, "målet är ingen mapp: ", "destination is not a folder: ") +
                              Quoted(givenDestination));
    }
    named->destination = AbsolutePath(givenDestination, cwd.value_or("/"));
    return std::nullopt;
}

// With --move, a folder that the destination lies inside is refused as the window refuses it:
// its notice, then no Move on offer, so nothing is added. True when refused.
bool MoveIntoItselfRefused(ConsoleView& view, const CliOptions& options, const NamedPaths& named) {
    if (!options.move) return false;
    JobList probe;
    CliAddFolderUi refusing(view, true, options.quiet);
    for (const Source& source : named.sources) {
        if (source.isFolder &&
            DestinationInsideSourceOnDisk(SystemFileSystem(), WithTrailingSlash(source.path),
                                          WithTrailingSlash(named.destination))) {
            AddFolder(probe, refusing, source.path, named.destination, SystemFileSystem(),
                      AddFolderOptions{view.RegionalChoices()});
            return true;
        }
    }
    return false;
}

// Adds every SOURCE as the window's add commands would, then saves or runs the list; the exit
// status.
int AddAndRun(ConsoleView& view, const CliOptions& options, const NamedPaths& named) {
    JobList list;
    CliAddFolderUi ui(view, options.move, options.quiet);
    const Operation operation = options.move ? Operation::Move : Operation::Copy;
    // A dry run changes nothing on disk: the folders the adding would make are only listed.
    std::vector<std::string> foldersToCreate;
    AddFolderOptions addOptions;
    addOptions.regional = view.RegionalChoices();
    addOptions.cancel = &g_terminate;
    if (options.dryRun || options.saveListFile) addOptions.foldersToCreate = &foldersToCreate;
    for (const Source& source : named.sources) {
        if (source.isFolder) {
            AddFolder(list, ui, source.path, named.destination, SystemFileSystem(), addOptions);
        } else {
            AppendFileJobs(list, {source.path}, named.destination, operation);
        }
        if (view.IsTerminating()) return kExitInterrupted;
    }
    if (options.saveListFile &&
        !WriteTextFile(*options.saveListFile, FormatJobList(list), TextEncoding::Ansi)) {
        view.PrintErr(
            "sorvalen-cli: " +
            std::string(PickText(view.RegionalChoices().swedish,
                                 "listan kunde inte sparas: ", "the list could not be saved: ")) +
            QuotedPath(*options.saveListFile));
        return kExitUsage;
    }
    return RunTheList(view, options, list, ui.UnreadableFolders(), foldersToCreate);
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, const Regional& regional) {
    const ParseResult parsed = ParseCommandLine(arguments);
    const CliOptions& options = parsed.options;

    ConsoleSettings settings;
    settings.regional = regional;
    settings.assumeYes = options.assumeYes;
    settings.quiet = options.quiet;
    settings.verbose = options.verbose;
    settings.liveLine = !options.quiet && !options.dryRun;
    ConsoleView view(settings, ConsoleStreams{}, &g_terminate);

    if (parsed.error)
        return UsageError(view, ParseErrorText(*parsed.error, view.RegionalChoices().swedish));
    if (options.help) {
        view.PrintOut(HelpText(view.RegionalChoices().swedish));
        return kExitDone;
    }
    if (options.version) {
        view.PrintOut(std::string("sorvalen-cli ") + SORVALEN_VERSION);
        return kExitDone;
    }
    if (options.listFile) return RunSavedList(view, options);

    NamedPaths named;
    if (const std::optional<int> refused = CheckNamedPaths(view, options, &named)) return *refused;
    if (MoveIntoItselfRefused(view, options, named)) return kExitUsage;
    if (!options.dryRun && !options.saveListFile && !options.assumeYes &&
        ::isatty(STDIN_FILENO) != 1) {
        const bool sv = view.RegionalChoices().swedish;
        return UsageError(view, PickText(sv, "standardindata är ingen terminal; bekräfta med --yes",
                                         "standard input is not a terminal; confirm with --yes"));
    }
    InstallTerminationHandlers();
    return AddAndRun(view, options, named);
}

}  // namespace sorvalen::cli
