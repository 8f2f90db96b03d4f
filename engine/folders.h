// The folders that adding a tree created, finished once none of their jobs remains.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// Gives the folders created for trees whose jobs are all done their source folder's mode,
// owner and attributes, and with file dates its times; the others wait for a later run.
void FinishTreeFolders(RunState& run);
// The source folder's owner, attributes and exact mode on a created folder of a tree, held as
// target; the source folder is held through folders, and only while it is still the one added.
void ApplyFolderMetadata(FileSystem& fs, FolderHandles& folders, const TreeFolder& folder,
                         int target);

}  // namespace sorvalen
