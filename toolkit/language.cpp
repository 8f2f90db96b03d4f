#include "toolkit/language.h"

#include "platform/process.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// The slash switches and the GNU long form each also answers to.
struct SwitchAlias {
    const char* slash;
    const char* gnu;
};
constexpr SwitchAlias kSwitchAliases[] = {
    {"/SWEDISH", "--swedish"},
    {"/ENGLISH", "--english"},
    {"/ALLOWSLEEP", "--allow-sleep"},
    {"/LINES", "--lines"},
};

// The GNU long form of a slash switch, or "" when it has none.
std::string GnuFormOf(const std::string& name) {
    const std::string upper = UpperText(name);
    for (const SwitchAlias& alias : kSwitchAliases) {
        if (upper == alias.slash) return alias.gnu;
    }
    return "";
}

}  // namespace

bool HasSwitch(const std::string& name, bool exactCase) {
    const std::string wanted = exactCase ? name : UpperText(name);
    const std::string gnu = GnuFormOf(name);
    const std::string gnuUpper = UpperText(gnu);
    for (const std::string& argument : CommandLineArguments()) {
        const std::string upper = UpperText(argument);
        if ((exactCase ? argument : upper) == wanted) return true;
        if (!gnu.empty() && upper == gnuUpper) return true;
    }
    return false;
}

std::string ProgramPath() {
    return ExecutablePath();
}

}  // namespace sorvalen
