/* archive_fuzz.cpp -- fuzz target of the whole load of arbitrary bytes as
 * an .ods file: the unpacking into the working tree, content.xml with its
 * styles and tables, and the removal of the tree.
 *
 * Input: the file's bytes, as they are.  Checked: what every load
 * promises (fuzz::LoadChecked), that T: holds afterwards what it held
 * before (no working tree, nothing unpacked beside it) and that nothing
 * appeared beside T: in its parent folder. */
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/platform.h"

int FuzzArchive(const uint8_t *data, size_t size)
{
    const std::vector<std::string> before = fuzz::TempEntries();
    const std::vector<std::string> parent = fuzz::ParentEntries();
    const std::string path = platform::TempDir() + "/fuzz-archive.ods";
    if (!fuzz::WriteBytes(path, data, size))
        return 0;
    fuzz::LoadChecked(path);
    std::remove(path.c_str());
    fuzz::CheckTempUnchanged(before, "archive: T: differs after the load");
    fuzz::Check(fuzz::ParentEntries() == parent, "archive: a new entry beside T:");
    return 0;
}
