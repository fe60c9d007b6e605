/* commands.h -- the built-in archive and removal commands of the platform
 * layer (commands.cpp), as dos.cpp's SystemTags dispatches to them.
 *
 * All paths here are POSIX paths that the caller has already resolved.
 * Every operation returns a command return code: 0 on success, non-zero
 * on failure; none of them throws.
 */
#ifndef PLATFORM_COMMANDS_H
#define PLATFORM_COMMANDS_H

#include <string>
#include <vector>
#include "types.h"

namespace platform::detail {

/* Unpacks every entry of the archive into destDir (created when missing).
 * Every entry name is checked before anything is written; unsafe names,
 * symbolic links, damaged data or more than settings().unpackLimit
 * inflated bytes fail the unpack and remove what it wrote. */
LONG UnpackArchive(const std::string &archive, const std::string &destDir);

/* Packs the items (names relative to baseDir; "#?" or "*" for everything in
 * it) recursively into a new archive, deflated, with directory entries and
 * '/'-separated relative names.  The archive itself is never packed. */
LONG PackArchive(const std::string &archive, const std::string &baseDir,
                 const std::vector<std::string> &items);

/* Removes path; with recursive, a directory with all it holds.  Symbolic
 * links are removed themselves and never followed. */
LONG DeletePath(const std::string &path, bool recursive);

} // namespace platform::detail

#endif
