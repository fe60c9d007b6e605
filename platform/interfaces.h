/* interfaces.h -- the system interfaces as records of function pointers.
 *
 * The host hands these records to the module when it binds it; the module
 * calls the system only through them (IExec->AllocVecTags(...)).  The
 * platform layer supplies one default instance of each, backed by POSIX
 * (platform.h); tests copy a default record and replace single entries to
 * inject faults without touching the module.
 */
#ifndef PLATFORM_INTERFACES_H
#define PLATFORM_INTERFACES_H

#include <cstdarg>
#include "types.h"

struct ExecIFace {
    /* lists */
    void  (*NewList)(List *list);
    void  (*AddHead)(List *list, Node *node);
    void  (*AddTail)(List *list, Node *node);
    /* inserts by ln_Pri, high to low; equal priorities keep insertion order */
    void  (*Enqueue)(List *list, Node *node);
    void  (*Remove)(Node *node);
    Node *(*RemHead)(List *list);              /* NULL when empty */
    Node *(*FindName)(List *list, CONST_STRPTR name); /* whole-name match */

    /* memory: size, then tag/value pairs (ULONG each) ending with TAG_DONE;
     * the block is always cleared (zero-filled). NULL when out of memory. */
    APTR  (*AllocVecTags)(ULONG size, ...);
    void  (*FreeVec)(APTR block);              /* NULL is ignored */
    void  (*CopyMem)(CONST_APTR src, APTR dst, ULONG size);

    /* debug output: printf-style; costs nothing when no sink is set */
    void  (*DebugPrintF)(CONST_STRPTR fmt, ...) __attribute__((format(printf, 1, 2)));

    /* libraries and interfaces */
    Library   *(*OpenLibrary)(CONST_STRPTR name, ULONG version); /* NULL if older */
    void       (*CloseLibrary)(Library *lib);
    Interface *(*GetInterface)(Library *lib, CONST_STRPTR name, ULONG version,
                               const TagItem *tags);
    void       (*DropInterface)(Interface *iface);

    /* tasks: StartTask runs entry(data) beside the caller and returns the
     * task, NULL when none could be started (entry is not run then);
     * WaitTask waits for the task's end and releases it */
    APTR (*StartTask)(void (*entry)(APTR data), APTR data);
    void (*WaitTask)(APTR task);
    /* the processors the calling task may run on, at least 1: tasks beyond
     * this many only share them */
    ULONG (*Processors)(void);
};

struct DOSIFace {
    /* buffered files; a handle from FOpen uses a buffer of bufsize bytes */
    BPTR   (*FOpen)(CONST_STRPTR name, LONG mode, LONG bufsize);
    LONG   (*FClose)(BPTR fh);                 /* DOSTRUE when all was written */
    /* reads up to len-1 characters, stopping after a newline; NULL at EOF */
    STRPTR (*FGets)(BPTR fh, STRPTR buf, ULONG len);
    LONG   (*FGetC)(BPTR fh);                  /* byte 0..255, or -1 at EOF */
    ULONG  (*FRead)(BPTR fh, APTR block, ULONG blocklen, ULONG number); /* blocks read */
    LONG   (*FPutC)(BPTR fh, LONG ch);         /* ch, or -1 on failure */
    LONG   (*FPuts)(BPTR fh, CONST_STRPTR str);/* 0 on success, -1 on failure */
    LONG   (*FPrintf)(BPTR fh, CONST_STRPTR fmt, ...) /* characters, -1 on failure */
        __attribute__((format(printf, 2, 3)));
    LONG   (*VFPrintf)(BPTR fh, CONST_STRPTR fmt, va_list args);
    LONG   (*FFlush)(BPTR fh);

