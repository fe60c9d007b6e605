/* cell.h -- the host's cell record and the small records around it.
 *
 * Declared by the host exactly in this field order and width, so that the
 * module and the host agree on them.  The module reads and writes only the
 * fields its import and export need; the others are the host's business.
 */
#ifndef MODULE_CELL_H
#define MODULE_CELL_H

#include "../platform/types.h"

struct FontInfo;

/* One cell of a page; linked into pg_Table ordered by row, then column. */
struct Cell {
    MinNode   c_Node;            /* links the cells of pg_Table */
    UBYTE     c_Type;            /* 0 empty, 1/3 text, 2 number, 4-6 formula (host sets it):
                                  * 4 a formula whose result is a number (a truth
                                  * value is a number with the format BOOLEAN) or
                                  * that has no result yet, 5 one whose result is
                                  * a text, 6 one whose result is an error */
    UWORD     c_Flags;           /* host flags; traced by the export only */
    long      c_Col;             /* column, counted from 1 */
    long      c_Row;             /* row, counted from 1 */
    ULONG     c_APen;            /* font colour as a host pen (0xRRGGBB) */
    ULONG     c_BPen;            /* background colour as a host pen */
    ULONG     c_ReservedPen;     /* import: same as c_APen */
    ULONG     c_NegativePen;     /* not used */
    ULONG     c_BorderColor[4];  /* border pens: left, right, bottom, top */
    UBYTE     c_Border[4];       /* bits 5-7: width in points, bits 0-4: the line's
                                  * kind (BORDER_* below); same side order */
    UBYTE     c_Pattern;         /* not used */
    ULONG     c_PatternColor;    /* not used */
    UBYTE     c_Alignment;       /* horizontal (bits 0-1) + 4 * vertical (bits 2-3) */
    BYTE      c_Komma;           /* decimal places of c_Format's first section, for
                                  * hosts that know only that; 0 where it fixes
                                  * none (General, dates, texts) */
    FontInfo *c_FontInfo;        /* font attributes, from ChangeFontInfoA */
    UWORD     c_Width;           /* not used */
    UWORD     c_WidthSet;        /* not used */
    UWORD     c_MaxWidth;        /* not used */
    UWORD     c_OldWidth;        /* not used */
    STRPTR    c_Text;            /* the text shown (a host string) */
    STRPTR    c_Original;        /* the input as entered: number or formula */
    double    c_Value;           /* the host's number for the cell */
    STRPTR    c_Format;          /* the number format (a host string, AllocString;
                                  * NULL is General; in the host's character
                                  * set, like c_Text): a format code as the en-US
                                  * Format Cells dialog of the common spreadsheet
                                  * programs writes it, e.g. "0.00", "#,##0",
                                  * "0.0%", "#,##0.00 [$€-407]", "DD.MM.YYYY",
                                  * "[HH]:MM", "BOOLEAN", "@"; [$-LCID] or
                                  * [$SYMBOL-LCID] names the locale whose
                                  * separators and names it shows
                                  * (module/format_locales.h) */
    APTR      c_Root;            /* the host's formula tree */
    STRPTR    c_Note;            /* the cell's comment (a host string, AllocString;
                                  * NULL or "" none; host characters, lines
                                  * split by line feeds): office:annotation
                                  * without its author and date */
    APTR      c_Reference;       /* the host's reference record */
};

/* A cell's font attributes (a host object). */
struct FontInfo {
    MinNode fi_Node;
    APTR    fi_FontSize;         /* host font size record (FontSize below), NULL: the
                                  * page's default size (pg_PointHeight) */
    Node   *fi_Family;           /* the host's node of the font's family (ln_Name
                                  * its name), NULL: the page's default (pg_Family) */
    LONG    fi_CharSpace;
    long    fi_Style;            /* 2 bold, 4 italic, 0x20 underline (export also reads 1) */
    UBYTE   fi_Kerning;
    long    fi_Locked;
};

/* The host's font size record that fi_FontSize points to (a host record
 * the host owns and keeps): the size in points as 16.16 fixed point, as
 * FA_PointHeight gave it. */
struct FontSize {
    ULONG fs_PointHeight;
};

