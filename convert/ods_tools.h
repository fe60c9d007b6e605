/* ods_tools.h -- the style records and lists of one load or save, and the
 * operations of the converters: style import, cell import, formula
 * translation and the export writers.
 *
 * The seven lists live for the length of one run.  On import they hold what
 * office:automatic-styles said (cell formats, colours, borders, column and
 * row sizes) and the defaults of the current table's columns; on export the
 * column, row and cell styles written so far, so that each distinct format
 * gets one style name.
 */
#ifndef CONVERT_ODS_TOOLS_H
#define CONVERT_ODS_TOOLS_H

#include "../module/iotype.h"
#include "../xml/xml_tools.h"
#include "../module/ods_limits.h"

/* ---- locale data and function names ----------------------------------- */

/* 105 three-letter host codes back to back (code i: characters 3i..3i+2). */
extern const char isname[FUNCTION_COUNT * 3 + 1];
/* ODS name of code i, or "???" when the host function has none. */
extern const char osname[FUNCTION_COUNT][OSNAME_FIELD];
/* Localised name of code i with its "(", read from the configuration file. */
extern char tname[FUNCTION_COUNT][TNAME_FIELD];

/* Refreshes the character map ucsmap and the localised function names from
 * the locale, at the start of every load and save. */
[[nodiscard]] BOOL GetImportantData(void);
void ReadFunctionTable(CONST_STRPTR fn);

/* ---- style records ---------------------------------------------------- */

struct StyleLink;

/* A cell format.  ln_Type 0 cell style, 1 column style, 2 row style. */
struct CFNode {
    Node   node;       /* ln_Name: the style name (import: own; export: cell styles none) */
    uint32 format;     /* flag word (import and export meanings below); export
                          column/row styles: the width or height */
    uint32 fcolor;     /* font colour (import: host pen; export: c_APen) */
    uint32 bcolor;     /* background colour */
    BOOL   fc;         /* import: the style sets a font colour */
    BOOL   bc;         /* import: the style sets a background colour */
    CONST_STRPTR datacode; /* import: the number format code of the style's data
                              style (owned by data_styles.cpp), NULL General */
    uint32 given;      /* import: the IMP_GIVEN_* properties the style states itself */
    StyleLink *link;   /* import: its parent and data style names (data_styles.cpp) */
    uint32 fontsize;   /* the font's size in points, 16.16 fixed point; 0 none */
    uint32 fontscale;  /* import: a size in percent of the parent's (1.0 is
                          0x10000), where fontsize is 0; 0 none */
    Node  *family;     /* the font's family: the host's node (ln_Name its
                          name; import: from ChangeFontInfoA), NULL none */
    uint32 matrixcols; /* import: the columns and rows of a formula cell's matrix */
    uint32 matrixrows; /*   result (table:number-matrix-*-spanned), 0 none */
};

/* Import: the properties a cell style states itself (also where it states
 * the default, "normal" or "start"), so that its parents give it only the
 * others. */
enum : uint32 {
    IMP_GIVEN_BOLD      = 0x01,
    IMP_GIVEN_ITALIC    = 0x02,
    IMP_GIVEN_UNDERLINE = 0x04,
    IMP_GIVEN_FCOLOR    = 0x08,
    IMP_GIVEN_BCOLOR    = 0x10,
    IMP_GIVEN_HALIGN    = 0x20,
    IMP_GIVEN_VALIGN    = 0x40,
    IMP_GIVEN_BORDER    = 0x80,
    IMP_GIVEN_NOBG      = 0x100,  /* the background it states is no colour ("transparent") */
    IMP_GIVEN_FONTSIZE  = 0x200,  /* fo:font-size */
    IMP_GIVEN_FAMILY    = 0x400,  /* style:font-name or fo:font-family */
    IMP_LOST_FONT       = 0x800,  /* with IMP_GIVEN_FAMILY: the family it names
                                     is one the load could not keep (family
                                     NULL), so its cells are reported */
};

/* TRUE when the two formats name the same font size and family. */
inline bool SameFont(const CFNode *a, const CFNode *b)
{
    if (a->fontsize != b->fontsize || a->fontscale != b->fontscale)
        return false;
    CONST_STRPTR fa = a->family != nullptr ? a->family->ln_Name : nullptr;
    CONST_STRPTR fb = b->family != nullptr ? b->family->ln_Name : nullptr;
    if (fa == nullptr || fb == nullptr)
        return fa == fb;
    return __builtin_strcmp(fa, fb) == 0;
}

