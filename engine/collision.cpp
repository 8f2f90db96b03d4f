// The marker test of network runs: are the source and destination folders one place?
#include <cerrno>
#include <cstring>

#include "engine/checks.h"

namespace sorvalen {

namespace {

constexpr const char* kMarkerName = kCollisionMarkerName;
// Twelve characters, the same for every job and run.
constexpr const char* kMarkerText = "SORVALEN-140";
constexpr std::size_t kMarkerLength = 12;

enum class Marker { None, Ours, Foreign };

// What is in a held folder under the marker's name: nothing, a marker of this program (a regular
// file holding exactly the marker text), or something of the user's that must not be touched.
Marker LookAtMarker(FileSystem& fs, int folderFd) {
    FileStat st;
    const int looked = fs.LstatAt(folderFd, kMarkerName, &st);
    if (looked == -ENOENT) return Marker::None;
    if (looked != 0 || !st.isRegular) return Marker::Foreign;
    // A network client may answer lstat from its cache: a marker that the other mount of the
    // folder has just removed still shows, with its old size. What can be read now decides.
    const int fd = fs.OpenReadAt(folderFd, kMarkerName, FolderWriters::Unknown);
    if (fd == -ENOENT) return Marker::None;
    if (fd < 0) return Marker::Foreign;
    char content[kMarkerLength + 1];
    std::size_t length = 0;
    ssize_t got = 0;
    while (length < sizeof content &&
           (got = fs.Read(fd, content + length, sizeof content - length)) > 0) {
        length += static_cast<std::size_t>(got);
    }
    fs.Close(fd);
    const bool ours = got >= 0 && length == kMarkerLength &&
                      std::memcmp(content, kMarkerText, kMarkerLength) == 0;
    return ours ? Marker::Ours : Marker::Foreign;
}

// Writes a new marker into a held folder without ever replacing a file that is there.
bool WriteMarker(FileSystem& fs, int folderFd) {
    const int fd = fs.CreateExclusiveAt(folderFd, kMarkerName, 0644);
    if (fd < 0) return false;
    const bool written =
        fs.Write(fd, kMarkerText, kMarkerLength) == static_cast<ssize_t>(kMarkerLength);
    const bool closed = fs.Close(fd) == 0;
    if (written && closed) return true;
    fs.UnlinkAt(folderFd, kMarkerName);
    return false;
}

}  // namespace

Collision CollisionTest(FileSystem& fs, int sourceFolderFd, int destinationFolderFd) {
    // A marker left by an interrupted run must not look like a collision; a user's file of that
    // name is never deleted; the caller then decides by the folders' identity alone, which the
    // same-folder check has already compared.
    for (const int folder : {sourceFolderFd, destinationFolderFd}) {
        switch (LookAtMarker(fs, folder)) {
            case Marker::None:
                break;
            case Marker::Ours:
                fs.UnlinkAt(folder, kMarkerName);
                break;
            case Marker::Foreign:
                return Collision::Undecided;
        }
    }
    // Without a marker nothing tells the two apart: a copy goes on (its own steps report why the
    // folder cannot be written), a move, which would delete the only copy, does not.
    if (!WriteMarker(fs, destinationFolderFd)) return Collision::Undecided;
    const bool same = LookAtMarker(fs, sourceFolderFd) == Marker::Ours;
    if (LookAtMarker(fs, destinationFolderFd) == Marker::Ours) {
        fs.UnlinkAt(destinationFolderFd, kMarkerName);
    }
    return same ? Collision::Same : Collision::Distinct;
}

}  // namespace sorvalen
