// The command line of sorvalen-cli, parsed without touching the file system or the streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvalen::cli {

// The most files --jobs lets run at once: more only adds seeking and open descriptors.
constexpr int kMaxJobs = 64;

// What the command line asks for. Paths keep the order and the bytes they were given in.
struct CliOptions {
    bool move = false;
    int bufferSizeIndex = 10;  // entry of kBufferSizes; 10 is 1 MB
    int jobs = 0;              // --jobs: files copied at once, 1..kMaxJobs; 0 (auto) by the machine
    bool overwrite = true;
    bool copyFileDate = true;
    bool update = false;         // --update: an existing destination is replaced only when older
    bool keepBoth = false;       // --keep-both: the copy goes beside it as "name (2).ext"
    bool skipIdentical = false;  // --skip-identical: same size and time is done without a copy
    bool verify = false;         // --verify: each copy read back from its device and compared
    bool resume = true;          // --no-resume: large files are copied from the start every time
    bool exactNames = false;     // --exact-names: a name the destination refuses is skipped
    // --limit RATE: the run's speed limit in bytes per second; 0 for none.
    std::int64_t limit = 0;
    bool lowPriority = false;  // --low-priority: the run's threads yield the disk and processor
    bool assumeYes = false;
    bool dryRun = false;
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> listFile;      // --list FILE: run the jobs of a saved list
    std::optional<std::string> saveListFile;  // --save-list FILE: write the list, run nothing
    std::optional<std::string> checksumFile;  // --checksum-file FILE: the copies' hashes
    std::vector<std::string> paths;           // every SOURCE, then DESTINATION
};

// Why a command line was refused; the argument concerned is kept for the message.
enum class ParseErrorKind {
    UnknownOption,    // an argument that begins with "-" and is no option
    MissingArgument,  // an option that takes a value as the last argument
    BadBufferSize,    // a size that is not one of the 14 entries
    BadJobCount,      // --jobs with neither "auto" nor a whole number from 1 to kMaxJobs
    BadRate,          // --limit with no rate such as 20M, 500k, 1.5G
    UnexpectedValue,  // "--move=x": an option that takes no value was given one
    TooFewPaths,      // fewer than one SOURCE and a DESTINATION
    ListWithPaths,    // --list with SOURCE or DESTINATION, --move or --save-list
    BadSaveListFile,  // --save-list given "-" or a switch where its file name belongs
    ClashingOptions,  // two of --no-overwrite, --update and --keep-both; argument: "--a --b"
    BadChecksumFile,  // --checksum-file given "-" or a switch where its file name belongs
};

struct ParseError {
    ParseErrorKind kind;
    std::string argument;
};

struct ParseResult {
    CliOptions options;
    std::optional<ParseError> error;
};

// Parses argv[1..]. Options may stand anywhere before "--"; after it every argument is a path.
// "-" alone is a path. The language switches ("/SWEDISH", "/ENGLISH", "--swedish", "--english",
// any letter case) are accepted and left to StartupRegional(). With --help or --version the paths
// are not required.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

// The buffer-size entry of a text such as "64k", "64 kB", "1M" or "1mb" (any letter case), or
// nothing when the size is not one of 1 kB, 2 kB, ... 8 MB.
std::optional<int> ParseBufferSize(const std::string& text);
// The --jobs value of "auto" (any letter case), which is 0, or of a whole number from 1 to
// kMaxJobs written in digits only; nothing for any other text.
std::optional<int> ParseJobCount(const std::string& text);
// The buffer sizes as the help and the messages list them: "1k, 2k, 4k, ... 512k, 1M, 2M, 4M, 8M".
std::string BufferSizeChoices();

// The arguments that switches are looked for in: those before a "--", so that a path after it
// named like a switch (a folder "/ENGLISH") never changes the language.
std::vector<std::string> SwitchArguments(const std::vector<std::string>& arguments);

}  // namespace sorvalen::cli