/* Import meaning of CFNode.format */
enum : uint32 {
    IMP_BOLD      = 0x02,
    IMP_ITALIC    = 0x04,
    IMP_UNDERLINE = 0x20,
    IMP_FONTMASK  = 0x2F,     /* the font style handed to the host */
    IMP_HEND      = 0x0100,
    IMP_HCENTER   = 0x0200,
    IMP_VTOP      = 0x1000,
    IMP_VBOTTOM   = 0x2000,
    IMP_VMIDDLE   = 0x4000,
};

/* Export meaning of CFNode.format */
enum : uint32 {
    EXP_UNDERLINE = 0x01,
    EXP_BOLD      = 0x02,
    EXP_ITALIC    = 0x04,
    EXP_FCOLOR    = 0x08,
    EXP_BCOLOR    = 0x10,
    EXP_HMASK     = 0x0F00,   /* code in bits 8-11: 1 start, 2 end, 3 centre */
    EXP_VMASK     = 0xF000,   /* code in bits 14-15: 1 top, 2 bottom, 3 middle */
    EXP_DSTYLE    = 0xFFFF0000u,   /* the data style's number n ("N<n>"), 0 none */
};
constexpr uint32 EXP_DSTYLE_SHIFT = 16;
constexpr uint32 DATA_STYLES_MAX = EXP_DSTYLE >> EXP_DSTYLE_SHIFT;

/* The borders of one cell format; sides 0 left, 1 right, 2 bottom, 3 top. */
struct BNode {
    Node   node;
    uint8  border[4];   /* width in points (0-7) shifted left by 5, and the
                           line's kind in bits 0-4 (module/cell.h); 0 no line */
    uint32 fcborder[4]; /* line colour per side */
};

/* A colour for which the import added a host pen. */
struct CNode {
    Node   node;        /* no name */
    uint32 color;       /* 0x00RRGGBB */
};

/* The defaults of one imported column. */
/* Room for a column's style names: a name that does not fit is not kept
 * (its column then has no such style), never cut into another name. */
constexpr uint32 CSNAME_SIZE = 64;

struct CSNode {
    Node   node;        /* no name */
    uint32 column;      /* column index, from 0 within the table */
    char   stylename[CSNAME_SIZE]; /* default cell style (an automatic or a common
                                      * style; not "Default", the document's own) */
    char   colstyle[CSNAME_SIZE];  /* the column's own style name */
};

/* An imported column style. */
struct COLFNode {
    Node node;          /* ln_Name: the style name */
    long colwidth;      /* thousandths of a millimetre, or -1: width in pixels */
    long colpwidth;     /* pixels, valid when colwidth is -1 */
};

/* An imported row style.  node.ln_Type is ROWSTYLE_FIXED, or
 * ROWSTYLE_OPTIMAL when the style leaves the height to the reader
 * (style:use-optimal-row-height="true"). */
struct ROWFNode {
    Node node;
    long rowheight;     /* thousandths of a millimetre, or -1 */
    long rowpheight;    /* pixels, valid when rowheight is -1 */
};
enum : UBYTE { ROWSTYLE_FIXED = 2, ROWSTYLE_OPTIMAL = 3 };

/* The export's key of a row's height: ts_mm (below 2^31, 2 km), with
 * ROWKEY_OPTIMAL when the row's height is left to the reader, so that an
 * optimal and a fixed row of one height get different row styles. */
constexpr uint32 ROWKEY_OPTIMAL = 0x80000000u;
inline uint32 RowHeightKey(const tableSize &ts)
{
    return (ts.ts_mm & ~ROWKEY_OPTIMAL) | (HasOptimalHeight(ts) ? ROWKEY_OPTIMAL : 0);
}

/* ---- the seven lists and their release -------------------------------- */

extern List flist, bflist, clist, cslist, collist, rowlist, borderlist;

/* Makes all seven lists empty (without releasing what they held). */
void InitStyleLists(void);

