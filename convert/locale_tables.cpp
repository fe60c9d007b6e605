/* locale_tables.cpp -- the locale data that every load and save refreshes:
 * the character map ucsmap of the host's 8-bit character set, and the three
 * parallel function-name tables (host codes, ODS names, localised names read
 * from "config/<language>.functions").
 */
#include "ods_tools.h"
#include "../xml/xml_tools.h"

/* Host function codes, three letters each; shorter codes are padded with "_". */
constexpr char isname[FUNCTION_COUNT * 3 + 1] =
    "ABSNUMSUMSMTPRTFAKEXPLN_L10GCDNOTANDOR_IF_SEL"
    "NOPRADDEGSINCOSTANSNHCSHTNHASNACSATNRANUPCLWC"
    "LEFRIGMIDPATLENPOSVALTXTCHRCAICCICAPTRMBPNAPN"
    "PNMFNTFPTWIDHEIMONDAYYERLEPDOYWEKWKDTDYDC_NOW"
    "GMTMLNTHRTMNTSCDPSDSZDFIDNMDPTDSMDMIDMADAVEXT"
    "EXTPAGREFCURCOLROWAVGMEDPERVARMINMAXOBJSQRCSC"
    "CSCESDPI_MODXORINTROUSGNITXINMIDTIECTRICLNREP";
static_assert(sizeof(isname) == 316, "105 codes of three letters and the NUL");

/* ODS (OpenFormula) name of each code, as LibreOffice writes it, "???"
 * where the host function has none.  Every ODS name belongs to one code
 * and every code to at most one ODS name, so that a name read and written
 * again is the name that was read.  "EXT" stands at 74 and 75 and "CSC"
 * at 89 and 90: a search by code always finds the lower index first, and
 * 90 has no ODS name of its own (COM.MICROSOFT.CONCAT joins the cells of
 * ranges, which CONCATENATE does not, so it is no name of CSC). */
const char osname[FUNCTION_COUNT][OSNAME_FIELD] = {
    /*   0 ABS */ "ABS",
    /*   1 NUM */ "COUNTA",
    /*   2 SUM */ "SUM",
    /*   3 SMT */ "???",
    /*   4 PRT */ "PRODUCT",
    /*   5 FAK */ "FACT",
    /*   6 EXP */ "EXP",
    /*   7 LN_ */ "LN",
    /*   8 L10 */ "LOG10",
    /*   9 GCD */ "GCD",
    /*  10 NOT */ "NOT",
    /*  11 AND */ "AND",
    /*  12 OR_ */ "OR",
    /*  13 IF_ */ "IF",
    /*  14 SEL */ "CHOOSE",
    /*  15 NOP */ "???",
    /*  16 RAD */ "RADIANS",
    /*  17 DEG */ "DEGREES",
    /*  18 SIN */ "SIN",
    /*  19 COS */ "COS",
    /*  20 TAN */ "TAN",
    /*  21 SNH */ "SINH",
    /*  22 CSH */ "COSH",
    /*  23 TNH */ "TANH",
    /*  24 ASN */ "ASIN",
    /*  25 ACS */ "ACOS",
    /*  26 ATN */ "ATAN",
    /*  27 RAN */ "RAND",
    /*  28 UPC */ "UPPER",
    /*  29 LWC */ "LOWER",
    /*  30 LEF */ "LEFT",
    /*  31 RIG */ "RIGHT",
    /*  32 MID */ "MID",
    /*  33 PAT */ "???",
    /*  34 LEN */ "LEN",
    /*  35 POS */ "???",
    /*  36 VAL */ "VALUE",
    /*  37 TXT */ "TEXT",
    /*  38 CHR */ "CHAR",
    /*  39 CAI */ "???",
    /*  40 CCI */ "???",
    /*  41 CAP */ "???",
    /*  42 TRM */ "???",
    /*  43 BPN */ "???",
    /*  44 APN */ "???",
    /*  45 PNM */ "???",
    /*  46 FNT */ "???",
    /*  47 FPT */ "???",
    /*  48 WID */ "???",
    /*  49 HEI */ "???",
    /*  50 MON */ "MONTH",
    /*  51 DAY */ "DAY",
    /*  52 YER */ "YEAR",
    /*  53 LEP */ "ORG.OPENOFFICE.ISLEAPYEAR",
    /*  54 DOY */ "ORG.OPENOFFICE.DAYSINYEAR",
    /*  55 WEK */ "ORG.OPENOFFICE.WEEKSINYEAR",
    /*  56 WKD */ "WEEKDAY",
    /*  57 TDY */ "TODAY",
    /*  58 DC_ */ "???",
    /*  59 NOW */ "NOW",
    /*  60 GMT */ "???",
    /*  61 MLN */ "???",
    /*  62 THR */ "???",
    /*  63 TMN */ "???",
    /*  64 TSC */ "???",
    /*  65 DPS */ "???",
    /*  66 DSZ */ "???",
    /*  67 DFI */ "???",
    /*  68 DNM */ "???",
    /*  69 DPT */ "???",
    /*  70 DSM */ "???",
    /*  71 DMI */ "???",
    /*  72 DMA */ "???",
    /*  73 DAV */ "???",
    /*  74 EXT */ "???",
    /*  75 EXT */ "???",
    /*  76 PAG */ "???",
    /*  77 REF */ "???",
    /*  78 CUR */ "???",
    /*  79 COL */ "???",
    /*  80 ROW */ "???",
    /*  81 AVG */ "AVERAGE",
    /*  82 MED */ "MEDIAN",
    /*  83 PER */ "???",
    /*  84 VAR */ "VAR",
    /*  85 MIN */ "MIN",
    /*  86 MAX */ "MAX",
    /*  87 OBJ */ "???",
    /*  88 SQR */ "SQRT",
    /*  89 CSC */ "CONCATENATE",
    /*  90 CSC */ "???",
    /*  91 ESD */ "ORG.OPENOFFICE.EASTERSUNDAY",
    /*  92 PI_ */ "PI",
    /*  93 MOD */ "MOD",
    /*  94 XOR */ "XOR",
    /*  95 INT */ "INT",
    /*  96 ROU */ "ROUND",
    /*  97 SGN */ "SIGN",
    /*  98 ITX */ "ISTEXT",
    /*  99 INM */ "ISNUMBER",
    /* 100 IDT */ "ISDATE",
    /* 101 IEC */ "ISBLANK",
    /* 102 TRI */ "TRIM",
    /* 103 CLN */ "CLEAN",
    /* 104 REP */ "REPT",
};
static_assert(sizeof(osname) / sizeof(osname[0]) == FUNCTION_COUNT, "105 ODS names");

