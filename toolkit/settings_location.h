// Where the settings file lives: beside the program for a portable copy, in the user's
// configuration folder for an installed one.
#pragma once

#include <string>

namespace sorvalen {

// What the choice depends on, as found on the machine.
struct SettingsProbe {
    std::string besideProgram;    // the INI file beside the executable (SettingsFileName())
    bool folderWritable = false;  // the executable's folder accepts new files
    bool fileExists = false;      // besideProgram exists
    bool fileWritable = false;    // besideProgram exists and may be written
    std::string xdgConfigHome;    // $XDG_CONFIG_HOME, "" when unset
    std::string home;             // $HOME, "" when unset
    bool userFileExists = false;  // the file in the user's configuration folder exists
    bool installed = false;       // the executable lies under /usr: not a portable copy
};

// The settings file read at start-up and the one written at the end.
struct SettingsFiles {
    std::string read;         // read from; "" for none (defaults)
    std::string write;        // written to; "" when there is nowhere to write
    bool userFolder = false;  // write is the user's file, whose folder is created on saving
};

// The user's settings file: $XDG_CONFIG_HOME/sorvalen/sorvalen.INI, or
// $HOME/.config/sorvalen/sorvalen.INI when XDG_CONFIG_HOME is unset or not absolute; "" when
// neither gives an absolute folder.
std::string UserSettingsFile(const std::string& xdgConfigHome, const std::string& home);

// The decision: beside the program when it is a portable copy (not installed under /usr), its
// folder is writable and the file there is missing or writable (a portable copy keeps its settings
// with it); otherwise the user's file. A read-only file beside a portable copy is taken as the
// starting values until the user's file exists, and is never replaced. An installed program never
// uses a file beside it: run as root it could otherwise write one that every user then starts
// with.
SettingsFiles ChooseSettingsFiles(const SettingsProbe& probe);

// True for a program installed under /usr (/usr/bin, /usr/local/bin, ...).
bool InstalledUnderUsr(const std::string& programFolder);

// Probes the machine (the executable's folder and file, XDG_CONFIG_HOME, HOME) and decides.
SettingsFiles SystemSettingsFiles();

// Creates the folders above the settings file that are missing (mode 0700, as the user's
// configuration folder should be); false when one cannot be created.
bool CreateSettingsFolder(const std::string& settingsFile);

}  // namespace sorvalen