void FreeFormatList(void);        /* flist, names released */
void FreeBorderFormatList(void);  /* bflist, names released */
void FreeColorList(void);         /* clist */
void FreeColumnStyleList(void);   /* cslist */
void FreeColFormatList(void);     /* collist, names released */
void FreeRowFormatList(void);     /* rowlist, names released */
void FreeBorderList(void);        /* borderlist; names belong to flist */
/* All seven, flist first, borderlist last. */
void FreeAllStyleLists(void);

/* Look-ups by name in flist, borderlist, collist and rowlist: after
 * IndexStyleLists (once the automatic styles are read) FindStyle finds the
 * node that FindName would, in constant time; other lists are walked.
 * Emptying a list drops its index (DropStyleIndex, NULL for all). */
void  IndexStyleLists(void);
void  DropStyleIndex(List *list);
Node *FindStyle(List *list, CONST_STRPTR name);

/* Allocates a zero-filled record of the given size; NULL when out of memory. */
[[nodiscard]] APTR AllocRecord(ULONG size);

/* ---- column records of the current table ------------------------------ */

/* One CSNode in cslist per column of a column element (columns col to
 * col + count - 1, count 0 read as 1). */
void   CreateDefaultStyleData(uint32 col, CONST_STRPTR sformat, CONST_STRPTR cformat, uint32 count);
BOOL   GetColumnStandardStyle(uint32 col, STRPTR format);
/* The first column record of cslist for column col (from 0), or NULL;
 * ForgetColumnIndex drops its look-up index when cslist is emptied. */
CSNode *FindColumnRecord(uint32 col);
void    ForgetColumnIndex(void);

/* ---- style import ------------------------------------------------------ */

[[nodiscard]] BOOL ReadAutomaticStyles(BPTR fpr);
uint32 GetColorPen(uint32 value);
/* Drops the look-up index of clist; called whenever clist is emptied. */
void   ResetColorIndex(void);

/* The export's index of its cell styles (flist and bflist in step):
 * FindCellFormat gives 1 and the style's number for a written format, 0
 * and the number a new style gets, or -1 when the lists must be walked;
 * NoteCellFormat records a pair just added.  RowStyleMemo remembers the
 * row style found for the last height (*known FALSE: look it up);
 * ForgetRowStyles drops it when row styles are added.  DropFormatIndex
 * forgets both when the lists are emptied. */
int          FindCellFormat(CFNode *fdata, BNode *bdata, uint32 *number);
void         NoteCellFormat(CFNode *cf, BNode *bf, uint32 number);
void         DropFormatIndex(void);
CONST_STRPTR RowStyleMemo(uint32 height, BOOL *known);
void         NoteRowStyle(uint32 height, CONST_STRPTR name);
void         ForgetRowStyles(void);
void   SetBorderData(CFNode *node, char (*pbuffer)[50], uint32 typ);
/* The kind of border line (BORDER_SOLID ... in module/cell.h) that a
 * style word of fo:border names, in any letter case; *line FALSE for
 * "none" and "hidden" (no line).  An unknown word is a solid line. */
uint8  BorderKindOf(CONST_STRPTR word, BOOL *line);
/* The style word of a border byte's kind ("solid" for one above
 * BORDER_OUTSET). */
CONST_STRPTR BorderKindWord(uint8 kind);
extern uint16 colcount;

/* ---- fonts of cell styles (cell_fonts.cpp) ------------------------------ */

/* A font size of the file ("16pt", "0.5cm", "12px", "150%"): TRUE with
 * *points (16.16, at most 999 points) for a length, or *scale (16.16, 1.0
 * the parent's size) for a percentage; FALSE (both 0) for anything else. */
BOOL   ReadFontSize(CONST_STRPTR text, uint32 *points, uint32 *scale);
/* base (16.16 points) scaled by scale (16.16), at most 999 points. */
uint32 ScaledFontSize(uint32 base, uint32 scale);
/* Reads the office:font-face-decls that stand before the styles of the
 * stream (at its start) into the load's list of faces, and leaves the
 * stream before the first element after them (or where it started). */
void   ReadFontFaceDecls(BPTR fpr);
/* The family a style:font-name value (value, as in the file) names
 * through the faces read, in host characters, into family (size bytes):
 * the declaration's family, or the name itself where the file declares no
 * such face.  FALSE ("" in family) when the face may be a declaration
 * that could not be kept. */
