/* host_hooks.cpp -- the reference host's running of the module's hooks on
 * files, and the reason it tells when a load fails. */
#include "host.h"

#include <zip.h>

namespace host {

LONG LoadFile(IOType &io, const std::string &path, Document &doc)
{
    DOSIFace *dos = platform::DOS();
    BPTR fh = dos->Open(path.c_str(), MODE_OLDFILE);
    if (fh == 0)
        return RETURN_FAIL;
    // The handle belongs to this function, not to the hook: it is opened before the call and
    // closed after it, whatever rc says.
    LONG rc = io.io_Load(fh, doc.mappe());
    dos->Close(fh);
    return rc;
}

LONG SaveFile(IOType &io, const std::string &path, Document &doc)
{
    DOSIFace *dos = platform::DOS();
    // MODE_NEWFILE empties an existing file before the hook runs, so a failed save does not leave
    // the earlier contents in place.
    BPTR fh = dos->Open(path.c_str(), MODE_NEWFILE);
    if (fh == 0)
        return RETURN_FAIL;
    LONG rc = io.io_Save(fh, doc.mappe());
    // Buffered data may reach the disk only on closing, so a failed Close turns even a hook result
    // of 0 into RETURN_FAIL.
    if (dos->Close(fh) == DOSFALSE)
        rc = RETURN_FAIL;
    return rc;
}

// Works from the path alone, without the hook's result: the checks run in order and the first that
// fails names the reason.
std::string DiagnoseLoadFailure(const std::string &path)
{
    /* the module fails first when the host's character set has no table */
    ExecIFace *exec = platform::Exec();
    Library *lib = exec->OpenLibrary("diskfont.library", 50);
    auto *df = lib != nullptr ? reinterpret_cast<DiskfontIFace *>(
                                    exec->GetInterface(lib, "main", 1, nullptr))
                              : nullptr;
    uint32_t number = platform::CharsetNumber(platform::settings().codeset);
    if (df == nullptr || df->ObtainCharsetInfo(DFCS_NUMBER, number, DFCS_MAPTABLE) == 0)
        return "the character set " + platform::settings().codeset + " has no 8-bit table";

    int err = 0;
    // ZIP_CHECKCONS adds consistency checks, so an archive with contradictory headers is also
    // reported as no valid ZIP.
    zip_t *z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (z == nullptr)
        return err == ZIP_ER_NOENT || err == ZIP_ER_OPEN ? "cannot open the file"
                                                         : "not an ODS archive (no valid ZIP)";
    zip_stat_t st;
    // With flags 0 the match is exact: "Content.xml" or "sub/content.xml" does not count.
    bool content = zip_stat(z, "content.xml", 0, &st) == 0;
    zip_close(z);
    if (!content)
        return "no content.xml in the archive";
    return "the module could not read the document";
}

} // namespace host
