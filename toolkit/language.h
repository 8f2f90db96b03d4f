// Choosing texts by language, and the command-line switches.
#pragma once

#include <string>

namespace sorvalen {

// first when flag is true, else second. Called with the interface language (true for Swedish)
// and the Swedish text first.
inline const std::string& PickText(bool flag, const std::string& first, const std::string& second) {
    return flag ? first : second;
}
// The same for literals, the common case.
inline const char* PickText(bool flag, const char* first, const char* second) {
    return flag ? first : second;
}

// True when some command-line argument (the program path excluded) equals name as a whole;
// with exactCase false both are compared upper-cased. The GNU long forms of the slash
// switches ("--swedish", "--english", "--allow-sleep", "--lines") count as well, in any case.
bool HasSwitch(const std::string& name, bool exactCase = false);

// Full path of the running executable.
std::string ProgramPath();

}  // namespace sorvalen