BOOL   FontNameFamily(CONST_STRPTR value, STRPTR family, uint32 size);
/* The first family of an fo:font-family or svg:font-family list (value,
 * as in the file: "&apos;Liberation Sans&apos;, Arial") in host
 * characters, without its quotes, into family (size bytes). */
void   FontFamilyText(CONST_STRPTR value, STRPTR family, uint32 size);
/* The first family of a family list of host characters, in place. */
void   FirstFontFamily(STRPTR text);
/* The font of a text-properties element (attrs, its attributes as
 * IndexTagAttributes found them) into node: fo:font-size into fontsize or
 * fontscale, style:font-name (through the faces read) or fo:font-family
 * into family.  What the tag does not state stays. */
void   ReadCellFont(const TagAttributes *attrs, CFNode *node);
/* The families a save's cell styles name: noted once each (FALSE without
 * memory), written as content.xml's office:font-face-decls (nothing when
 * there are none; FALSE when a write failed). */
BOOL   NoteSavedFamily(CONST_STRPTR family);
BOOL   WriteFontFaceDecls(BPTR out);
/* A family's name (host characters) escaped for an attribute (dst, size
 * bytes); FALSE when it did not fit. */
BOOL   FontFaceText(CONST_STRPTR family, STRPTR dst, uint32 size);
/* The attributes of a cell style's font (fo:font-size="16pt",
 * style:font-name="Liberation Serif", with a blank between) into dst
 * (size bytes); "" for a format without a font; FALSE when it did not
 * fit. */
BOOL   FontAttributes(const CFNode *fdata, STRPTR dst, uint32 size);
/* Empties both lists (with the style lists). */
void   FreeFontFaces(void);

/* ---- cell import ------------------------------------------------------- */

/* For a formula cell left to the caller (TRUE) that holds the file's cached
 * result, *cached points at its shown text, after the formula's NUL in
 * data, and *value is its number; else *cached is NULL and *value
 * CELL_NO_VALUE.  Either may be NULL. */
BOOL GetCellDatas(BPTR fpr, uint32 *col, uint32 *row, STRPTR data, uint32 size,
                  BOOL *trunc, CFNode *fdata, Page *page, BOOL frow,
                  double *value, CONST_STRPTR *cached, STRPTR note = nullptr, uint32 notesize = 0);
/* The value a cell carries from the file to CreateKelCell: its office:value
 * for a number cell (float, percentage, currency), the days after the null
 * date of a date or time cell, 1 or 0 for a truth value, CELL_NO_VALUE (a
 * NaN) for every other cell. */
constexpr double CELL_NO_VALUE = __builtin_nan("");
inline bool HasCellValue(double value)
{
    return !__builtin_isnan(value);
}
/* TRUE when text shows the number zero: "0", with a sign, decimal zeros
 * after a point or comma, a percent sign and blanks around it, nothing
 * else ("00" is a text). */
bool ShowsZero(CONST_STRPTR text);
/* TRUE when text is one of the error values a formula shows: the named
 * ones ("#DIV/0!" and the like) and the numbered "Err:" ones. */
bool IsErrorText(CONST_STRPTR text);
/* Makes the host cell at col/row with the content celldata and the format
 * fdata.  With a value from the file the host's evaluation of celldata must
 * give that number; where it does not, the host gets the value itself.
 * cached (NULL: none) is the file's result of a formula: the text it shows,
 * with value its number (1/0 for a truth value, 0 for a text or an error),
 * which the formula cell shows until the host computes it.  note (NULL or
 * "": none) is the cell's comment, which becomes its c_Note. */
BOOL CreateKelCell(Page *page, uint32 col, uint32 row, CFNode fdata,
                   CONST_STRPTR celldata, BOOL frow, uint32 lastcol, double value,
                   CONST_STRPTR cached, CONST_STRPTR note = nullptr);
/* Writes value into dst (size bytes, at least NUMBER_TEXT_SIZE) in the C
 * locale with the fewest digits that read back as the same double: in
 * fixed notation from 1e-7 up to 1e21 ("0.30000000000000004", "4000000"),
 * else with an exponent ("1e-20", "6.02e+23"); "0" for a value that is no
 * finite number. */
