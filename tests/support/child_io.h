// Small helpers for tests that start the command-line program as a child process.
#pragma once

#include <string>
#include <vector>

namespace sorvalen::test {

// argv/envp for execve: pointers into texts, ending with nullptr (texts must outlive them).
std::vector<char*> PointerArray(std::vector<std::string>& texts);

// Reads what a non-blocking descriptor holds now into `into`; false at the end of the stream
// (EOF, or EIO from a pseudo-terminal master whose slave is closed), true when it would block.
bool Drain(int fd, std::string& into);

// Runs argv (argv[0] an absolute path) with its output thrown away; true when it exits with 0.
bool RunTool(std::vector<std::string> argv);

}  // namespace sorvalen::test
