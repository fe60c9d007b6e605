/* iotype.h -- the host's document records, its file-type descriptor, the
 * 17 host services, and the module-wide globals of the binding.
 *
 * The records are declared by the host in this field order and width; the
 * module relies only on the fields it uses (marked "module" below).  The
 * binding (InitModule, iotype.cpp) keeps the system interfaces and the host
 * services in the globals declared at the end.
 */
#ifndef MODULE_IOTYPE_H
#define MODULE_IOTYPE_H

#include "../platform/interfaces.h"
#include "cell.h"

struct Mappe;
struct Page;

/* The host's descriptor of one file-type module. */
struct IOType {
    Node   io_Node;
    MinList io_Descr;
    STRPTR io_Filename;
    STRPTR io_Pattern;
    ULONG  io_BytesUsed;
    char   io_Bytes[32];
    STRPTR io_OriginalBytes;
    UBYTE  io_Flags;
    BPTR   io_Segment;
    LONG   (*io_Load)(BPTR file, Mappe *mp);     /* module: load driver */
    LONG   (*io_Save)(BPTR file, Mappe *mp);     /* module: save driver */
    LONG   (*io_SetPrefs)(STRPTR t);             /* module */
    STRPTR (*io_GetPrefs)(void);                 /* module */
    void   (*io_OpenPrefsGUI)(APTR scr);         /* module */
    void   (*io_ClosePrefsGUI)(void);            /* module */
    STRPTR io_Short;
    STRPTR io_Prefs;                             /* module: read once by InitModule */
    STRPTR io_Suffix;
    UBYTE  io_ReadOver;
};

struct MappeEvent {
    UBYTE  ev_Type;
    STRPTR ev_Script;
    LONG   ev_Interval;
};

struct MappePrefs {          /* the host's preference record (host's business) */
    ULONG  pr_Flags;
    ULONG  pr_Reserved[3];    /* [0]: the document's null date, the day that
                               * date serial 0 stands for, as a signed count of
                               * days after 1899-12-30 (0: 1899-12-30, the common
                               * default; 1462: 1904-01-01); the module sets it
                               * on a load and reads it on a save.
                               * [1]: the decimal places the standard format
                               * (General) shows at most, plus one; 0: no limit
                               * (the standard format's 15 significant digits).
                               * The module sets it on a load from the default
                               * cell style's decimal places and writes it back
                               * on a save; use the two procedures below. */
};

/* The null date of a document, as days after 1899-12-30. */
inline LONG NullDateOf(const MappePrefs &prefs) { return static_cast<LONG>(prefs.pr_Reserved[0]); }

/* The most decimal places a number in the standard format shows in this
 * document, -1 for no limit, and how it is set (decimals < 0: no limit;
 * more than MAX_STANDARD_DECIMALS are that many). */
constexpr LONG MAX_STANDARD_DECIMALS = 300;
inline LONG StandardDecimalsOf(const MappePrefs &prefs)
{
    return prefs.pr_Reserved[1] == 0 || prefs.pr_Reserved[1] > static_cast<ULONG>(MAX_STANDARD_DECIMALS) + 1
               ? -1
               : static_cast<LONG>(prefs.pr_Reserved[1]) - 1;
}
inline void SetStandardDecimals(MappePrefs &prefs, LONG decimals)
{
    prefs.pr_Reserved[1] = decimals < 0 ? 0
                           : static_cast<ULONG>(decimals > MAX_STANDARD_DECIMALS ? MAX_STANDARD_DECIMALS : decimals) + 1;
}

struct IBox { WORD Left, Top, Width, Height; };

