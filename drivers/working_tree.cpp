/* working_tree.cpp -- the working tree T:ODS of a load or a save and the
 * archive: unpacking the host's file into the tree, writing the mimetype
 * and the manifest of a save, packing the tree into the host's file, and
 * removing the tree.
 *
 * The archive work is done by the system commands c:unzip, c:zip and
 * delete.  The only outside input to a command is the path of the host's
 * file: it is shown in the command text but handed to the unpacker as a
 * separate argument, so that no character of it can change what is run.
 */
#include "ods.h"

/* The manifest of a saved archive, one line each, ended by an empty string.
 * It names the package and each member a save writes besides the mimetype
 * and the manifest itself: content.xml alone. */
const char *const metafile[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n",
    "<manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\" manifest:version=\"1.2\" manifest:full-path=\"/\"/>\n",
    "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n",
    "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>\n",
    "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\"/>\n",
    "</manifest:manifest>\n",
    "",
};

namespace {

constexpr CONST_STRPTR WORKTREE = "T:ODS";
constexpr CONST_STRPTR MANIFEST_DIR = "T:ODS/META-INF";
constexpr CONST_STRPTR MANIFEST_FILE = "T:ODS/META-INF/manifest.xml";
/* The package's first member: its media type, without a line end.  The
 * packer stores a member of this name first and uncompressed, so that a
 * reader finds the type at a fixed place in the file. */
constexpr CONST_STRPTR MIMETYPE_FILE = "T:ODS/mimetype";
constexpr CONST_STRPTR MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";
constexpr CONST_STRPTR PACK_COMMAND = "c:zip -r t:temp.zip #?";
constexpr CONST_STRPTR PACKED_ARCHIVE = "T:temp.zip";
constexpr CONST_STRPTR REMOVE_COMMAND = "delete T:ODS all force";

/* Runs a command without console streams; argument is the one outside
 * argument of the command, or NULL. */
LONG RunCommand(CONST_STRPTR command, CONST_STRPTR argument)
{
    TagItem tags[] = {
        {SYS_Input, 0},
        {SYS_Output, 0},
        {SYS_Error, 0},
        {argument != nullptr ? Tag(SYS_Argument) : Tag(TAG_DONE), reinterpret_cast<uintptr_t>(argument)},
        {TAG_DONE, 0},
    };
    return IDOS->SystemTags(command, tags);
}

/* Unpacks the host's file into the tree. */
BOOL UnpackArchive(CONST_STRPTR path)
{
    char command[COMMAND_BUFSIZE];
    ULONG need = IUtility->Strlcpy(command, "c:unzip \"", COMMAND_BUFSIZE);
    need = IUtility->Strlcat(command, path, COMMAND_BUFSIZE);
    need = IUtility->Strlcat(command, "\" -d T:ODS", COMMAND_BUFSIZE);
    if (need > COMMAND_BUFSIZE - 1)   /* the whole command must fit */
        return FALSE;
    IExec->DebugPrintF("Kommando: %s %d\n", command, 0);
    return RunCommand(command, path) == 0 ? TRUE : FALSE;
}

/* Writes the texts of lines (ended by an empty string) into a new file
 * path; FALSE when any part failed. */
BOOL WriteLines(CONST_STRPTR path, const char *const *lines)
{
    BPTR fh = IDOS->Open(path, MODE_NEWFILE);
    if (fh == 0)
        return FALSE;
    BOOL ok = TRUE;
    for (int i = 0; lines[i][0] != '\0'; i++) {
        LONG len = static_cast<LONG>(IUtility->Strlen(lines[i]));
        if (IDOS->Write(fh, lines[i], len) != len)
            ok = FALSE;   /* the remaining lines are still written */
    }
    if (IDOS->Close(fh) == DOSFALSE)
        ok = FALSE;
    return ok;
}

/* Writes the manifest and the mimetype member into the tree; FALSE when
 * any part failed. */
BOOL WriteManifest(void)
{
    BPTR lock = IDOS->CreateDir(MANIFEST_DIR);
    if (lock == 0)
        return FALSE;
    IDOS->UnLock(lock);
    if (!WriteLines(MANIFEST_FILE, metafile))
        return FALSE;
    const char *const mimetype[] = {MIMETYPE, ""};
    return WriteLines(MIMETYPE_FILE, mimetype);
}

} // namespace

void RemoveODSEnv(void)
{
    (void)RunCommand(REMOVE_COMMAND, nullptr);
}

/* Sets up the working tree for a load (write FALSE: the host's file is
 * unpacked there) or a save (write TRUE: the tree gets its mimetype and
 * its manifest).  filename (size bytes) receives the file's full path.
 * FALSE when the path is unknown, when T:ODS exists already (it is left
 * untouched), or when the set-up failed after T:ODS was made (then it is
 * removed again). */
BOOL BuildODSEnv(BOOL write, BPTR file, STRPTR filename, uint32 size)
{
    IUtility->ClearMem(filename, size);
    if (IDOS->DevNameFromFH(file, filename, static_cast<LONG>(size - 1), DN_FULLPATH) == 0)
        return FALSE;
    IExec->DebugPrintF("Dateiname: %s\n", filename);

    BPTR lock = IDOS->CreateDir(WORKTREE);
    if (lock == 0)
        return FALSE;
    IDOS->UnLock(lock);
    IExec->DebugPrintF("Verzeichnis T:ODS erstellt.\n");

    if (!write) {
        if (UnpackArchive(filename)) {
            IExec->DebugPrintF("%s-Enviroment erstellt.\n", "Load");
            return TRUE;
        }
    } else if (WriteManifest()) {
        IExec->DebugPrintF("%s-Enviroment erstellt.\n", "Write");
        return TRUE;
    }
    RemoveODSEnv();
    return FALSE;
}

/* Packs T:ODS into T:temp.zip and copies the archive into the host's open
 * file at its current position, in blocks of 512 bytes; the handle stays
 * open.  T:temp.zip is removed in every case.  FALSE when packing, reading
 * the archive or writing to the file failed; a failed read never copies
 * bytes that were not read. */
BOOL CreateODSFile(BPTR file)
{
    BPTR lock = IDOS->Lock(WORKTREE, SHARED_LOCK);
    if (lock == 0)
        return FALSE;
    BPTR previous = IDOS->SetCurrentDir(lock);
    LONG rc = RunCommand(PACK_COMMAND, nullptr);
    IDOS->SetCurrentDir(previous);
    IDOS->UnLock(lock);
    if (rc != 0) {
        IDOS->Delete(PACKED_ARCHIVE);
        return FALSE;
    }

    BPTR archive = IDOS->Open(PACKED_ARCHIVE, MODE_OLDFILE);
    if (archive == 0) {
        IDOS->Delete(PACKED_ARCHIVE);
        return FALSE;
    }
    char block[COPY_BLOCKSIZE];
    BOOL ok = TRUE;
    for (;;) {
        LONG n = IDOS->Read(archive, block, COPY_BLOCKSIZE);
        if (n == 0)
            break;
        if (n < 0 || IDOS->Write(file, block, n) != n) {
            ok = FALSE;
            break;
        }
    }
    IDOS->Close(archive);
    IDOS->Delete(PACKED_ARCHIVE);
    return ok;
}
