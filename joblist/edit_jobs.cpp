/*
 * Turns a selection of row indexes into deletions or a block move on a JobList, ignoring indexes
 * past the end, and after a deletion cuts the recorded move folders down to those the remaining
 * move rows still need.
 */
#include "joblist/edit_jobs.h"

#include <algorithm>
#include <string>

namespace sorvalen {

std::size_t RemoveJobRows(JobList& list, std::vector<std::size_t> rows) {
    // A repeated index would delete twice, the second time hitting the row that slid into the
    // freed place.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::size_t removed = 0;
    // From the bottom up, so the indexes still to come stay valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it >= list.Count()) continue;
        list.Delete(*it);
        ++removed;
    }
    if (removed > 0) PruneMoveSourceFolders(list);
    return removed;
}

std::size_t MoveJobRows(JobList& list, std::vector<std::size_t> rows, RowMove where) {
    std::erase_if(rows, [&list](std::size_t row) { return row >= list.Count(); });
    if (rows.empty()) return 0;
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    std::size_t before = 0;
    switch (where) {
        case RowMove::Up:
            // The index is unsigned, so row 0 must not be lowered.
            before = *low == 0 ? 0 : *low - 1;
            break;
        case RowMove::Down:
            // Past the row below the last one (MoveRows counts in the order before the move).
            before = *high + 2;
            break;
        case RowMove::Top:
            before = 0;
            break;
        case RowMove::Bottom:
            before = list.Count();
            break;
    }
    // With rows 1 and 2 of five, Down passes 4 and the order becomes 0, 3, 1, 2, 4. MoveRows cuts
    // a value past the end to the row count.
    return list.MoveRows(std::move(rows), before);
}

void PruneMoveSourceFolders(JobList& list) {
    std::vector<std::string>& folders = list.MoveSourceFolders();
    std::erase_if(folders, [&list](const std::string& folder) {
        for (std::size_t i = 0; i < list.Count(); ++i) {
            const JobItem& row = list.Row(i);
            if (row.operation == Operation::Move &&
                row.SourceFolder().compare(0, folder.size(), folder) == 0) {
                return false;
            }
        }
        return true;
    });
    // The emptiable folders of the trees that are left.
    std::erase_if(list.EmptiableFolders(), [&folders](const SharedFolder& emptiable) {
        // The folders were pruned just above, so with none left every emptiable folder goes.
        for (const std::string& folder : folders) {
            if (emptiable->path.compare(0, folder.size(), folder) == 0) return false;
        }
        return true;
    });
}

}  // namespace sorvalen