/* One open document (workbook). */
struct Mappe {
    Node    mp_Node;
    ULONG   mp_Flags;
    STRPTR  mp_Path;
    MinList mp_Pages;                 /* module: pages, one table each */
    ULONG   mp_mmWidth, mp_mmHeight, mp_MediumWidth, mp_MediumHeight,
            mp_mmMediumWidth, mp_mmMediumHeight;
    MinList mp_Projects;
    Page   *mp_actPage;
    APTR    mp_Window;
    MappeEvent mp_Events[8];
    MinList mp_Names, mp_Databases, mp_Masks, mp_Formats, mp_CalcFormats, mp_AppCmds;
    MappePrefs mp_Prefs;
    IOType *mp_FileType;
    STRPTR  mp_Title;                 /* module: the document's title (meta.xml dc:title) */
    BYTE    mp_Modified;
    MinList mp_RexxScripts;
    /* module, the document's properties as host strings (AllocString, NULL
     * or "" when the file has none), from and to meta.xml:
     *   mp_Author      the author (meta:initial-creator, else dc:creator);
     *                  when the file names a different last editor
     *                  (dc:creator), a line feed and that name follow.  A
     *                  save writes the first line as meta:initial-creator
     *                  and the second (else the first) as dc:creator.
     *   mp_Note        the description or comments (dc:description), with
     *                  its line feeds.
     *   mp_CatchWords  the keywords (every meta:keyword, in file order),
     *                  joined by ", "; when the file has a subject
     *                  (dc:subject), it comes first, followed by a line
     *                  feed.  A save splits it the same way: the text
     *                  before the first line feed is the subject, the rest
     *                  is split at commas into keywords (blanks around them
     *                  dropped), as LibreOffice's properties dialog does.
     * mp_Version, mp_Password and mp_CellPassword are not used. */
    STRPTR  mp_Author, mp_Version, mp_Note, mp_CatchWords, mp_Password, mp_CellPassword;
    IBox    mp_WindowBox;
    ULONG   mp_PrinterFlags;
    LONG    mp_BorderLeft, mp_BorderRight, mp_BorderTop, mp_BorderBottom;
};

struct PageRect { int32 MinX, MinY, MaxX, MaxY; };

struct PageGadgets {          /* the host's gadget state (host's business) */
    long   gd_Coord[6];
    WORD   gd_Width, gd_Height;
    APTR   gd_Object, gd_Window;
};

/* One sheet. */
struct Page {
    Node      pg_Node;                /* module: ln_Name is the sheet name (host string) */
    APTR      pg_Window;
    Mappe    *pg_Mappe;
    long      pg_Width, pg_Height;
    BYTE      pg_Flags;
    long      pg_Cols;                /* module: columns in use */
    long      pg_Rows;                /* module: rows in use */
    MinList   pg_Table;               /* module: cells, by row then column */
    tableSize *pg_tfWidth;            /* module: entry i is column i+1 */
    tableSize *pg_tfHeight;           /* module: entry i is row i+1 */
    UWORD     pg_wTabX, pg_wTabY, pg_wTabW, pg_wTabH;
    long      pg_MarkCol, pg_MarkRow, pg_MarkWidth, pg_MarkHeight,
              pg_MarkX1, pg_MarkY1, pg_MarkX2, pg_MarkY2;
    long      pg_SelectCol, pg_SelectRow, pg_SelectWidth, pg_SelectHeight;
    PageRect  pg_Select;
    WORD      pg_SelectPos, pg_SelectLength;
    Node     *pg_Family;              /* module: the document's default cell font's family
                                       * (the host's node, from ChangeFontInfoA with
                                       * FA_Family), NULL when the file names none */
    ULONG     pg_PointHeight;         /* module: its size, points in 16.16 fixed point
                                       * (FA_PointHeight), 0 when the file gives none */
    ULONG     pg_DPI;                 /* module: passed to ChangeFontInfoA */
    PageGadgets pg_Gad;
    long      pg_TabW, pg_TabH, pg_TabX, pg_TabY;
    ULONG     pg_APen, pg_BPen, pg_Zoom;
    UWORD     pg_StdWidth, pg_StdHeight;
    ULONG     pg_mmStdWidth, pg_mmStdHeight;
    double    pg_PropFactorX, pg_PropFactorY;
    double    pg_SizeFactorX;         /* module: traced only */
    double    pg_SizeFactorY;
    MinList   pg_gObjects, pg_gGroups, pg_gDiagrams;
    UBYTE     pg_HotSpot, pg_Action;
    APTR      pg_CreateFromClass;     /* or pg_ChangeObject */
    APTR      pg_Points;
    LONG      pg_NumPoints, pg_CurrentPoint;
    ULONG     pg_NumObjects, pg_OrderSize;
    APTR      pg_ObjectOrder, pg_CurrentUndo;
    MinList   pg_Undos;
    LONG      pg_Locked, pg_Modified, pg_CellTextSpace;
};

