#include "cli/console_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "engine/statistics.h"
#include "runview/run_texts.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen::cli {

namespace {

// The live line is redrawn at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Writes everything, going on after an interrupted call; gives up on a real error.
void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A write may take only part of the data. If 4 of 10 bytes went out, the next call starts
        // at the fifth.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The width of the terminal behind fd; 80 when it cannot be told.
std::size_t TerminalColumns(int fd) {
    winsize size{};
    // A terminal may answer with zero columns. Refusing that also keeps the "- 1" in
    // DrawLiveLineIfDue from wrapping round to a huge width.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// "  7%": a percentage in a fixed width.
std::string PercentText(int percent) {
    // Three places hold 0 to 100, so what follows on the live line does not shift when 9 becomes
    // 10.
    std::string text = std::to_string(percent);
    while (text.size() < 3) text.insert(text.begin(), ' ');
    return text + "%";
}

// True for y, yes, j or ja in any letter case; anything else, the empty answer too, is No.
bool IsYes(const std::string& answer) {
    std::string word;
    for (char ch : answer) {
        // Blanks are dropped wherever they stand, and so is the CR of a CR LF ending: "Ja\r"
        // compares as "ja".
        if (ch == ' ' || ch == '\t' || ch == '\r') continue;
        word += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    return word == "y" || word == "yes" || word == "j" || word == "ja";
}

}  // namespace

std::string ConsoleLines(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF goes. A lone CR stays in the text, for ConsoleSafeText
        // to escape.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

// The CR LF pairs must be joined first, or the escaping would meet their CRs as control bytes.
std::string ConsoleSafeText(const std::string& text) {
    return EscapeControlBytes(ConsoleLines(text), ControlEscape::KeepLayout);
}

// Cuts just before the first character that would exceed the limit. For "åb" and 1 column, the two
// bytes of "å" count once, and the cut falls at byte 2, where "b" begins.
std::string CutToColumns(const std::string& text, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        if (seen == columns) return text.substr(0, i);
        ++seen;
    }
    return text;
}

ConsoleView::ConsoleView(ConsoleSettings settings, ConsoleStreams streams,
                         const std::atomic<bool>* terminateFlag)
    // The narration and the prompts keep a reference to the language and the boxes: both are
    // made before any event or prompt comes.
    : RunNarration(settings_.regional),
      BoxPrompts(*this, settings_.regional),
      settings_(settings),
      streams_(streams),
      terminateFlag_(terminateFlag) {
    errIsTerminal_ = ::isatty(streams_.err) == 1;
    if (!errIsTerminal_) settings_.liveLine = false;
}

ConsoleView::~ConsoleView() {
    ClearLiveLine();
}

BoxAnswer ConsoleView::ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                                      const std::string& message) {
    (void)title;  // a console has no title bar; the message says it all
    // Anything with a choice of buttons counts as a question, whatever its icon. --quiet does not
    // silence questions; only --yes answers them unasked.
    if (icon == BoxIcon::Question || buttons != BoxButtons::Ok) {
        if (settings_.assumeYes)
            return buttons == BoxButtons::OkCancel ? BoxAnswer::Ok : BoxAnswer::Yes;
        return AskOnTerminal(message, buttons);
    }
    if (icon == BoxIcon::Error || icon == BoxIcon::Warning) {
        PrintErr(message);
    } else if (!settings_.quiet) {
        PrintOut(message);
    }
    return BoxAnswer::Ok;
}

// The prompt goes to stderr, so it stays visible when stdout is redirected. The answer is returned
// in the terms of the buttons: Ok or Cancel for OkCancel, otherwise Yes or No.
BoxAnswer ConsoleView::AskOnTerminal(const std::string& message, BoxButtons buttons) {
    const BoxAnswer yes = buttons == BoxButtons::OkCancel ? BoxAnswer::Ok : BoxAnswer::Yes;
    const BoxAnswer no = buttons == BoxButtons::OkCancel ? BoxAnswer::Cancel : BoxAnswer::No;
    ClearLiveLine();
    WriteAll(streams_.err,
             ConsoleSafeText(message) + PickText(settings_.regional.swedish, " [j/N] ", " [y/N] "));
    std::string answer;
    for (;;) {
        char ch = 0;
        // One byte at a time, so nothing after the newline is taken from the descriptor.
        const ssize_t got = ::read(streams_.in, &ch, 1);
        if (got < 0 && errno == EINTR) {
            // A signal interrupts the read. A termination signal answers No; after any other, such
            // as a window resize, the wait goes on with the bytes read so far.
            if (IsTerminating()) {
                WriteAll(streams_.err, "\n");
                return no;
            }
            continue;
        }
        // A failed read ends the answer too. Bytes that came before the end still count: "y"
        // without a newline is Yes.
        if (got <= 0) {  // end of input: no answer is No
            WriteAll(streams_.err, "\n");
            break;
        }
        if (ch == '\n') break;
        answer += ch;
    }
    return IsYes(answer) ? yes : no;
}

void ConsoleView::SetStatus(const std::string& text) {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    // Stored before printing, because PrintOut erases the live line and the redraw by MarkChanged
    // must show the new text below the printed one.
    status_ = text;
    if (settings_.verbose && !text.empty()) PrintOut(text);
    MarkChanged();
}

void ConsoleView::BeginRun(const FigureTexts& unknown) {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    running_ = true;
    currentPercent_ = 0;
    allPercent_ = 0;
    speed_ = unknown.speed;
    remaining_ = unknown.remaining;
    MarkChanged();
}

void ConsoleView::ShowPhase(RunPhase phase, const std::optional<std::string>& status) {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    if (phase == RunPhase::Completing) {
        // The live line ends here; what follows is printed lines.
        status_.clear();
        running_ = false;
        ClearLiveLine();
        return;
    }
    if (status) SetStatus(*status);
}

void ConsoleView::SummaryMeasured(const JobSummary& summary) {
    if (settings_.verbose) PrintOut(summary.line);
}

void ConsoleView::ShowJob(const JobStart& /*job*/, const std::string& status) {
    if (ShowsJobStatus()) SetStatus(status);
}

void ConsoleView::ProgressChanged(const RunProgress& progress) {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    currentPercent_ = progress.jobPercent;
    allPercent_ = progress.runPercent;
    MarkChanged();
}

void ConsoleView::ShowLiveFigures(const FigureTexts& texts) {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    speed_ = texts.speed;
    remaining_ = texts.remaining;
    MarkChanged();
}

void ConsoleView::ShowSkip(const JobSkip& /*skip*/, const SkipTexts& texts) {
    // The failed call and its errno after the reason, as the window's tooltip shows them.
    PrintErr(texts.withCause);
}

void ConsoleView::ShowNote(NoteKind kind, const std::string& line) {
    // Many on a rerun, none of them a fault: the report counts them, the verbose run names each.
    if (kind == NoteKind::LeftAlone) {
        if (settings_.verbose) PrintOut(line);
        return;
    }
    // Good news, not a fault: beside the figures, which a quiet run leaves out too.
    if (kind == NoteKind::Resumed) {
        if (!settings_.quiet) PrintOut(line);
        return;
    }
    PrintErr(line);
}

void ConsoleView::EndTransfer(const TransferTotals& /*totals*/, const FigureTexts& end) {
    if (!settings_.quiet) PrintOut(end.speed);
}

void ConsoleView::ShowAllDone(const std::string& text) {
    if (settings_.verbose) PrintOut(text);
}

void ConsoleView::RunFinished(RunOutcome /*outcome*/) {
    // Repeating what the Completing phase did is harmless: ClearLiveLine returns at once when no
    // line is shown.
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    running_ = false;
    ClearLiveLine();
}

void ConsoleView::DestinationNotice(const std::string& message) {
    std::size_t from = 0;
    while (from <= message.size()) {
        const std::size_t end = std::min(message.find('\n', from), message.size());
        PrintErr("sorvalen-cli: " + message.substr(from, end - from));
        from = end + 1;
    }
}

ConflictAnswer ConsoleView::ResolveConflict(const ConflictQuestion& /*question*/) {
    return ConflictAnswer{};
}

void ConsoleView::SkippedWarning(const std::string& message) {
    ShowError(*this, settings_.regional.swedish, message);
}

bool ConsoleView::IsTerminating() const {
    // Relaxed order is enough, as no other data is handed over through the flag. Without a flag
    // the view never counts as terminating.
    return terminateFlag_ != nullptr && terminateFlag_->load(std::memory_order_relaxed);
}

void ConsoleView::PrintOut(const std::string& line) {
    PrintTo(streams_.out, line);
}

void ConsoleView::PrintErr(const std::string& line) {
    PrintTo(streams_.err, line);
}

void ConsoleView::PrintTo(int fd, const std::string& line) {
    // Held over both the erasing and the writing, so another thread cannot draw a live line
    // between them.
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    ClearLiveLine();
    WriteAll(fd, ConsoleSafeText(line) + "\n");
}

void ConsoleView::SuspendLiveLine() {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    ClearLiveLine();
    // Events go on updating the figures while this is set; only the drawing stops.
    suspended_ = true;
}

void ConsoleView::ResumeLiveLine() {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    suspended_ = false;
    // Set here as well, since ClearLiveLine leaves it alone when no line was shown.
    liveChanged_ = true;
    everDrawn_ = false;  // at once, not after the redraw interval
    DrawLiveLineIfDue();
}

void ConsoleView::ClearLiveLine() {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    if (!liveShown_) return;
    // Back to the first column, then erase to the end of the row. This reaches one row only, so
    // the live line must never wrap.
    WriteAll(streams_.err, "\r\x1b[K");
    liveShown_ = false;
    liveChanged_ = true;  // draw it again at the next chance
}

// Takes no lock itself; callers must already hold terminal_.
void ConsoleView::MarkChanged() {
    if (!settings_.liveLine || !running_) return;
    liveChanged_ = true;
    DrawLiveLineIfDue();
}

void ConsoleView::DrawLiveLineIfDue() {
    const std::lock_guard<std::recursive_mutex> lock(terminal_);
    if (suspended_ || !settings_.liveLine || !running_ || !liveChanged_) return;
    const auto now = std::chrono::steady_clock::now();
    // No timer draws later: a change held back here keeps liveChanged_ set and appears with the
    // next event. After a draw at 0 ms, a change at 40 ms waits, and one at 110 ms shows both.
    if (everDrawn_ && now - lastDraw_ < kRedrawInterval) return;
    const bool swedish = settings_.regional.swedish;
    // With 42 and 7 the line begins "File  42%  Total   7%".
    std::string line = PickText(swedish, "Fil ", "File ") + PercentText(currentPercent_) + "  " +
                       PickText(swedish, "Totalt ", "Total ") + PercentText(allPercent_);
    // The status comes last, so a narrow terminal cuts it before the figures.
    for (const std::string* part : {&speed_, &remaining_, &status_}) {
        if (!part->empty()) line += "  " + *part;
    }
    line = ConsoleSafeText(line);
    for (char& ch : line) {
        if (ch == '\n' || ch == '\t') ch = ' ';  // the live line must stay one line
    }
    // Cut after escaping, which can lengthen the text. The last column stays free so the cursor
    // does not wrap: 80 columns give at most 79 characters.
    line = CutToColumns(line, TerminalColumns(streams_.err) - 1);
    // Overwrites the old line and then erases what a longer one left to the right.
    WriteAll(streams_.err, "\r" + line + "\x1b[K");
    liveShown_ = true;
    liveChanged_ = false;
    everDrawn_ = true;
    lastDraw_ = now;
}

}  // namespace sorvalen::cli
