/* function_names.cpp -- translation of the function names in a formula
 * text: on export the user's localised names (tname) into the ODS names
 * (osname), on import the ODS names into the host's codes (isname).
 *
 * The formula is cut into pieces that end at an opening parenthesis; a
 * function name can only stand at the end of such a piece, and the longest
 * table name found in a piece wins (the lower index between equals).
 * Owns no state: the tables are read only, all work buffers are the call's.
 */
#include <array>
#include <cstring>

#include "ods_tools.h"
#include "../xml/xml_tools.h"

namespace {

/* What marks a function call. */
constexpr char fctmark[] = "(";

/* TRUE for a character that can be part of a function name. */
bool NameChar(char c)
{
    uint8 u = static_cast<uint8>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
           u == '.' || u == '_' || u >= 0x80;
}

/* TRUE when the piece (plen characters) ends with name (namelen
 * characters, letter case ignored) followed by "(" and the name is a
 * whole name there: the character before it is no name character.  So
 * "SUMPRODUCT(" does not end with the name "PRODUCT". */
bool EndsWithCall(CONST_STRPTR piece, uint32 plen, CONST_STRPTR name, uint32 namelen)
{
    if (namelen == 0 || namelen + 1 > plen || piece[plen - 1] != '(')
        return false;
    uint32 at = plen - 1 - namelen;
    if (at > 0 && NameChar(piece[at - 1]))
        return false;
    return IUtility->Strnicmp(piece + at, name, static_cast<LONG>(namelen)) == 0;
}

/* Length of each ODS name, for the look-ups of every piece. */
constexpr uint32 NameLength(const char *s)
{
    uint32 n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

/* Where a character of a formula stands: in the expression, where a name
 * before "(" is a function call, or inside a text that is none: a string
 * literal, a reference in brackets (with its names in apostrophes, where
 * a "]" ends nothing) or, in the host's syntax, a sheet name between two
 * "@".  A doubled quote or apostrophe leaves and enters again. */
struct Lexer {
    bool host;     /* the host's syntax */
    char inside;   /* 0: the expression; '"', '[', '\'' or '@' */
};

void Step(Lexer *lx, char c)
{
    switch (lx->inside) {
    case 0:
        if (c == '"' || c == '[' || (c == '@' && lx->host))
            lx->inside = c;
        break;
    case '[':
        if (c == '\'')
            lx->inside = c;
        else if (c == ']')
            lx->inside = 0;
        break;
    case '\'':
        if (c == '\'')
            lx->inside = '[';
        break;
    default:   /* a string or a host sheet name ends where it began */
        if (c == lx->inside)
            lx->inside = 0;
        break;
    }
}

/* Steps over a piece; TRUE when its closing "(" stands in the expression. */
bool CallInExpression(Lexer *lx, CONST_STRPTR piece, uint32 plen)
{
    for (uint32 k = 0; k + 1 < plen; k++)
        Step(lx, piece[k]);
    bool call = lx->inside == 0;
    if (plen > 0)
        Step(lx, piece[plen - 1]);
    return call;
}

/* The host's name of code i: its three letters without the "_" padding,
 * into name (room for 4). */
uint32 CodeName(int i, char *name)
{
    uint32 n = 0;
    for (uint32 k = 0; k < 3; k++)
        if (isname[3 * i + k] != '_')
            name[n++] = isname[3 * i + k];
    name[n] = '\0';
    return n;
}

} // namespace

/* TRUE when istr occurs in sstr, letter case ignored; an empty istr occurs
 * in every text. */
BOOL InString(CONST_STRPTR sstr, CONST_STRPTR istr)
{
    if (sstr == nullptr || istr == nullptr)
        return FALSE;
    uint32 l1 = IUtility->Strlen(sstr);
    uint32 l2 = IUtility->Strlen(istr);
    if (l2 > l1)
        return FALSE;
    if (l2 == 0)
        return TRUE;
    /* the first character decides most positions without a full compare */
    ULONG first = IUtility->ToUpper(static_cast<uint8>(istr[0]));
    for (uint32 p = 0; p <= l1 - l2; p++)
        if (IUtility->ToUpper(static_cast<uint8>(sstr[p])) == first
            && IUtility->Strnicmp(sstr + p, istr, static_cast<LONG>(l2)) == 0)
            return TRUE;
    return FALSE;
}

/* Copies the next piece of formula into sepfct (room for XML_BUFSIZE): the
 * characters from index *pos up to and including the next "(", or up to
 * the end.  *pos is then the index where the next piece starts (after
 * that "(", or the end), so a formula that begins with "(" gives the piece
 * "(" and the pieces after it.  TRUE when the piece ends with "(". */
BOOL SeperateFunction(CONST_STRPTR formula, STRPTR sepfct, uint16 *pos)
{
    uint32 len = IUtility->Strlen(formula);
    uint32 i = *pos < len ? *pos : len;
    uint32 k = 0;
    while (i < len && formula[i] != '(' && k < XML_MAXTEXT) {
        sepfct[k++] = formula[i];
        i++;
    }
    BOOL call = FALSE;
    if (i < len && formula[i] == '(' && k < XML_MAXTEXT) {
        sepfct[k++] = '(';
        call = TRUE;
    }
    sepfct[k] = '\0';
    IExec->DebugPrintF("SeperateFunction: <%s> %d %d\n", sepfct, (int)i, (int)*pos);
    *pos = static_cast<uint16>(call ? i + 1 : i);
    return call;
}

/* Translates the function names of formula into out (size bytes, at most
 * size-1 characters and a NUL).  d == 1 (export, the ODS syntax):
 * localised names and host codes to ODS names (a function without an ODS
 * name keeps its name); any other d (import, the host's syntax): ODS names
 * to host codes without their "_" padding.  A name counts only as a whole
 * name at the end of its piece, never as the tail of a longer name, and
 * only in the expression (not inside strings, references and sheet names).
 * TRUE when the whole text fitted. */
BOOL TranslateFormulaInto(CONST_STRPTR formula, STRPTR out, uint32 size, uint32 d)
{
    if (size == 0)
        return formula[0] == '\0' ? TRUE : FALSE;
    uint32 n = 0;
    const uint32 limit = size - 1;
    bool cut = false;
    /* appends len characters of text, as far as they fit */
    auto put = [&](CONST_STRPTR text, uint32 len) {
        uint32 take = len < limit - n ? len : limit - n;
        if (take < len)
            cut = true;
        IExec->CopyMem(text, out + n, take);
        n += take;
    };
    const uint32 flen = IUtility->Strlen(formula);

    static const auto osnamelen = [] {
        std::array<uint32, FUNCTION_COUNT> n{};
        for (int i = 0; i < FUNCTION_COUNT; i++)
            n[i] = NameLength(osname[i]);
        return n;
    }();
    uint32 tnamelen[FUNCTION_COUNT];
    if (d == 1)
        for (int i = 0; i < FUNCTION_COUNT; i++)
            tnamelen[i] = IUtility->Strlen(tname[i]);

    char fname[XML_BUFSIZE];
    char ofname[XML_BUFSIZE];
    Lexer lx = {d != 1, 0};
    uint32 start = 0;
    while (start < flen) {
        /* the next piece: up to and including the next "(", or the rest */
        CONST_STRPTR piece = formula + start;
        const void *paren = std::memchr(piece, '(', flen - start);
        if (paren == nullptr) {
            put(piece, flen - start);
            break;
        }
        const uint32 plen = static_cast<uint32>(static_cast<CONST_STRPTR>(paren) - piece) + 1;
        IExec->DebugPrintF("TranslateFormula: suche <%.*s>\n", static_cast<int>(plen), piece);
        int16 result = -1;
        uint32 tail = 0;     /* characters of the piece the name takes, with its "(" */
        fname[0] = '\0';
        if (!CallInExpression(&lx, piece, plen)) {
            put(piece, plen);   /* a "(" inside a string, reference or sheet name */
            start += plen;
            continue;
        }
        if (d == 1) {
            for (int i = 0; i < FUNCTION_COUNT; i++) {
                /* a localised name ends with its "(" */
                uint32 len = tnamelen[i];
                if (len > tail && tname[i][len - 1] == '(' && EndsWithCall(piece, plen, tname[i], len - 1)) {
                    result = static_cast<int16>(i);
                    tail = len;
                }
                /* the code itself, as the import gives it */
                char code[4];
                uint32 clen = CodeName(i, code);
                if (clen + 1 > tail && EndsWithCall(piece, plen, code, clen)) {
                    result = static_cast<int16>(i);
                    tail = clen + 1;
                }
            }
            /* a function without an ODS name keeps the name it has: "???("
             * would lose the call */
            if (result >= 0 && !(osname[result][0] == '?' && osname[result][1] == '?')) {
                IUtility->Strlcpy(fname, osname[result], sizeof(fname));
                IUtility->Strlcat(fname, fctmark, sizeof(fname));
            } else {
                result = -1;
            }
        } else {
            for (int i = 0; i < FUNCTION_COUNT; i++) {
                uint32 len = osnamelen[i] + 1;   /* with its "(" */
                if (len > tail && osname[i][0] != '?' && EndsWithCall(piece, plen, osname[i], osnamelen[i])) {
                    result = static_cast<int16>(i);
                    tail = len;
                }
            }
            if (result >= 0) {
                IUtility->Strlcpy(fname, isname + 3 * result, 4);
                ReplaceString(fname, "_", "");
                uint32 len = IUtility->Strlen(fname);
                if (len == 0 || fname[len - 1] != '(')
                    IUtility->Strlcat(fname, fctmark, sizeof(fname));
                IUtility->Strlcpy(ofname, osname[result], sizeof(ofname));
                IUtility->Strlcat(ofname, fctmark, sizeof(ofname));
                IExec->DebugPrintF("TranslateFormula: ersetze <%s> durch <%s> in <%.*s>\n", ofname, fname,
                                   static_cast<int>(plen), piece);
            }
        }
        if (result >= 0) {
            put(piece, plen - tail);
            put(fname, IUtility->Strlen(fname));
        } else {
            put(piece, plen);
        }
        start += plen;
    }
    out[n] = '\0';
    IExec->DebugPrintF("TranslateFormula: <%s> <%s>\n", formula, out);
    return cut ? FALSE : TRUE;
}

/* Translates the function names of formula (an XML_BUFSIZE buffer, changed
 * in place) as TranslateFormulaInto does.  A formula without "(" is left
 * as it is; the result holds at most XML_MAXTEXT characters. */
void TranslateFormula(STRPTR formula, uint32 d)
{
    if (formula == nullptr || !InString(formula, fctmark))
        return;
    char out[XML_BUFSIZE];
    (void)TranslateFormulaInto(formula, out, sizeof(out), d);
    IUtility->Strlcpy(formula, out, XML_BUFSIZE);
}
