#include "platform/paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace sorvalen {

namespace {

// realpath of an existing path, or "" when it cannot be resolved.
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Appends name to an absolute folder the way the kernel reads it ("." stays, ".." goes up).
void AppendComponent(std::string& folder, const std::string& name) {
    if (name.empty() || name == ".") return;
    if (name == "..") {
        const std::size_t slash = folder.rfind('/');
        folder.erase(slash == 0 ? 1 : slash);
        return;
    }
    if (folder.back() != '/') folder += '/';
    folder += name;
}

// The non-empty names of a path, "." and ".." included.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// path joined to workingFolder unless it is absolute already; no piece is interpreted.
std::string Joined(const std::string& path, const std::string& workingFolder) {
    if (!IsRelativePath(path)) return path;
    return path.empty() ? workingFolder : workingFolder + "/" + path;
}

}  // namespace

std::optional<std::string> WorkingFolder() {
    for (std::size_t size = 256; size <= (1u << 20); size *= 2) {
        std::string buffer(size, '\0');
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(buffer.find('\0'));
            // Linux may answer "(unreachable)/..." for a folder outside the process's root.
            if (buffer.empty() || buffer[0] != '/') return std::nullopt;
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
    }
    return std::nullopt;
}

bool IsRelativePath(const std::string& path) {
    return path.empty() || path[0] != '/';
}

std::string AbsolutePath(const std::string& path, const std::string& workingFolder) {
    std::vector<std::string> pieces;
    std::size_t lastParent = 0;  // how many pieces run up to and including the last ".."
    for (std::string& name : Names(Joined(path, workingFolder))) {
        if (name == ".") continue;
        pieces.push_back(std::move(name));
        if (pieces.back() == "..") lastParent = pieces.size();
    }
    std::string result = "/";
    if (lastParent > 0) {
        std::string prefix;
        for (std::size_t i = 0; i < lastParent; ++i) prefix += "/" + pieces[i];
        result = RealPath(prefix);
        if (result.empty()) {
            // Not on disk: resolve the ".." pieces by the text alone.
            result = "/";
            for (std::size_t i = 0; i < lastParent; ++i) AppendComponent(result, pieces[i]);
        }
    }
    for (std::size_t i = lastParent; i < pieces.size(); ++i) AppendComponent(result, pieces[i]);
    return result;
}

std::string ResolvePathLeniently(const std::string& path) {
    std::string absolute = path;
    if (IsRelativePath(path)) {
        const std::optional<std::string> current = WorkingFolder();
        if (!current) return path;
        absolute = Joined(path, *current);
    }

    // Peel names off the end until the rest resolves; what was peeled does not exist (or is a
    // dangling link, which is not followed either), so it is appended as written.
    std::vector<std::string> missing;
    std::string existing = absolute;
    std::string resolved;
    for (;;) {
        while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
        resolved = RealPath(existing);
        if (!resolved.empty() || existing == "/") break;
        const std::size_t slash = existing.rfind('/');
        missing.push_back(existing.substr(slash + 1));
        existing.erase(slash == 0 ? 1 : slash);
    }
    if (resolved.empty()) resolved = "/";
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        AppendComponent(resolved, *name);
    }
    return resolved;
}

}  // namespace sorvalen