constexpr uint32 NUMBER_TEXT_SIZE = 40;
void ShortestNumberText(double value, STRPTR dst, uint32 size);
void SetColumnFormat(uint32 col, Page *page);

/* A repeat count of the file (number-columns-repeated, number-rows-repeated)
 * as the readers use it: a text that is no number, or a count below 1,
 * counts as 1 (a count of exactly 0 stays 0 when zero is TRUE); a count
 * above limit (the host's sheet size) counts as limit. */
uint32 RepeatCount(CONST_STRPTR text, uint32 limit, BOOL zero);
/* TRUE when the tag text (as FindXMLSection stores it) is an element of
 * exactly this name: the name is followed by a blank, '/' or nothing, so
 * that "table:table-row" is not taken for "table:table-rows".  The name is
 * one written in the code: its length is known, and the comparison stops
 * at the end of either text. */
template <uint32 N>
inline BOOL TagNameIs(CONST_STRPTR tag, const char (&name)[N])
{
    if (__builtin_strncmp(tag, name, N - 1) != 0)
        return FALSE;
    const char c = tag[N - 1];
    return (c == '\0' || c == ' ' || c == '/' || c == '\t' || c == '\r' || c == '\n') ? TRUE : FALSE;
}
/* A length text of a column or row style ("2.258cm", "0.8925in", "22.58mm",
 * "64.01pt", "1.5pc") in thousandths of a millimetre, read to the hundredth
 * of its unit; -1 when it is given in pixels (px), whose integer part then
 * goes to *pixels. */
long ReadStyleLength(CONST_STRPTR text, long *pixels);
/* Reads the next tag of a table row into buffer (XML_BUFSIZE bytes) when
 * it is a cell: CELL_TAG (table:table-cell) or CELL_COVERED
 * (table:covered-table-cell), *closed telling whether it is self-closed.
 * Anything else is left in the stream: CELL_ROWEND (the row ends), or
 * CELL_EOF (the stream has ended). */
enum : int { CELL_ROWEND = 0, CELL_TAG = 1, CELL_COVERED = 2, CELL_EOF = 3 };
int ReadCellTag(BPTR fpr, STRPTR buffer, BOOL *closed);
/* ReadCellTag for the readers that need all of a cell's tag: a cell tag
 * longer than buffer is read again, whole, into a buffer taken for it
 * (CELLTAG_SIZE bytes; released by the caller with FreeVec when *tag is
 * not buffer).  *tag is the tag's text; *cut tells that even that buffer
 * cut it. */
int ReadWholeCellTag(BPTR fpr, STRPTR buffer, BOOL *closed, STRPTR *tag, BOOL *cut);

/* A stored tag text with its length, for the readers that ask one tag for
 * several attributes. */
struct TagText {
    CONST_STRPTR text;
    uint32       len;
};
inline TagText MeasureTag(CONST_STRPTR text)
{
    return {text, static_cast<uint32>(__builtin_strlen(text))};
}
/* The value of attribute name (as GetSectionParameter finds it) into value
 * (XML_BUFSIZE bytes). */
template <uint32 N>
inline void TagAttribute(const char (&name)[N], const TagText &tag, STRPTR value)
{
    BOOL cut = FALSE;
    GetTagParameter(name, N - 1, tag.text, tag.len, XML_BUFSIZE, value, &cut);
}

/* A value in a stored tag text, as it stands there (entities and all):
 * text NULL when the tag has no such attribute. */
struct TagValue {
    CONST_STRPTR text;
    uint32       len;
};
/* The attributes of a cell's start tag that the readers use, found in one
 * walk over the tag.  The first four as TagAttribute finds them (letter
 * case ignored; value-type and number-columns-repeated with any prefix),
 * the others by exactly their names (office:value, not calcext:value). */
struct CellAttributes {
    TagValue valuetype, stylename, formula, repeated;
    TagValue value, datevalue, timevalue, booleanvalue, stringvalue, currency;
};
void ReadCellAttributes(const TagText &tag, CellAttributes *attrs);
/* A value into dst (size bytes, at least 1) as TagAttribute gives it: the
 * empty text when absent, at most size-1 characters. */
