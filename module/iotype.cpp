/* iotype.cpp -- the module's entry and its binding to the host.
 *
 * InitModule keeps the system interfaces and the host's 17 services in
 * module-wide globals and installs the load, save and preference hooks in
 * the host's IOType.  The globals never change afterwards, except through a
 * second InitModule, which simply replaces them all.
 */
#include "iotype.h"

ExecIFace    *IExec;
DOSIFace     *IDOS;
UtilityIFace *IUtility;
LocaleIFace  *ILocale;
APTR IIntuition;
APTR IGadTools;
APTR pool;
HostFunc *ioBase;

ReportErrorA_t      ReportErrorA;
NewPage_t           NewPage;
CalculatePageDPI_t  CalculatePageDPI;
NewCell_t           NewCell;
UpdateCellText_t    UpdateCellText;
SetTableSize_t      SetTableSize;
FindColorPen_t      FindColorPen;
AddPen_t            AddPen;
Coord2String_t      Coord2String;
pixel_t             pixel;
mm_t                mm;
AllocStringLength_t AllocStringLength;
AllocString_t       AllocString;
FreeString_t        FreeString;
ita_t               ita;
ChangeFontInfoA_t   ChangeFontInfoA;
AddName_t           AddName;

LONG Version = 1;
CONST_STRPTR __version = "$VER: ods.iotype 0.36 (30.07.2022)";

namespace {

/* The preference state: one static buffer, all zero. */
char prefs[32];

template <typename F>
void Take(F &global, HostFunc entry)
{
    global = reinterpret_cast<F>(entry);
}

} // namespace

LONG _start(STRPTR, LONG, APTR)
{
    return RETURN_FAIL;
}

LONG setPrefs(STRPTR)
{
    return 1;
}

STRPTR getPrefs(void)
{
    return prefs;
}

void openPrefsGUI(APTR) {}
void closePrefsGUI(void) {}
void setPrefsString(short, STRPTR) {}

BOOL InitModule(IOType *io, HostFunc *functable, APTR mainpool,
                ExecIFace *execIF, DOSIFace *dosIF, UtilityIFace *utilIF,
                LocaleIFace *localeIF, APTR intuiIF, APTR gadtIF,
                APTR, APTR, LONG)
{
    IExec = execIF;
    IDOS = dosIF;
    IUtility = utilIF;
    ILocale = localeIF;
    IIntuition = intuiIF;
    IGadTools = gadtIF;

    io->io_Load = load;
    io->io_Save = save;
    io->io_SetPrefs = setPrefs;
    io->io_GetPrefs = getPrefs;
    io->io_OpenPrefsGUI = openPrefsGUI;
    io->io_ClosePrefsGUI = closePrefsGUI;

    ioBase = functable;
    pool = mainpool;

    Take(ReportErrorA, functable[0]);
    Take(NewPage, functable[1]);
    Take(CalculatePageDPI, functable[2]);
    Take(NewCell, functable[3]);
    Take(UpdateCellText, functable[4]);
    Take(SetTableSize, functable[5]);
    Take(FindColorPen, functable[6]);
    Take(AddPen, functable[7]);
    Take(Coord2String, functable[8]);
    Take(pixel, functable[9]);
    Take(mm, functable[10]);
    Take(AllocStringLength, functable[11]);
    Take(AllocString, functable[12]);
    Take(FreeString, functable[13]);
    Take(ita, functable[14]);
    Take(ChangeFontInfoA, functable[15]);
    Take(AddName, functable[16]);

    setPrefs(io->io_Prefs);
    return TRUE;
}
