#include "support/engine_fixture.h"

#include <cerrno>

#include "platform/process.h"
#include "presentation/numbers.h"
#include "toolkit/language.h"

namespace sorvalen::test {

void EngineFixture::SetUp() {
    UseSwedish(false);
    // Most tests watch the block loop, whatever file system holds the temporary folder: no clone,
    // and a local file system's type. Tests of the other methods set their own.
    fs.onClone = [](int) -> long { return -EOPNOTSUPP; };
    fs.onFileSystemType = [](int, std::int64_t* type) -> long {
        *type = kExt4Type;
        return 0;
    };
}

void EngineFixture::TearDown() {
    UseSwedish(false);
}

void EngineFixture::UseSwedish(bool swedish) {
    SetCommandLineArguments(std::vector<std::string>{});
    SetStartupLocaleSwedish(swedish);
    SetNumberSeparators(swedish ? NumberSeparators{"\xC2\xA0", ","} : NumberSeparators{",", "."});
}

std::string EngineFixture::Folder(const std::string& relative) {
    MakeDirs(temp / relative);
    std::string path = temp / relative;
    if (path.back() != '/') path += '/';
    return path;
}

void EngineFixture::AddJob(const std::string& name, const std::string& sourceFolder,
                           const std::string& destinationFolder, bool move) {
    list.Append(JobItem{name, sourceFolder, destinationFolder, move ? "Move" : "Copy", ""});
}

RunOutcome EngineFixture::Run() {
    return RunJobList(RunContext{list, view, options, clock, fs, drives});
}

}  // namespace sorvalen::test
