// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvalen::test {

class TempDir {
  public:
    // Creates a new folder under base (default: $TMPDIR or /tmp).
    explicit TempDir(const std::string& base = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending with "/".
    const std::string& Path() const { return path_; }
    // Path() + relative.
    std::string operator/(const std::string& relative) const { return path_ + relative; }

  private:
    std::string path_;
};

// Writes content to path (creating or truncating it); parent folders must exist.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of path, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Creates path and its missing parents.
void MakeDirs(const std::string& path);
// True when something (anything, a link included) exists at path.
bool PathExists(const std::string& path);
// Removes a tree (links are removed, never followed), restoring write permission on the way.
void RemoveTree(const std::string& path);
// Content of a given size with a repeating pattern.
std::string PatternContent(std::size_t size, unsigned seed = 0);
// The device number of the file system holding path (0 when it cannot be read).
std::uint64_t DeviceOf(const std::string& path);

}  // namespace sorvalen::test

namespace sorvalen::test {

// The names in a folder (no "." and ".."), sorted.
std::vector<std::string> ListDirectory(const std::string& folder);

struct SimpleTimes {
    long long accessSeconds = 0, accessNanoseconds = 0;
    long long modifySeconds = 0, modifyNanoseconds = 0;
};
void SetFileTimes(const std::string& path, long long accessSeconds, long accessNanoseconds,
                  long long modifySeconds, long modifyNanoseconds);
SimpleTimes GetFileTimes(const std::string& path);

}  // namespace sorvalen::test