inline void CopyTagValue(const TagValue &v, STRPTR dst, uint32 size)
{
    uint32 n = v.text != nullptr ? v.len : 0;
    if (n > size - 1)
        n = size - 1;
    if (n > 0)
        __builtin_memcpy(dst, v.text, n);
    dst[n] = '\0';
}

/* TRUE when the cell tag gives the cell a value type or a formula. */
BOOL CellTagHoldsValue(const TagText &tag);
BOOL CellTagHoldsValue(const CellAttributes &attrs);
/* The value of a cell's tag as a number: TRUE with *value when valuetype
 * (the cell's value type, in any letter case) is float, percentage or
 * currency and the tag holds the attribute office:value itself (not one
 * whose name only contains it) with a finite number; date with an
 * office:date-value (days after the document's null date, the time of day
 * as the fraction); time with an office:time-value (a duration in days);
 * boolean with an office:boolean-value (1 or 0). */
BOOL CellNumberValue(const TagText &tag, CONST_STRPTR valuetype, double *value);
BOOL CellNumberValue(const CellAttributes &attrs, CONST_STRPTR valuetype, double *value);

/* The cell reader hands each cell to the cell pass of the load, which
 * makes it at once (CreateKelCell) when it runs in the loading task, else
 * queues it for that task (drivers/cell_queue.cpp).  value: a number
 * cell's office:value, CELL_NO_VALUE for other cells; for a formula with
 * the file's cached result, its number, and cached its shown text (NULL
 * for every other cell); note the cell's comment (NULL: none). */
void   EmitKelCell(Page *page, uint32 col, uint32 row, const CFNode *fdata, CONST_STRPTR celldata,
                   BOOL frow, uint32 lastcol, double value, CONST_STRPTR cached,
                   CONST_STRPTR note = nullptr);

/* ---- what a load could not keep ----------------------------------------- */

/* Counted during a load, from any of its tasks, and told to the host at the
 * load's end through ReportError (one message per kind, with a trace
 * line), so that nothing is lost silently: cells the host refused (NewCell
 * NULL: its cell limit, its memory), cell texts or formulas cut at
 * CELLTEXT_MAX characters, and texts with characters outside the host's
 * character set (each shown as "?").  The load's result stays 0 when the rest
 * loaded. */
void   NoteCellsNotLoaded(uint64 count);
/* count named ranges or expressions the load left out */
void   NoteNamesNotLoaded(uint64 count);
void   NoteTextCut(void);
/* A table's link to another file (table:table-source) that the page's
 * name does not show: the host has no place for it. */
void   NoteLinkNotKept(void);
/* A cell made without its style's font: the host could not hold its
 * family (ChangeFontInfoA NULL, or no memory for the face's declaration)
 * or the cell's font record. */
void   NoteCellFontNotKept(void);
/* A page made without the document's default font, for the same causes. */
void   NotePageFontNotKept(void);
void   ResetLoadLosses(void);
void   ReportLoadLosses(void);
/* A count as the reports carry it: in decimal, without leading zeros, into
 * dst (COUNT_TEXT_SIZE bytes).  A count may exceed what a pointer-sized
 * report argument holds on a 32-bit system, so it travels as text. */
constexpr uint32 COUNT_TEXT_SIZE = 21;
void   Decimal(uint64 value, STRPTR dst);

/* ---- formula translation ----------------------------------------------- */

/* FALSE when the formula did not fit the destination (size bytes) and was
 * cut. */
BOOL  ConvertFormula(STRPTR xstyle, STRPTR istyle, uint32 size, int32 d);
/* The destination size that takes the export (d == 1) of istyle whole. */
uint32 FormulaExportSize(CONST_STRPTR istyle);
BOOL  IsCellName(CONST_STRPTR str, int32 *end);
uint32 ConvertAT(STRPTR xstr, STRPTR istr, uint32 d, uint32 *sid);
void  CleanValue(CONST_STRPTR src, STRPTR dst, uint32 size);
void  TranslateFormula(STRPTR formula, uint32 d);
BOOL  TranslateFormulaInto(CONST_STRPTR formula, STRPTR out, uint32 size, uint32 d);
BOOL  SeperateFunction(CONST_STRPTR formula, STRPTR sepfct, uint16 *pos);
BOOL  InString(CONST_STRPTR sstr, CONST_STRPTR istr);
/* The addresses of named ranges (table:cell-range-address,
 * table:base-cell-address) to and from the host's reference syntax. */
