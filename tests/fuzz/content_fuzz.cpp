/* content_fuzz.cpp -- fuzz target of the whole load of a content.xml: the
 * input becomes the content.xml of an otherwise valid archive (stored, not
 * deflated, so that the bytes reach the reader as they are), which is
 * loaded through the module's load hook.
 *
 * Checked: what every load promises (fuzz::LoadChecked) and that T: holds
 * afterwards what it held before. */
#include <zip.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/platform.h"

namespace {

constexpr char MIMETYPE[] = "application/vnd.oasis.opendocument.spreadsheet";

/* Writes an archive with the mimetype and content.xml, both stored. */
bool WriteArchive(const std::string &path, const uint8_t *data, size_t size)
{
    int err = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (z == nullptr)
        return false;
    bool ok = true;
    const std::pair<const char *, std::pair<const void *, size_t>> members[] = {
        {"mimetype", {MIMETYPE, sizeof(MIMETYPE) - 1}},
        {"content.xml", {data, size}},
    };
    for (const auto &m : members) {
        zip_source_t *src = zip_source_buffer(z, m.second.first, m.second.second, 0);
        zip_int64_t idx = src != nullptr ? zip_file_add(z, m.first, src, ZIP_FL_OVERWRITE) : -1;
        if (idx < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
        if (zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0) != 0)
            ok = false;
    }
    if (!ok) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

} // namespace

int FuzzContent(const uint8_t *data, size_t size)
{
    const std::vector<std::string> before = fuzz::TempEntries();
    const std::string path = platform::TempDir() + "/fuzz-content.ods";
    fuzz::Check(WriteArchive(path, data, size), "the archive cannot be written");
    fuzz::LoadChecked(path);
    std::remove(path.c_str());
    fuzz::CheckTempUnchanged(before, "content: T: differs after the load");
    return 0;
}
