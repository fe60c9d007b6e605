/* types.h -- the system's basic types, exec lists, tag items and the
 * constants that the module and the host share with the platform layer.
 *
 * This is our own stand-in for the system headers of the target: it
 * declares only what the module and the reference host use, with the
 * widths the records shared with the host rely on (BOOL is 16 bits).
 */
#ifndef PLATFORM_TYPES_H
#define PLATFORM_TYPES_H

#include <cstdint>
#include <cstddef>

typedef int8_t   int8;
typedef uint8_t  uint8;
typedef int16_t  int16;
typedef uint16_t uint16;
typedef int32_t  int32;
typedef uint32_t uint32;
typedef int64_t  int64;
typedef uint64_t uint64;

typedef int8_t   BYTE;
typedef uint8_t  UBYTE;
typedef int16_t  WORD;
typedef uint16_t UWORD;
typedef int32_t  LONG;
typedef uint32_t ULONG;
typedef int16_t  BOOL;          /* 16-bit truth value, as on the target */
typedef char    *STRPTR;
typedef const char *CONST_STRPTR;
typedef void    *APTR;
typedef const void *CONST_APTR;
typedef intptr_t BPTR;          /* file handle or lock; 0 means none */

static_assert(sizeof(BOOL) == 2, "BOOL is 16 bits wide");

#ifndef TRUE
#define TRUE  1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* ---- exec lists ------------------------------------------------------ */

struct Node {
    Node  *ln_Succ;     /* next node, or the list's tail marker */
    Node  *ln_Pred;     /* previous node, or the list's head marker */
    UBYTE  ln_Type;     /* kind of record, owner's business */
    BYTE   ln_Pri;      /* priority for Enqueue, high first */
    STRPTR ln_Name;     /* name for FindName, may be NULL */
};

struct MinNode {
    MinNode *mln_Succ;
    MinNode *mln_Pred;
};

/* An empty list has lh_Head pointing at lh_Tail (which is always NULL) and
 * lh_TailPred pointing at lh_Head: head and tail act as sentinel nodes. */
struct List {
    Node *lh_Head;
    Node *lh_Tail;
    Node *lh_TailPred;
    UBYTE lh_Type;
    UBYTE l_pad;
};

struct MinList {
    MinNode *mlh_Head;
    MinNode *mlh_Tail;
    MinNode *mlh_TailPred;
};

/* ---- tag items ------------------------------------------------------- */

typedef ULONG Tag;

struct TagItem {
    Tag       ti_Tag;
    uintptr_t ti_Data;  /* wide enough for a pointer */
};

enum : ULONG {
    TAG_DONE = 0,
    TAG_END  = 0,
    TAG_USER = 0x80000000u,
};

/* AllocVecTags: the memory is cleared to the value of AVT_ClearWithValue
 * when that tag is given, and left as it comes otherwise; the tag list ends
 * with TAG_DONE. */
enum : ULONG {
    AVT_Type           = TAG_USER + 1,
    AVT_ClearWithValue = TAG_USER + 2,
};

enum : ULONG { MEMF_PRIVATE = 0, MEMF_SHARED = 1 };

/* SystemTags */
enum : ULONG {
    SYS_Input    = TAG_USER + 0x21,
    SYS_Output   = TAG_USER + 0x22,
    SYS_Error    = TAG_USER + 0x23,
    /* The layer's own tag: the one outside argument of a built-in command
     * (the archive path of c:unzip), handed over as a C string so that it
     * never has to be re-read out of the command text. */
    SYS_Argument = TAG_USER + 0x40,
};

/* ---- dos constants --------------------------------------------------- */

enum : LONG {
    MODE_OLDFILE   = 1005,  /* open an existing file for reading */
    MODE_NEWFILE   = 1006,  /* create or truncate a file for writing */
    MODE_READWRITE = 1004,
};

enum : LONG {
    OFFSET_BEGINNING = -1,
    OFFSET_CURRENT   = 0,
    OFFSET_END       = 1,
};

enum : LONG {
    SHARED_LOCK    = -2,
    ACCESS_READ    = -2,
    EXCLUSIVE_LOCK = -1,
    ACCESS_WRITE   = -1,
};

enum : LONG {
    DOSTRUE  = -1,
    DOSFALSE = 0,
    ENDSTREAMCH = -1,
};

enum : LONG { DN_FULLPATH = 1 };   /* DevNameFromFH mode: full path */

enum : LONG {
    RETURN_OK    = 0,
    RETURN_WARN  = 5,
    RETURN_ERROR = 10,
    RETURN_FAIL  = 20,
};

/* ---- libraries, interfaces, locale ----------------------------------- */

struct Library {
    Node  lib_Node;
    UWORD lib_Version;
    UWORD lib_Revision;
};

struct Interface {
    Library *Data_LibBase;   /* the library the interface belongs to */
    ULONG    Data_Version;
};

/* A point in time as the system's clock gives it: days since 1978-01-01,
 * minutes since midnight, ticks (1/50 s) since the minute began. */
struct DateStamp {
    LONG ds_Days;
    LONG ds_Minute;
    LONG ds_Tick;
};
constexpr LONG TICKS_PER_SECOND = 50;

struct Locale {
    STRPTR loc_LocaleName;      /* e.g. "english.prefs" */
    STRPTR loc_LanguageName;    /* e.g. "english.language" */
    ULONG  loc_CodeSet;         /* IANA MIBenum of the 8-bit character set */
};

/* ObtainCharsetInfo tags */
enum : ULONG {
    DFCS_NUMBER   = TAG_USER + 0x10,   /* known: character set number */
    DFCS_NAME     = TAG_USER + 0x11,   /* wanted: its name */
    DFCS_MAPTABLE = TAG_USER + 0x12,   /* wanted: 256 ULONG code points */
};

/* UTF8toUCS4 / UCS4toUTF8 flags */
enum : ULONG {
    UTF_INVALID_SUBST_FFFD = 1,   /* replace what cannot be coded by U+FFFD */
};

#endif