BOOL  ImportRangeAddress(CONST_STRPTR xaddr, STRPTR host, uint32 size, STRPTR sheet, uint32 sheetsize,
                         LONG pos[4]);
BOOL  ExportRangeAddress(CONST_STRPTR content, CONST_STRPTR sheet, STRPTR xaddr, uint32 size);

/* ---- export writers ---------------------------------------------------- */

/* Decimal text of any 32-bit number: at most 10 digits and the NUL. */
constexpr uint32 NUMSTR_SIZE = 11;
/* An export style name: a two-letter prefix, the number and the NUL. */
constexpr uint32 STYLENAME_SIZE = 2 + NUMSTR_SIZE;

/* Writes num in decimal, without leading zeros, into str (NUMSTR_SIZE bytes). */
void ULongToStr(uint32 num, STRPTR str);
[[nodiscard]] BOOL WriteColumnFormats(BPTR fp, Mappe *mp);
[[nodiscard]] BOOL WriteRowFormats(BPTR fp, Mappe *mp);
[[nodiscard]] BOOL WriteColumnFormat(BPTR fpc, Page *page);
[[nodiscard]] BOOL WriteRowFormat(BPTR fpc, Page *page, uint32 row, uint32 n);
STRPTR WriteCellFormats(BPTR fps, CFNode *fdata, BNode *bdata);
BOOL   CompareBorders(BNode *a, BNode *b);
[[nodiscard]] BOOL WriteTableData(BPTR fpw, CONST_STRPTR tname);
/* Property texts of the export format bits: entry i belongs to bit i-1
 * (entry 0 is empty); entries 4 and 5 open a colour value. */
constexpr int CELLATTR_COUNT = 6;
extern const char *const cellattr[CELLATTR_COUNT];
/* The style:text-properties and style:table-cell-properties elements of a
 * cell style from its export format word and property data (font: the
 * font attributes' text, written after the others; NULL none); TRUE when
 * every write succeeded. */
[[nodiscard]] BOOL WriteTextStyleInfos(BPTR fps, uint32 format, STRPTR *data, CONST_STRPTR font = nullptr);
[[nodiscard]] BOOL WriteCellStyleInfos(BPTR fps, uint32 format, STRPTR *data);

/* ---- sheet names of a save (sheet_names.cpp) ------------------------------ */

/* Gives every page of mp the name the save writes: its own where it is a
 * valid sheet name no other page has (ignoring letter case), else with
 * "[ ] * ? : / \" (and an apostrophe at either end) as "_" and a number
 * added where it would meet another ("_2"); a trace line per change.
 * FALSE without memory (no names are then given). */
BOOL         BeginSheetNames(Mappe *mp);
void         EndSheetNames(void);
/* The name written for the page, and the name written for a reference to
 * the page the host names name (the name itself when it is unchanged or
 * no page has it). */
CONST_STRPTR PageNameToWrite(const Page *page);
CONST_STRPTR SheetNameToWrite(CONST_STRPTR name);
/* TRUE when name is written as LibreOffice names the cached copy of a
 * table of another file, "'URL'#Sheet" (an apostrophe of the URL
 * doubled): url and sheet (their sizes in bytes) then hold the two. */
BOOL         LinkedTableName(CONST_STRPTR name, STRPTR url, uint32 urlsize, STRPTR sheet, uint32 sheetsize);
/* Writes the link of a table so named (table:table-source); nothing for
 * any other name.  TRUE when nothing failed. */
[[nodiscard]] BOOL WriteTableSource(BPTR fpw, CONST_STRPTR name);
[[nodiscard]] BOOL WriteCellData(BPTR fpc, BPTR fps, Page *page);
/* A page of at least twice cells cells (0: the usual 16384) is written in
 * pieces of at least cells cells beside the cell stream. */
void SetTableWriterPieces(uint32 cells);
/* The pieces themselves, kept by the save beside the cell stream
 * (drivers/content_streams.cpp): a new piece file (its number in *index;
 * 0 when none can be had), and the splice of pieces first .. first +
 * count - 1 at the cell stream's present position. */
