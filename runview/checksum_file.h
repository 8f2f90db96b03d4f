// The checksum file of a run: one line per copied file, as xxh128sum writes them and
// `xxh128sum -c FILE` checks them.
#pragma once

#include <string>
#include <vector>

#include "engine/events.h"

namespace sorvalen {

// "<32 hex digits>  <destination path>\n". A path holding a newline or a backslash is escaped as
// the xxhsum tools and coreutils do: the line begins with a backslash, and in the path "\" is
// written "\\" and a newline "\n".
std::string ChecksumLine(const CopyHash& hash);
// Every line, in the order given.
std::string ChecksumText(const std::vector<CopyHash>& hashes);
// Every line for a checksum file written to checksumFile (absolute, or relative to the working
// folder): a copy that lies beneath the file's folder is named relative to it, so that
// `cd FOLDER && xxh128sum -c FILE` checks the copies wherever the folder has moved; others keep
// their absolute paths.
std::string ChecksumTextFor(const std::vector<CopyHash>& hashes, const std::string& checksumFile);

}  // namespace sorvalen
