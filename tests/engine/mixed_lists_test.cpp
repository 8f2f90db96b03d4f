// Seeded random lists that mix copies and moves between folders on two drives, with repeated
// names, destinations of one job that are sources of a later one and files listed twice. Without
// faults the run must end exactly as the jobs would one at a time: the same files with the same
// contents, and the same jobs skipped for the same reasons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

struct ModelJob {
    std::string name;
    std::string sourceFolder;
    std::string destinationFolder;
    bool move = false;
};

// The one-by-one order over a map of path -> content; returns the skipped rows and reasons.
// usbPrefix names the folders on the other drive: a move there is a copy, a new file.
std::vector<std::pair<std::size_t, SkipReason>> RunModel(std::map<std::string, std::string>& files,
                                                         const std::vector<ModelJob>& jobs,
                                                         bool overwrite,
                                                         const std::string& usbPrefix) {
    // Which file each path holds, for the files the run writes: a later job never replaces one.
    std::map<std::string, int> fileOf;
    std::set<int> written;
    int nextFile = 1;
    const auto onUsb = [&](const std::string& folder) { return folder.rfind(usbPrefix, 0) == 0; };
    std::vector<std::pair<std::size_t, SkipReason>> skipped;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ModelJob& job = jobs[i];
        const std::string source = job.sourceFolder + job.name;
        const std::string destination = job.destinationFolder + job.name;
        const auto writtenHere = fileOf.find(destination);
        SkipReason reason{};
        if (job.sourceFolder == job.destinationFolder) {
            reason = SkipReason::SamePath;
        } else if (files.count(source) == 0) {
            reason = SkipReason::SourceFileMissing;
        } else if (files.count(destination) > 0 && !overwrite) {
            reason = SkipReason::DestinationExists;
        } else if (writtenHere != fileOf.end() && written.count(writtenHere->second) > 0) {
            reason = SkipReason::DestinationNotReplaceable;
        } else {
            files[destination] = files[source];
            // A move on one drive renames the very file; anything else writes a new one.
            const bool renamed =
                job.move && onUsb(job.sourceFolder) == onUsb(job.destinationFolder);
            const auto sourceFile = fileOf.find(source);
            const int file =
                renamed && sourceFile != fileOf.end() ? sourceFile->second : nextFile++;
            fileOf[destination] = file;
            written.insert(file);
            if (job.move) {
                files.erase(source);
                fileOf.erase(source);
            }
            continue;
        }
        skipped.emplace_back(i, reason);
    }
    return skipped;
}

class MixedListsTest : public EngineFixture {
  protected:
    std::map<std::string, std::string> ReadTree(const std::vector<std::string>& folders) {
        std::map<std::string, std::string> files;
        for (const std::string& folder : folders) {
            for (const std::string& name : ListDirectory(folder)) {
                files[folder + name] = ReadFile(folder + name);
            }
        }
        return files;
    }
};

TEST_F(MixedListsTest, EveryListEndsAsItWouldOneJobAtATime) {
    const int seeds = 300;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(static_cast<unsigned>(seed));
        const std::string root = "seed" + std::to_string(seed) + "/";
        // Two folders on the local drive and two on a "USB stick", so that moves between them
        // are copied, flushed in groups and then deleted.
        const std::vector<std::string> folders = {Folder(root + "home/p"), Folder(root + "home/q"),
                                                  Folder(root + "usb/p"), Folder(root + "usb/q")};
        drives.drives[temp / (root + "usb/")] = "/mnt/usb";
        const char* names[] = {"x", "y", "z"};

        std::map<std::string, std::string> model;
        for (const std::string& folder : folders) {
            for (const char* name : names) {
                if (random() % 2 == 0) continue;
                const std::string content = folder + name + "#" + std::to_string(random() % 5);
                WriteFile(folder + name, content);
                model[folder + name] = content;
            }
        }
        std::vector<ModelJob> jobs(4 + random() % 9);
        list.Clear();
        for (ModelJob& job : jobs) {
            job.name = names[random() % 3];
            job.sourceFolder = folders[random() % 4];
            job.destinationFolder = folders[random() % 4];
            job.move = random() % 2 == 0;
            AddJob(job.name, job.sourceFolder, job.destinationFolder, job.move);
        }
        options.overwrite = random() % 3 != 0;
        const auto expectedSkips = RunModel(model, jobs, options.overwrite, temp / (root + "usb/"));

        view.skipLog.clear();
        Run();

        EXPECT_EQ(ReadTree(folders), model);
        std::vector<std::string> expectedLines;
        for (const auto& [row, reason] : expectedSkips) {
            expectedLines.push_back(
                SkipLine(regional.swedish, jobs[row].sourceFolder + jobs[row].name, reason));
        }
        if (expectedLines.empty()) expectedLines.push_back("Done! OK.");
        EXPECT_EQ(view.skipLog, expectedLines);
        EXPECT_EQ(list.Count(), expectedSkips.size());
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace sorvalen::test
