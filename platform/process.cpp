/*
 * Keeps one process-wide argument list, which both setters replace as a whole and the getter hands
 * out by reference, and asks the kernel for the running program's path.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cstdint>
#include <utility>

namespace sorvalen {

namespace {

std::vector<std::string>& ArgumentStore() {
    // Built at the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

void SetCommandLineArguments(std::vector<std::string> arguments) {
    ArgumentStore() = std::move(arguments);
}

void SetCommandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] != nullptr) arguments.emplace_back(argv[i]);
    }
    SetCommandLineArguments(std::move(arguments));
}

const std::vector<std::string>& CommandLineArguments() {
    return ArgumentStore();
}

std::string ExecutablePath() {
    // readlink does not say how long the target is; grow until it fits with room to spare.
    for (std::size_t size = 256; size <= (1u << 20); size *= 2) {
        std::string buffer(size, '\0');
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return "";
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it: 256 bytes returned for 256 asked means another try with 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
    }
    return "";
}

}  // namespace sorvalen