BPTR OpenCellPiece(uint32 *index);
[[nodiscard]] BOOL SpliceCellPieces(BPTR fpc, uint32 first, uint32 count);

/* ---- the cells of a matrix result (matrix_results.cpp) ----------------- */

/* The span of a formula cell's matrix result from its tag into
 * fdata->matrixcols/matrixrows (0 for a formula that has none). */
void MatrixSpanOf(const TagText &tag, CFNode *fdata);
/* The formula cell at col/row (from 1) of page spans a matrix result with
 * the format code (NULL General) it shows: the cells of the result after
 * it take the format that code hands on to them (MatrixResultFormat).
 * The cells of a table arrive row by row. */
void NoteMatrixResult(Page *page, uint32 col, uint32 row, uint32 cols, uint32 rows, CONST_STRPTR code);
/* The format a number cell (value) at col/row of page without a format
 * of its own shows as a cell of a matrix result noted before, NULL where
 * it lies in none or takes none.  Owned by the note, kept until
 * FreeMatrixResults. */
CONST_STRPTR MatrixResultFormat(Page *page, uint32 col, uint32 row, double value);
/* Forgets the matrix results noted (at a table's end). */
void FreeMatrixResults(void);

/* ---- data styles of a save -------------------------------------------- */

/* What the first section of a format code shows: the kinds that decide
 * the format a matrix result hands on to its cells. */
enum : uint8 {
    FORMAT_OTHER,        /* General, plain numbers, texts; a code that cannot be read */
    FORMAT_SCIENTIFIC,   /* an exponent */
    FORMAT_FRACTION,
    FORMAT_PERCENT,
    FORMAT_CURRENCY,
    FORMAT_DATE,         /* a date, with or without a time */
    FORMAT_TIME,
    FORMAT_BOOLEAN,
};
/* The kind of code's first section (host characters). */
uint8 FormatKindOf(CONST_STRPTR code);

/* The value type a number format gives a cell, and for a currency its ISO
 * 4217 code ("" when the symbol names none that is known). */
enum : uint8 {
    VALUE_FLOAT, VALUE_PERCENTAGE, VALUE_CURRENCY, VALUE_DATE, VALUE_TIME, VALUE_BOOLEAN,
};
struct ValueForm {
    uint8 kind;
    char  currency[4];
};
/* The data style of the format code (c_Format, host characters): its
 * number n (at most DATA_STYLES_MAX), style "N<n>", written to fps with
 * the styles of its further sections the first time the save meets the
 * code; 0 for no format (NULL) and for a code ODF 1.2 cannot say (traced;
 * its cells are saved under General).  "General" set explicitly has a data
 * style of its own.  *form: the value type the code gives a cell (float for 0).
 * *failed is set when a write failed or no memory was left. */
uint32 DataStyleFor(BPTR fps, CONST_STRPTR code, ValueForm *form, BOOL *failed);
/* The data style of code under name into fps, alone; FALSE (nothing
 * written) when code is NULL or cannot be said in ODF 1.2. */
BOOL   WriteDataStyle(BPTR fps, CONST_STRPTR name, CONST_STRPTR code, ValueForm *form);
/* How many distinct codes of the save could not be written. */
uint32 DataStylesNotWritten(void);
/* Forgets the codes of the save (with the style lists). */
void   FreeDataStyles(void);
/* A date value (days after the document's null date, nulldate days after
 * 1899-12-30) as office:date-value text, with the time of day where the
 * value has one (whole seconds, or milliseconds and the further decimals
 * the load needs to read back the same value); FALSE outside the years
 * 1-9999. */
BOOL   DateValueText(double days, LONG nulldate, STRPTR dst, uint32 size);
/* A time value (a number of days) as office:time-value, "PT36H00M00S",
 * "PT00H00M01.250S": whole seconds, or milliseconds and the further
 * decimals the load needs to read back the same value; FALSE for a value
 * that is no finite number. */
BOOL   TimeValueText(double days, STRPTR dst, uint32 size);
/* While a page is written in pieces: WriteRowFormat finds the row styles
 * in a copy made by FreezeRowStyles (FALSE when it cannot be had) until
 * ThawRowStyles, since flist grows meanwhile. */
[[nodiscard]] BOOL FreezeRowStyles(void);
void ThawRowStyles(void);

#endif
