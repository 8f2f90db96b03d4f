#include "toolkit/language.h"

#include <cstdint>

#include "platform/process.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

bool startupLocaleSwedish = false;

// The designed switches and the GNU long form each also answers to.
struct SwitchAlias {
    const char* designed;
    const char* gnu;
};
constexpr SwitchAlias kSwitchAliases[] = {
    {"/SWEDISH", "--swedish"},
    {"/ENGLISH", "--english"},
    {"/ALLOWSLEEP", "--allow-sleep"},
    {"/LINES", "--lines"},
};

// The GNU long form of a designed switch, or "" when it has none.
std::string GnuFormOf(const std::string& name) {
    const std::string upper = UpperText(name);
    for (const SwitchAlias& alias : kSwitchAliases) {
        if (upper == alias.designed) return alias.gnu;
    }
    return "";
}

}  // namespace

void SetStartupLocaleSwedish(bool swedish) {
    startupLocaleSwedish = swedish;
}

bool StartupLocaleSwedish() {
    return startupLocaleSwedish;
}

bool Language() {
    // Every text of a run asks; the answer only changes with the arguments or the locale.
    static std::uint64_t cachedGeneration = ~std::uint64_t{0};
    static bool cachedLocale = false;
    static bool cachedAnswer = false;
    if (cachedGeneration == CommandLineGeneration() && cachedLocale == startupLocaleSwedish) {
        return cachedAnswer;
    }
    const bool swedish = HasSwitch("/SWEDISH", false);
    const bool english = HasSwitch("/ENGLISH", false);
    // Neither or both: the locale decides.
    cachedAnswer = swedish != english ? swedish : startupLocaleSwedish;
    cachedGeneration = CommandLineGeneration();
    cachedLocale = startupLocaleSwedish;
    return cachedAnswer;
}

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
