// Rows that write the same destination file: a run does the first and skips the later ones (it
// never replaces what it has just written), so the front ends say so when such rows are added.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "joblist/job_list.h"

namespace sorvalen {

// The destination paths that a row from firstNew on shares with an earlier row of the list,
// each once, in list order.
std::vector<std::string> SharedDestinations(const JobList& list, std::size_t firstNew = 0);

// The warning about those paths in the interface language: the sentence, then the paths (control
// bytes escaped, at most a handful, then how many more), on separate lines or, for the command
// line, on one line.
std::string SharedDestinationsWarning(bool swedish, const std::vector<std::string>& paths,
                                      bool oneLine);

}  // namespace sorvalen
