// The desktop program's settings file filled with garbage, huge or binary values, or replaced by
// something that is no file at all. The command-line program has no settings, so the readers are
// called directly, each in a child process with a deadline: a reader that blocks (on a FIFO, on
// an endless device) fails the test instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "reliability_support.h"
#include "support/temp_dir.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

// What a call returned in the child, or nothing when the child hung or died.
std::optional<std::string> CallWithDeadline(const std::function<std::string()>& call) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const std::string answer = call();
        (void)::write(channel[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    bool ended = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(ChildDeadlineSeconds() / 2);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{channel[0], POLLIN, 0};
        if (::poll(&fd, 1, 50) > 0) {
            char buffer[256];
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
            if (got == 0) ended = true;
        }
    }
    ::close(channel[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

struct SettingsCase {
    const char* name;
    std::function<void(const std::string& path)> make;  // puts the settings "file" at path
    // "BufferSize Overwrite" as ReadIniInteger (default 10) and ReadIniBool (default true) read
    // them; where the form is open to reading either way, each acceptable answer.
    std::vector<std::string> answers;
};

std::string Text(const std::string& main) {
    return "[Main]\r\n" + main;
}

void Put(const std::string& path, const std::string& content) {
    PutFile(path, content);
}

const std::vector<SettingsCase>& Cases() {
    static const std::vector<SettingsCase> cases = {
        {"Valid", [](auto& p) { Put(p, Text("BufferSize=12\r\nOverwrite=0\r\n")); }, {"12 0"}},
        {"Words",
         [](auto& p) { Put(p, Text("BufferSize=banana\r\nOverwrite=yes\r\n")); },
         {"10 1"}},
        {"HexForms",
         [](auto& p) { Put(p, Text("BufferSize=0x0C\r\nOverwrite=$0\r\n")); },
         {"12 0"}},
        {"EmptyHexAndSign",
         [](auto& p) { Put(p, Text("BufferSize=0x\r\nOverwrite=-\r\n")); },
         {"10 1"}},
        {"HugeDecimal",
         [](auto& p) {
             Put(p, Text("BufferSize=99999999999999999999999999\r\nOverwrite=" +
                         std::string(5000, '9') + "\r\n"));
         },
         {"10 1"}},
        {"JustBeyondInt32",
         [](auto& p) { Put(p, Text("BufferSize=-2147483649\r\nOverwrite=0xFFFFFFFFF\r\n")); },
         {"10 1"}},
        {"Int32Limits",
         [](auto& p) { Put(p, Text("BufferSize=-2147483648\r\nOverwrite=2147483647\r\n")); },
         {"-2147483648 1"}},
        {"BinaryBytes",
         [](auto& p) {
             const std::string junk = PatternContent(3000, 5);
             Put(p,
                 junk + "\n" + Text(std::string("BufferSize=") + '\0' + "\xff" + "12\r\n") + junk);
         },
         {"10 1"}},
        {"NulInTheKey",
         [](auto& p) { Put(p, Text(std::string("Buffer") + '\0' + "Size=3\r\nOverwrite=0\r\n")); },
         {"10 0"}},
        {"Utf16", [](auto& p) { Put(p, std::string("\xff\xfe[\0M\0a\0i\0n\0]\0", 14)); }, {"10 1"}},
        {"OnlyCarriageReturns",
         [](auto& p) { Put(p, "[Main]\rBufferSize=4\rOverwrite=0\r"); },
         {"10 1", "4 0"}},
        {"VeryLongLine",
         [](auto& p) { Put(p, Text("BufferSize=" + std::string(900000, '7') + "\r\n")); },
         {"10 1"}},
        {"BeyondTheSizeLimit",
         [](auto& p) {
             Put(p, Text("BufferSize=3\r\n"));
             ASSERT_EQ(::truncate(p.c_str(), off_t{1} << 32), 0);  // 4 GiB, sparse
         },
         {"10 1"}},
        {"Fifo", [](auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, {"10 1"}},
        {"LinkToAnEndlessDevice",
         [](auto& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
         {"10 1"}},
        {"Folder", [](auto& p) { MakeDirs(p); }, {"10 1"}},
        {"DanglingLink",
         [](auto& p) { ASSERT_EQ(::symlink("/nowhere/at/all", p.c_str()), 0); },
         {"10 1"}},
        {"Missing", [](auto&) {}, {"10 1"}},
    };
    return cases;
}

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, ReadsAValueOrTheDefaultWithoutHangingOrCrashing) {
    const SettingsCase& c = GetParam();
    TempDir work;
    const std::string path = work / "sorvalen.INI";
    c.make(path);
    const std::optional<std::string> answer = CallWithDeadline([&] {
        const std::int32_t size = ReadIniInteger("Main", "BufferSize", 10, path);
        const bool overwrite = ReadIniBool("Main", "Overwrite", true, path);
        return std::to_string(size) + " " + (overwrite ? "1" : "0");
    });
    ASSERT_TRUE(answer) << "the reader hung or crashed";
    EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), *answer), c.answers.end())
        << "read " << *answer;
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFile, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sorvalen::test
