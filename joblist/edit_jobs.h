// Removing rows from the job list by hand.
#pragma once

#include <cstddef>
#include <vector>

#include "joblist/job_list.h"

namespace sorvalen {

// Removes the rows at the given indexes (any order, duplicates and indexes beyond the last row
// ignored), then drops every move source folder that no remaining move row comes from: once the
// last row of a moved tree is gone, the run must not remove that tree's emptied folders.
// Returns the number of rows removed.
std::size_t RemoveJobRows(JobList& list, std::vector<std::size_t> rows);

// Drops the move source folders that no move row of the list lies inside.
void PruneMoveSourceFolders(JobList& list);

}  // namespace sorvalen
