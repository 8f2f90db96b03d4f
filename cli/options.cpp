/*
 * Turns the argument list into a CliOptions, or into the first refusal met. ParseCommandLine walks
 * the arguments once, sorting each into path, language switch, option with a value or plain
 * switch, and hands the last two to StoreValue and StoreFlag, which write into the options of the
 * result. Rules that involve several options wait for CheckCombination after the walk, so the
 * order of switches does not matter to them. The parsers for buffer sizes and job counts report
 * failure as an empty optional and leave the choice of error to their caller.
 */
#include "cli/options.h"

#include <cstdint>
#include <utility>

#include "engine/options.h"
#include "engine/rate_limit.h"

namespace sorvalen::cli {

namespace {

// Changes only A to Z, so the bytes of UTF-8 characters pass through unaltered and the locale has
// no say.
std::string AsciiLower(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

// The slash forms do not start with a dash, so ParseCommandLine has to test for them before it
// takes an argument as a path.
bool IsLanguageSwitch(const std::string& argument) {
    const std::string lower = AsciiLower(argument);
    return lower == "/swedish" || lower == "/english" || lower == "--swedish" ||
           lower == "--english";
}

// The options without a value, and where each one goes.
struct FlagOption {
    const char* name;
    bool CliOptions::*field;
    // What the switch stores when given: false for the "--no-..." switches, whose fields name the
    // behaviour they turn off.
    bool value;
};

constexpr FlagOption kFlags[] = {
    {"--move", &CliOptions::move, true},
    {"--no-overwrite", &CliOptions::overwrite, false},
    {"--no-file-date", &CliOptions::copyFileDate, false},
    {"--update", &CliOptions::update, true},
    {"--keep-both", &CliOptions::keepBoth, true},
    {"--skip-identical", &CliOptions::skipIdentical, true},
    {"--no-resume", &CliOptions::resume, false},
    {"--verify", &CliOptions::verify, true},
    {"--exact-names", &CliOptions::exactNames, true},
    {"--low-priority", &CliOptions::lowPriority, true},
    {"--yes", &CliOptions::assumeYes, true},
    {"--dry-run", &CliOptions::dryRun, true},
    {"--verbose", &CliOptions::verbose, true},
    {"--quiet", &CliOptions::quiet, true},
    {"--help", &CliOptions::help, true},
    {"-h", &CliOptions::help, true},
    {"--version", &CliOptions::version, true},
};

}  // namespace

// With fourteen sizes, indexes 0 to 2 are written, index 3 adds ", ..." and is itself left out
// like 4 to 8, and index 9 follows the dots after a plain space. The table needs more than eight
// entries, or the dots would stand for nothing.
std::string BufferSizeChoices() {
    // The first three and the last five: the doubling shows without all fourteen.
    std::string text;
    for (int index = 0; index < kBufferSizeCount; ++index) {
        if (index == 3) text += ", ...";
        if (index >= 3 && index < kBufferSizeCount - 5) continue;
        if (index > 0) text += index == kBufferSizeCount - 5 ? " " : ", ";
        text += kBufferSizes[index].shortLabel;
    }
    return text;
}

// Returns an index into kBufferSizes, not a byte count. The unit is required, and the size must
// equal a table entry exactly; "1024k" and "1 MB" both come to 1048576 bytes and so give the same
// result.
std::optional<int> ParseBufferSize(const std::string& text) {
    std::string lower = AsciiLower(text);
    std::size_t pos = 0;
    std::uint64_t number = 0;
    while (pos < lower.size() && lower[pos] >= '0' && lower[pos] <= '9') {
        number = number * 10 + static_cast<std::uint64_t>(lower[pos] - '0');
        // Tested at each digit, so the multiplication cannot overflow, and the later shift by 20
        // stays within 2^40.
        if (number > (1u << 20)) return std::nullopt;
        ++pos;
    }
    if (pos == 0) return std::nullopt;
    // One space at most: with two, the second stays in the unit and the text is refused.
    if (pos < lower.size() && lower[pos] == ' ') ++pos;
    const std::string unit = lower.substr(pos);
    std::uint64_t bytes = 0;
    if (unit == "k" || unit == "kb") {
        bytes = number << 10;
    } else if (unit == "m" || unit == "mb") {
        bytes = number << 20;
    } else {
        return std::nullopt;
    }
    for (int index = 0; index < kBufferSizeCount; ++index) {
        if (bytes == kBufferSizes[index].bytes) return index;
    }
    return std::nullopt;
}

// The result 0 stands for "auto" alone; a typed "0" is refused below, so the two cannot be
// confused.
std::optional<int> ParseJobCount(const std::string& text) {
    if (AsciiLower(text) == "auto") return 0;
    if (text.empty()) return std::nullopt;
    int number = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        number = number * 10 + (ch - '0');
        // Checked at every digit, so a long run of digits cannot overflow.
        if (number > kMaxJobs) return std::nullopt;
    }
    if (number < 1) return std::nullopt;
    return number;
}

namespace {

// The options that take a value.
bool TakesValue(const std::string& name) {
    // A name added here needs its own branch in StoreValue, whose final else treats whatever is
    // left as a buffer size.
    return name == "--buffer-size" || name == "--jobs" || name == "--list" ||
           name == "--save-list" || name == "--checksum-file" || name == "--limit";
}

// Stores the value of an option that takes one; the refusal when it is not a valid value.
std::optional<ParseError> StoreValue(const std::string& name, const std::string& value,
                                     bool inlineValue, CliOptions* options) {
    if (name == "--list") {
        options->listFile = value;
    } else if (name == "--save-list") {
        // "-" and a switch after it are no file names: writing a file named so would surprise,
        // and taking --dry-run as the name would drop the switch.
        if (value == "-" || (!inlineValue && value.rfind("-", 0) == 0)) {
            return ParseError{ParseErrorKind::BadSaveListFile, value};
        }
        options->saveListFile = value;
    } else if (name == "--checksum-file") {
        // As for the saved list, "--checksum-file=-x" is accepted but "--checksum-file -x" is
        // refused, and a lone "-" is refused in both forms.
        if (value == "-" || (!inlineValue && value.rfind("-", 0) == 0)) {
            return ParseError{ParseErrorKind::BadChecksumFile, value};
        }
        options->checksumFile = value;
    } else if (name == "--limit") {
        const std::int64_t rate = ParseRate(value);
        if (rate <= 0) return ParseError{ParseErrorKind::BadRate, value};
        options->limit = rate;
    } else if (name == "--jobs") {
        const std::optional<int> jobs = ParseJobCount(value);
        if (!jobs) return ParseError{ParseErrorKind::BadJobCount, value};
        options->jobs = *jobs;
    } else {
        const std::optional<int> index = ParseBufferSize(value);
        if (!index) return ParseError{ParseErrorKind::BadBufferSize, value};
        options->bufferSizeIndex = *index;
    }
    return std::nullopt;
}

// Sets a switch that takes no value; the refusal for an unknown one or one given a value.
std::optional<ParseError> StoreFlag(const std::string& name, const std::string& argument,
                                    bool hasInlineValue, CliOptions* options) {
    for (const FlagOption& flag : kFlags) {
        if (name != flag.name) continue;
        // The error carries the whole argument, such as "--move=1", not just the name before the
        // equals sign.
        if (hasInlineValue) return ParseError{ParseErrorKind::UnexpectedValue, argument};
        options->*flag.field = flag.value;
        return std::nullopt;
    }
    return ParseError{ParseErrorKind::UnknownOption, argument};
}

// The combinations that make no command line.
std::optional<ParseError> CheckCombination(const CliOptions& options) {
    // Lets "--help" stand without paths. Errors found during the walk still come first.
    if (options.help || options.version) return std::nullopt;
    // Each says what an existing destination gets; two would leave one of them unheeded.
    const std::pair<bool, const char*> choices[] = {{!options.overwrite, "--no-overwrite"},
                                                    {options.update, "--update"},
                                                    {options.keepBoth, "--keep-both"}};
    // Holds the first choice found, in table order: "--keep-both --update" is reported as
    // "--update --keep-both".
    std::string chosen;
    for (const auto& [given, name] : choices) {
        if (!given) continue;
        if (!chosen.empty()) {
            return ParseError{ParseErrorKind::ClashingOptions, chosen + " " + name};
        }
        chosen = name;
    }
    if (options.listFile) {
        // The list names every job with its operation and destination.
        if (!options.paths.empty() || options.move || options.saveListFile) {
            return ParseError{ParseErrorKind::ListWithPaths, "--list"};
        }
    } else if (options.paths.size() < 2) {
        return ParseError{ParseErrorKind::TooFewPaths, ""};
    }
    return std::nullopt;
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
    ParseResult result;
    CliOptions& options = result.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument count as paths; testing for empty first keeps the index
        // valid.
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            if (!optionsEnded && IsLanguageSwitch(argument)) continue;
            options.paths.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (IsLanguageSwitch(argument)) continue;

        // "--name=value" carries its value in the same argument.
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only the first equals sign splits, so a value may contain more. "-h=x" is not split and
        // ends as an unknown option.
        if (argument.rfind("--", 0) == 0) {
            const std::size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        }
        // Guarantees that the ++i below has an argument to read. An empty inline value, as in
        // "--jobs=", counts as given and is judged by StoreValue.
        if (TakesValue(name) && !inlineValue && i + 1 >= arguments.size()) {
            result.error = ParseError{ParseErrorKind::MissingArgument, name};
            return result;
        }
        // The next argument is consumed whatever it looks like: "--jobs --move" tries "--move" as
        // the job count and is refused.
        result.error = TakesValue(name)
                           ? StoreValue(name, inlineValue ? *inlineValue : arguments[++i],
                                        inlineValue.has_value(), &options)
                           : StoreFlag(name, argument, inlineValue.has_value(), &options);
        if (result.error) return result;
    }
    result.error = CheckCombination(options);
    return result;
}

// Drops the "--" itself too. Nothing is parsed here, so paths and option values before it are kept
// among the switches.
std::vector<std::string> SwitchArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> switches;
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        switches.push_back(argument);
    }
    return switches;
}

}  // namespace sorvalen::cli