char tname[FUNCTION_COUNT][TNAME_FIELD];

namespace {

/* Length of a code without its "_" padding (LN_, OR_, IF_, DC_, PI_). */
constexpr bool CodesAreUpper()
{
    for (int i = 0; i < FUNCTION_COUNT * 3; i++) {
        char c = isname[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}
static_assert(CodesAreUpper(), "codes are upper-case letters, digits and padding");

/* Sets every localised name to its code followed by "(". */
void DefaultFunctionNames(void)
{
    for (int i = 0; i < FUNCTION_COUNT; i++) {
        IExec->CopyMem(isname + 3 * i, tname[i], 3);
        tname[i][3] = '(';
        tname[i][4] = '\0';
    }
}

/* Index of the first code that the code line names, or -1.  A line of
 * three letters and its newline is compared over three characters, any
 * other over its first two (the two-letter codes end with "_"). */
int FindCode(CONST_STRPTR line)
{
    LONG n = IUtility->Strlen(line) == 4 ? 3 : 2;
    for (int i = 0; i < FUNCTION_COUNT; i++)
        if (IUtility->Strnicmp(line, isname + 3 * i, n) == 0)
            return i;
    return -1;
}

} // namespace

/* Reads the localised function names from the file fn.  A missing file
 * gives every function its code and "(" as its name.  Entries that the
 * file does not name keep what they held. */
void ReadFunctionTable(CONST_STRPTR fn)
{
    BPTR fh = IDOS->FOpen(fn, MODE_OLDFILE, CONFIG_LINESIZE);
    if (fh == 0) {
        DefaultFunctionNames();
        return;
    }
    char line[CONFIG_LINESIZE];
    char name[CONFIG_LINESIZE];
    while (IDOS->FGets(fh, line, CONFIG_LINESIZE) != nullptr) {
        if (IUtility->Strlen(line) > 4 || line[0] == '#' || line[0] == ';')
            continue;
        /* the line after a code line is its name line, whatever it holds;
         * a code line at the end of the file names nothing */
        if (IDOS->FGets(fh, name, CONFIG_LINESIZE) == nullptr)
            break;
        for (char *p = name; *p != '\0'; p++)
            if (*p == '(') {
                p[1] = '\0';
                break;
            }
        int index = FindCode(line);
        if (index >= 0)
            IUtility->Strlcpy(tname[index], name, TNAME_MAXKEEP + 1);
    }
    IDOS->FClose(fh);
}

/* Refreshes ucsmap from the locale's character set and the localised
 * function names from the locale's configuration file.  TRUE when the
 * character set has an 8-bit map; FALSE when the system is too old, has no
 * diskfont library, or the set has no map (then ucsmap keeps what it held). */
BOOL GetImportantData(void)
{
    Library *utilbase = IExec->OpenLibrary("utility.library", 54);
    if (utilbase == nullptr) {
        IExec->DebugPrintF("No AOS4.1FE\n");
        return FALSE;
    }
    IExec->CloseLibrary(utilbase);

    Library *dfbase = IExec->OpenLibrary("diskfont.library", 50);
    if (dfbase == nullptr)
        return FALSE;
    auto *idiskfont = reinterpret_cast<DiskfontIFace *>(
        IExec->GetInterface(dfbase, "main", 1, nullptr));
    if (idiskfont == nullptr) {
        IExec->CloseLibrary(dfbase);
        return FALSE;
    }
    Locale *loc = ILocale->OpenLocale(nullptr);
    if (loc == nullptr) {
        IExec->DropInterface(&idiskfont->base);
        IExec->CloseLibrary(dfbase);
        return FALSE;
    }

    char language[LANGUAGE_SIZE] = "";
    if (loc->loc_LanguageName != nullptr) {
        uint32 i = 0;
        for (; i < LANGUAGE_SIZE - 1 && loc->loc_LanguageName[i] != '\0' &&
               loc->loc_LanguageName[i] != '.'; i++)
            language[i] = loc->loc_LanguageName[i];
        language[i] = '\0';
    }
    char path[CONFIG_PATHSIZE];
    IUtility->Strlcpy(path, "config/", CONFIG_PATHSIZE);
    IUtility->Strlcat(path, language, CONFIG_PATHSIZE);
    IUtility->Strlcat(path, ".functions", CONFIG_PATHSIZE);

    uintptr_t map = idiskfont->ObtainCharsetInfo(DFCS_NUMBER, loc->loc_CodeSet, DFCS_MAPTABLE);
    if (map != 0)
        IExec->CopyMem(reinterpret_cast<const void *>(map), ucsmap, sizeof(ucsmap));

    IExec->DropInterface(&idiskfont->base);
    IExec->CloseLibrary(dfbase);
    ILocale->CloseLocale(loc);

    ReadFunctionTable(path);
    return map != 0 ? TRUE : FALSE;
}
