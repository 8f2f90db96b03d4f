#include "support/engine_fixture.h"

#include <cerrno>

namespace sorvalen::test {

void EngineFixture::SetUp() {
    UseSwedish(false);
    // One job at a time, so that a test's hooks see the calls in one order; the tests of several
    // jobs at once set their own number.
    options.jobs = 1;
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
    regional.swedish = swedish;
    regional.separators = swedish ? NumberSeparators{"\xC2\xA0", ","} : NumberSeparators{",", "."};
}

std::string EngineFixture::Folder(const std::string& relative) {
    MakeDirs(temp / relative);
    std::string path = temp / relative;
    if (path.back() != '/') path += '/';
    return path;
}

void EngineFixture::AddJob(const std::string& name, const std::string& sourceFolder,
                           const std::string& destinationFolder, bool move) {
    list.Append(
        JobItem{name, sourceFolder, destinationFolder, move ? Operation::Move : Operation::Copy});
}

RunOutcome EngineFixture::Run() {
    return RunWith(drives);
}

RunOutcome EngineFixture::RunWith(DriveResolver& resolver) {
    return RunJobList(
        RunContext{list, choreography, choreography, options, clock, fs, resolver, regional, stop});
}

}  // namespace sorvalen::test
