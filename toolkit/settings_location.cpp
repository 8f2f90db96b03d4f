/*
 * Picks the INI file that settings are read from and the one they are written to, and prepares the
 * folder for the write. SystemSettingsFiles gathers facts from the file system and the environment
 * into a SettingsProbe; ChooseSettingsFiles turns those into a pair of paths without touching the
 * machine itself. When the result has userFolder set, CreateSettingsFolder must run before the
 * first write, as that folder may not exist yet.
 */
#include "toolkit/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "toolkit/ini_file.h"
#include "toolkit/strings.h"

namespace sorvalen {

std::string UserSettingsFile(const std::string& xdgConfigHome, const std::string& home) {
    // XDG base directories ignore a relative XDG_CONFIG_HOME.
    if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/') {
        return WithTrailingSlash(xdgConfigHome) + "sorvalen/sorvalen.INI";
    }
    if (!home.empty() && home.front() == '/') {
        return WithTrailingSlash(home) + ".config/sorvalen/sorvalen.INI";
    }
    return "";
}

bool InstalledUnderUsr(const std::string& programFolder) {
    // The closing slash in the prefix keeps a folder such as /usrdata/ from matching.
    return programFolder.rfind("/usr/", 0) == 0;
}

SettingsFiles ChooseSettingsFiles(const SettingsProbe& given) {
    SettingsProbe probe = given;
    if (probe.installed) probe.besideProgram.clear();
    // Without a path there is no file: a fileExists left true would make the fallbacks below
    // return an empty path as the one to read.
    if (probe.besideProgram.empty()) probe.fileExists = false;
    if (!probe.besideProgram.empty() && probe.folderWritable &&
        (!probe.fileExists || probe.fileWritable)) {
        return SettingsFiles{probe.besideProgram, probe.besideProgram, false};
    }
    const std::string user = UserSettingsFile(probe.xdgConfigHome, probe.home);
    if (user.empty()) {
        // Nowhere to write: the file beside the program, if any, still gives its values.
        return SettingsFiles{probe.fileExists ? probe.besideProgram : "", "", false};
    }
    // Until the first save creates the user's file, values come from beside the program;
    // afterwards the last return applies.
    if (!probe.userFileExists && probe.fileExists) {
        return SettingsFiles{probe.besideProgram, user, true};
    }
    return SettingsFiles{user, user, true};
}

SettingsFiles SystemSettingsFiles() {
    SettingsProbe probe;
    probe.besideProgram = SettingsFileName();
    if (!probe.besideProgram.empty()) {
        const std::string folder = ExtractFilePath(probe.besideProgram);
        probe.installed = InstalledUnderUsr(folder);
        probe.folderWritable = ::access(folder.empty() ? "/" : folder.c_str(), W_OK | X_OK) == 0;
        probe.fileExists = ::access(probe.besideProgram.c_str(), F_OK) == 0;
        probe.fileWritable = probe.fileExists && ::access(probe.besideProgram.c_str(), W_OK) == 0;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    probe.xdgConfigHome = xdg != nullptr ? xdg : "";
    probe.home = home != nullptr ? home : "";
    const std::string user = UserSettingsFile(probe.xdgConfigHome, probe.home);
    probe.userFileExists = !user.empty() && ::access(user.c_str(), F_OK) == 0;
    return ChooseSettingsFiles(probe);
}

bool CreateSettingsFolder(const std::string& settingsFile) {
    const std::string folder = ExtractFilePath(settingsFile);
    if (folder.empty()) return false;
    // The folder ends in a slash, so the last round makes the whole of it: /home/u/ gives /home,
    // then /home/u. Searching from 1 skips the root.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // mkdir reports EEXIST for a plain file too, so this check makes sure that a folder is there.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace sorvalen
