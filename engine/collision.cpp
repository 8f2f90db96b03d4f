// The marker test of network runs: are the source and destination folders one place?
#include "engine/run_state.h"
#include "toolkit/textfile.h"

namespace sorvalen {

namespace {

constexpr const char* kMarkerName = "ZOWK.TMP";
// Twelve characters, the same for every job and run.
constexpr const char* kMarkerText = "SORVALEN-140";

void DeleteIfFile(FileSystem& fs, const std::string& path) {
    if (FileExists(fs, path)) fs.Unlink(path);
}

}  // namespace

bool CollisionTest(FileSystem& fs, const std::string& sourceFolder,
                   const std::string& destinationFolder) {
    const std::string sourceMarker = sourceFolder + kMarkerName;
    const std::string destinationMarker = destinationFolder + kMarkerName;
    // A marker left by an interrupted run must not look like a collision.
    DeleteIfFile(fs, sourceMarker);
    DeleteIfFile(fs, destinationMarker);
    WriteTextFile(destinationMarker, kMarkerText, TextEncoding::Ansi);
    const bool collide = FileExists(fs, sourceMarker) &&
                         ReadTextFile(sourceMarker, TextEncoding::Ansi) == kMarkerText;
    fs.Unlink(destinationMarker);
    return collide;
}

}  // namespace sorvalen