/* One entry of the host's colour palette. */
struct colorPen {
    Node  cp_Node;
    WORD  cp_Pen;
    UBYTE cp_Red, cp_Green, cp_Blue;
    WORD  cp_PenA, cp_PenB;
    UBYTE cp_Pattern;
    ULONG cp_ID;
};

/* Size of one column or row. */
struct tableSize {
    UWORD  ts_Pixel;             /* size in screen pixels */
    ULONG  ts_mm;                /* size in thousandths of a millimetre */
    STRPTR ts_Title;             /* not used */
    Cell  *ts_Cell;              /* rows: TS_OPTIMAL_HEIGHT or NULL (see below); no cell */
};

/* A row whose height the file leaves to the reader (ODF's
 * style:use-optimal-row-height="true", LibreOffice's default: the reader
 * fits the row to its content) has ts_Cell set to TS_OPTIMAL_HEIGHT, a
 * marker that is never a cell and never dereferenced; ts_mm and ts_Pixel
 * still hold the height the file gave.  NULL (what a new size entry holds)
 * is a fixed height.  The load sets it, the save writes such rows back as
 * optimal, and a host that changes a row's height by hand sets ts_Cell to
 * NULL.  Columns leave ts_Cell NULL. */
inline Cell *const TS_OPTIMAL_HEIGHT = reinterpret_cast<Cell *>(static_cast<uintptr_t>(1));
inline bool HasOptimalHeight(const tableSize &ts) { return ts.ts_Cell == TS_OPTIMAL_HEIGHT; }

/* A named range or expression of the host. */
struct Name {
    Node   nm_Node;
    STRPTR nm_Content;
    APTR   nm_Root;
    struct Page *nm_Page;
    ULONG  nm_PageNumber;
    APTR   nm_Reference;
    LONG   nm_TablePos[4];       /* column, row, width, height */
};

/* The host's font-style tag for ChangeFontInfoA: the first user tag + 0x66. */
constexpr ULONG FA_Style = TAG_USER + 0x66;
static_assert(FA_Style == 0x80000066u, "font-style tag value");
/* The font's family for ChangeFontInfoA: ti_Data is its name (a string in
 * the host character set, "Liberation Sans"), which the host resolves to
 * its family node (fi_Family, a host record the host owns and keeps). */
constexpr ULONG FA_Family = TAG_USER + 0x67;
/* The font's size for ChangeFontInfoA: ti_Data in points as 16.16 fixed
 * point (10 pt is 0xA0000), like the system's outline fonts. */
constexpr ULONG FA_PointHeight = TAG_USER + 0x68;
static_assert(FA_Family == 0x80000067u && FA_PointHeight == 0x80000068u, "font tag values");

/* A border byte (c_Border): the line's width in whole points (1-7) in
 * bits 5-7, 0 for no line; its kind in bits 0-4.  The kinds are those of
 * ODF (fo:border) and the finer ones LibreOffice writes; a host that
 * draws fewer kinds draws the nearest (fine-dashed, dash-dot and
 * dash-dot-dot as dashed, groove, ridge, inset and outset as solid), and a
 * kind above BORDER_OUTSET counts as solid.  0 is solid, so that a byte of
 * width alone (0x20) is the solid line it always was. */
constexpr UBYTE BORDER_SOLID = 0;
constexpr UBYTE BORDER_DASHED = 1;
constexpr UBYTE BORDER_DOTTED = 2;
constexpr UBYTE BORDER_DOUBLE = 3;
constexpr UBYTE BORDER_FINE_DASHED = 4;
constexpr UBYTE BORDER_DASH_DOT = 5;
constexpr UBYTE BORDER_DASH_DOT_DOT = 6;
constexpr UBYTE BORDER_GROOVE = 7;
constexpr UBYTE BORDER_RIDGE = 8;
constexpr UBYTE BORDER_INSET = 9;
constexpr UBYTE BORDER_OUTSET = 10;
constexpr UBYTE BORDER_KIND_MASK = 0x1F;
constexpr UBYTE BORDER_WIDTH_SHIFT = 5;

static_assert(sizeof(((Cell *)nullptr)->c_Border) == 4, "four border bytes");
static_assert(sizeof(((Cell *)nullptr)->c_BorderColor) == 16, "four border pens");
static_assert(offsetof(Cell, c_Node) == 0, "the cell starts with its list node");

#endif
