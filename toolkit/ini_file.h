// A small INI reader and writer that changes one key and keeps every other line of the file.
#pragma once

#include <cstdint>
#include <string>

namespace sorvalen {

// The text of key in [section] of the file, or "" when the file, section or key is missing.
// Section and key names compare case-insensitively (ASCII), values are trimmed of blanks.
std::string ReadIniString(const std::string& fileName, const std::string& section,
                          const std::string& key);
// Sets key=value in [section], creating the file, the section or the key as needed and
// keeping every other line; written with a safe replace. False when it cannot be written, when
// an existing file cannot be read whole (it is then left alone), or when a name or value would
// not fit on one line.
bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value);

// Reads an integer: "0x"/"0X" (three characters or more) and "$" are hexadecimal, anything
// else decimal with an optional sign; empty, garbage, or out of 32-bit range gives defaultValue.
std::int32_t ParseIniInteger(const std::string& text, std::int32_t defaultValue);

// The settings file: the executable's path with the extension of its file name replaced by
// ".INI" (".INI" appended when the name has no dot).
std::string SettingsFileName();
// The settings file that belongs to the executable at executablePath.
std::string SettingsFileNameFor(const std::string& executablePath);

// The four routines of the settings; an empty fileName means SettingsFileName(). Reading
// failures give the default, writing failures are silent.
bool ReadIniBool(const std::string& section, const std::string& key, bool defaultValue,
                 const std::string& fileName = "");
std::int32_t ReadIniInteger(const std::string& section, const std::string& key,
                            std::int32_t defaultValue, const std::string& fileName = "");
void WriteIniBool(const std::string& section, const std::string& key, bool value,
                  const std::string& fileName = "");
void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName = "");

}  // namespace sorvalen