    /* unbuffered files */
    BPTR   (*Open)(CONST_STRPTR name, LONG mode);
    LONG   (*Close)(BPTR fh);
    LONG   (*Read)(BPTR fh, APTR buf, LONG len);       /* bytes, 0 at EOF, -1 error */
    LONG   (*Write)(BPTR fh, CONST_APTR buf, LONG len); /* bytes, -1 on failure */
    LONG   (*Delete)(CONST_STRPTR name);               /* DOSTRUE when removed */

    /* 64-bit positions; valid on buffered read and write handles too */
    int64  (*GetFilePosition)(BPTR fh);                /* -1 on failure */
    LONG   (*ChangeFilePosition)(BPTR fh, int64 pos, LONG mode); /* DOSTRUE/DOSFALSE */

    /* directories and locks */
    BPTR   (*CreateDir)(CONST_STRPTR name);   /* exclusive lock; 0 if it exists */
    BPTR   (*Lock)(CONST_STRPTR name, LONG mode);
    void   (*UnLock)(BPTR lock);
    BPTR   (*SetCurrentDir)(BPTR lock);       /* returns the previous one (0 = start dir) */

    /* runs a command synchronously; returns its return code */
    LONG   (*SystemTags)(CONST_STRPTR command, const TagItem *tags);

    /* full path of an open handle into buf (len bytes with the NUL); 0 on failure */
    LONG   (*DevNameFromFH)(BPTR fh, STRPTR buf, LONG len, LONG mode);

    /* numbers: both return the characters used, or -1 (value 0) when none */
    LONG   (*StrToLong)(CONST_STRPTR str, LONG *value);
    LONG   (*HexToLong)(CONST_STRPTR str, ULONG *value);

    void   (*Delay)(ULONG ticks);             /* ticks of 1/50 s */
    LONG   (*IoErr)(void);
    /* the system clock's present time into ds, which it returns */
    struct DateStamp *(*DateStamp)(struct DateStamp *ds);
};

struct UtilityIFace {
    ULONG  (*Strlcpy)(STRPTR dst, CONST_STRPTR src, ULONG size); /* returns strlen(src) */
    ULONG  (*Strlcat)(STRPTR dst, CONST_STRPTR src, ULONG size); /* returns the length tried */
    ULONG  (*Strlen)(CONST_STRPTR str);
    LONG   (*Stricmp)(CONST_STRPTR a, CONST_STRPTR b);
    LONG   (*Strnicmp)(CONST_STRPTR a, CONST_STRPTR b, LONG n);
    ULONG  (*ToUpper)(ULONG ch);              /* the locale's upper case (ISO-8859-1) */
    void   (*ClearMem)(APTR mem, ULONG size);
    /* formatted text in new memory, released with FreeVec; NULL on failure */
    STRPTR (*ASPrintf)(CONST_STRPTR fmt, ...) __attribute__((format(printf, 1, 2)));
    STRPTR (*VASPrintf)(CONST_STRPTR fmt, va_list args);
    /* decodes UTF-8 into at most dstsize-1 code points and a 0 entry; returns
     * the number of code points stored */
    LONG   (*UTF8toUCS4)(CONST_STRPTR src, LONG *dst, LONG dstsize, ULONG flags);
    /* encodes code points up to a 0 entry into at most dstsize-1 bytes and a
     * NUL; returns the number of bytes stored; a sequence never is cut */
    LONG   (*UCS4toUTF8)(const LONG *src, STRPTR dst, LONG dstsize, ULONG flags);
};

struct LocaleIFace {
    Locale *(*OpenLocale)(CONST_STRPTR name);  /* NULL: the current locale */
    void    (*CloseLocale)(Locale *loc);
};

struct DiskfontIFace {
    Interface base;
    /* information about a character set: knownTag/knownValue names the set
     * (DFCS_NUMBER, a MIBenum), wantedTag what is asked (DFCS_MAPTABLE: a
     * pointer to 256 ULONG code points).  0 when there is no such thing. */
    uintptr_t (*ObtainCharsetInfo)(ULONG knownTag, uintptr_t knownValue, ULONG wantedTag);
};

#endif
