// The question about an existing destination file, as a window shows it: both files' size and
// date, the three answers and the box for the rest of the run.
#pragma once

#include <string>

#include "engine/events.h"
#include "toolkit/regional.h"

namespace sorvalen {

struct ConflictTexts {
    std::string title;    // the dialog's caption
    std::string message;  // the two files, their sizes and dates (paths escaped)
    std::string replace;  // the three buttons, in their order: Replace is the default
    std::string skip;
    std::string keepBoth;
    std::string forRest;  // the check box "do the same for the rest of this run"
};

// The texts of the question in the language and separators of regional; dates in local time.
ConflictTexts MakeConflictTexts(const Regional& regional, const ConflictQuestion& question);

}  // namespace sorvalen