static_assert(offsetof(Page, pg_Node) == 0, "a page starts with its list node");
static_assert(offsetof(Mappe, mp_Node) == 0, "a document starts with its list node");

/* ---- host services: the 17 entries of the host's function table ------ */

typedef void (*HostFunc)(void);          /* generic entry of the table */
constexpr int HOST_FUNCTIONS = 17;

typedef void      (*ReportErrorA_t)(CONST_STRPTR fmt, APTR args);
typedef Page     *(*NewPage_t)(Mappe *mp);
typedef void      (*CalculatePageDPI_t)(Page *page);
typedef Cell     *(*NewCell_t)(Page *page, long col, long row);
typedef void      (*UpdateCellText_t)(Page *page, Cell *cell);
typedef void      (*SetTableSize_t)(Page *page, long cols, long rows);
typedef ULONG     (*FindColorPen_t)(ULONG red, ULONG green, ULONG blue);
typedef colorPen *(*AddPen_t)(STRPTR name, ULONG red, ULONG green, ULONG blue);
typedef STRPTR    (*Coord2String_t)(BOOL abs, long col, long row);
typedef LONG      (*pixel_t)(Page *page, ULONG mm, BOOL width);
typedef LONG      (*mm_t)(Page *page, ULONG pixel, BOOL width);
typedef STRPTR    (*AllocStringLength_t)(CONST_STRPTR text, long len);
typedef STRPTR    (*AllocString_t)(CONST_STRPTR text);
typedef void      (*FreeString_t)(STRPTR text);
typedef STRPTR    (*ita_t)(double value, long komma, UBYTE flags);
typedef FontInfo *(*ChangeFontInfoA_t)(FontInfo *fi, ULONG dpi, const TagItem *tags, UBYTE flags);
typedef Name     *(*AddName_t)(Mappe *mp, STRPTR name, STRPTR content, Page *page);

/* ---- module entry ----------------------------------------------------- */

/* The three symbols the shared object exports; everything else is hidden. */
#define MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {
MODULE_EXPORT BOOL InitModule(IOType *io, HostFunc *functable, APTR mainpool,
                ExecIFace *execIF, DOSIFace *dosIF, UtilityIFace *utilIF,
                LocaleIFace *localeIF, APTR intuiIF, APTR gadtIF,
                APTR mathBase, APTR mathtransBase, LONG magic);
MODULE_EXPORT extern LONG Version;
MODULE_EXPORT extern CONST_STRPTR __version;
}

/* Answers an attempt to start the module file as a program. */
LONG _start(STRPTR args, LONG arglen, APTR SysBase);

/* ---- module-wide globals of the binding -------------------------------- */

extern ExecIFace    *IExec;
extern DOSIFace     *IDOS;
extern UtilityIFace *IUtility;
extern LocaleIFace  *ILocale;
extern APTR IIntuition;
extern APTR IGadTools;
extern APTR pool;
extern HostFunc *ioBase;

extern ReportErrorA_t      ReportErrorA;
extern NewPage_t           NewPage;
extern CalculatePageDPI_t  CalculatePageDPI;
extern NewCell_t           NewCell;
extern UpdateCellText_t    UpdateCellText;
extern SetTableSize_t      SetTableSize;
extern FindColorPen_t      FindColorPen;
extern AddPen_t            AddPen;
extern Coord2String_t      Coord2String;
extern pixel_t             pixel;
extern mm_t                mm;
extern AllocStringLength_t AllocStringLength;
extern AllocString_t       AllocString;
extern FreeString_t        FreeString;
extern ita_t               ita;
extern ChangeFontInfoA_t   ChangeFontInfoA;
extern AddName_t           AddName;

/* hooks placed in IOType */
LONG   load(BPTR file, Mappe *mp);
LONG   save(BPTR file, Mappe *mp);
LONG   setPrefs(STRPTR t);
STRPTR getPrefs(void);
void   openPrefsGUI(APTR scr);
void   closePrefsGUI(void);
void   setPrefsString(short prefs, STRPTR t);
void   ReportError(CONST_STRPTR fmt, ...);

#endif
