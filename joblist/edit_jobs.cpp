#include "joblist/edit_jobs.h"

#include <algorithm>
#include <string>

namespace sorvalen {

std::size_t RemoveJobRows(JobList& list, std::vector<std::size_t> rows) {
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
        for (const std::string& folder : folders) {
            if (emptiable->path.compare(0, folder.size(), folder) == 0) return false;
        }
        return true;
    });
}

}  // namespace sorvalen
