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

// Where the "move" commands put the selected rows.
enum class RowMove { Up, Down, Top, Bottom };

// Moves the rows at the given indexes one step up or down, or to the top or the bottom, as one
// block in their list order (a selection with gaps closes up around its first or last row).
// Only while no run reads the list. Returns the new index of the first moved row.
std::size_t MoveJobRows(JobList& list, std::vector<std::size_t> rows, RowMove where);

// Drops the move source folders that no move row of the list lies inside.
void PruneMoveSourceFolders(JobList& list);

}  // namespace sorvalen
