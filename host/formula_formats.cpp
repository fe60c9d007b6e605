/* formula_formats.cpp -- the number formats of formula results: the kind
 * of a cell's format code, the format an operation or an aggregate gives
 * its result (as LibreOffice infers the format of a formula cell that has
 * none), the code a result is given, the kind of a result the host keeps
 * without computing it, and the text a number result shows. */
#include <cstring>
#include <string>
#include <strings.h>

#include "formula_engine.h"
#include "number_format.h"
#include "formula_eval.h"

namespace host::formula {

namespace {

/* The standard en-US codes of the kinds, as LibreOffice shows a formula
 * result of that kind. */
constexpr const char *DATE_CODE = "MM/DD/YY";
constexpr const char *TIME_CODE = "HH:MM:SS AM/PM";
constexpr const char *DATETIME_CODE = "MM/DD/YY HH:MM AM/PM";
constexpr const char *DURATION_CODE = "[HH]:MM:SS";
constexpr const char *PERCENT_CODE = "0.00%";
constexpr const char *BOOLEAN_CODE = "BOOLEAN";
constexpr const char *CURRENCY_CODE = "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00";

bool IsDateKind(Fmt f)
{
    return f == Fmt::Date || f == Fmt::Time || f == Fmt::DateTime || f == Fmt::Duration;
}

/* The kind of a format code, from its first section: a currency symbol
 * ([$SYM-LCID] with a symbol), date parts (Y, D, M, N, Q, W), time parts
 * (H, S, AM/PM, elapsed [H] [M] [S]; M after H or before S is minutes),
 * a percent sign, BOOLEAN or the text section @.  Quoted text, escaped
 * characters and colours are no part. */
Fmt KindOfCode(const std::string &code)
{
    if (code == BOOLEAN_CODE)
        return Fmt::Boolean;
    bool date = false, time = false, percent = false, currency = false, text = false;
    for (size_t i = 0; i < code.size(); i++) {
        char c = code[i];
        if (c == ';')
            break;
        if (c == '"') {
            size_t end = code.find('"', i + 1);
            if (end == std::string::npos)
                break;
            i = end;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            i++;
            continue;
        }
        if (c == '[') {
            size_t end = code.find(']', i + 1);
            if (end == std::string::npos)
                break;
            std::string inner = code.substr(i + 1, end - i - 1);
            if (inner.size() > 1 && inner[0] == '$' && inner[1] != '-')
                currency = true;
            else if (!inner.empty() && (inner[0] == 'H' || inner[0] == 'h' || inner[0] == 'M' || inner[0] == 'm' ||
                                        inner[0] == 'S' || inner[0] == 's'))
                time = true;
            i = end;
            continue;
        }
        switch (c) {
        case 'Y': case 'y': case 'D': case 'd': case 'N': case 'n': case 'Q': case 'q': case 'W': case 'w':
            date = true;
            break;
        case 'H': case 'h': case 'S': case 's':
            time = true;
            break;
        case 'A': case 'a':
            if (code.compare(i, 5, "AM/PM") == 0 || code.compare(i, 5, "am/pm") == 0 ||
                code.compare(i, 3, "A/P") == 0 || code.compare(i, 3, "a/p") == 0)
                time = true;
            break;
        case 'M': case 'm': {
            /* months, unless it follows hours or comes before seconds */
            size_t k = i;
            while (k < code.size() && (code[k] == 'M' || code[k] == 'm'))
                k++;
            bool beforeSeconds = k + 1 < code.size() && code[k] == ':' && (code[k + 1] == 'S' || code[k + 1] == 's');
            bool minutes = time || beforeSeconds;
            if (minutes)
                time = true;
            else
                date = true;
            i = k - 1;
            break;
        }
        case 'G':
            if (code.compare(i, 7, "General") == 0)
                i += 6;
            break;
        case '%': percent = true; break;
        case '@': text = true; break;
        default: break;
        }
    }
    if (currency)
        return Fmt::Currency;
    if (date && time)
        return Fmt::DateTime;
    if (date)
        return Fmt::Date;
    if (time)
        return Fmt::Time;
    if (percent)
        return Fmt::Percent;
    if (text)
        return Fmt::Text;
    return Fmt::Number;
}

/* A date code of another locale handed on by a reference shows as the
 * en-US date of the same form, as LibreOffice shows the built-in date
 * formats of a locale in the document's: day, month and four- or two-digit
 * year in any order and with any separator become MM/DD/YYYY or MM/DD/YY.
 * Other codes stay as they are. */
std::string LocalDateCode(const std::string &code)
{
    if (code.compare(0, 3, "[$-") != 0)
        return code;
    size_t end = code.find(']');
    if (end == std::string::npos || code.compare(3, end - 3, "409") == 0)
        return code;
    std::string rest = code.substr(end + 1);
    for (const char *form : {"DD.MM.YYYY", "DD/MM/YYYY", "DD-MM-YYYY", "D.M.YYYY", "D/M/YYYY"})
        if (rest == form)
            return "MM/DD/YYYY";
    for (const char *form : {"DD.MM.YY", "DD/MM/YY", "DD-MM-YY", "D.M.YY", "D/M/YY"})
        if (rest == form)
            return "MM/DD/YY";
    return code;
}

} // namespace

BYTE DecimalsOfCode(const char *code)
{
    if (code == nullptr)
        return 0;
    Fmt kind = KindOfCode(code);
    if (kind != Fmt::Number && kind != Fmt::Percent && kind != Fmt::Currency)
        return 0;
    int decimals = 0;
    bool after = false;
    for (const char *c = code; *c != '\0' && *c != ';'; c++) {
        if (*c == '"') {
            const char *end = std::strchr(c + 1, '"');
            if (end == nullptr)
                break;
            c = end;
        } else if (*c == '[') {
            const char *end = std::strchr(c + 1, ']');
            if (end == nullptr)
                break;
            c = end;
        } else if (*c == '\\' && c[1] != '\0') {
            c++;
        } else if (*c == '.') {
            after = true;
        } else if (after && (*c == '0' || *c == '#' || *c == '?')) {
            decimals++;
        } else if (after) {
            break;
        }
    }
    return static_cast<BYTE>(decimals > 127 ? 127 : decimals);
}

Value Engine::AsCellResult(Value v)
{
    /* a difference of times shows as elapsed hours, a format whose kind
     * is that of a time */
    if (v.fmt == Fmt::Duration && v.code < 0) {
        if (durationCode_ < 0)
            durationCode_ = Intern(DURATION_CODE);
        v.code = durationCode_;
        v.fmt = codeKinds_[static_cast<size_t>(v.code)];
    }
    return v;
}

int Engine::Intern(const char *code)
{
    auto it = codeIndex_.find(code);
    if (it != codeIndex_.end())
        return it->second;
    int index = static_cast<int>(codes_.size());
    codes_.emplace_back(code);
    codeKinds_.push_back(KindOfCode(codes_.back()));
    codeIndex_.emplace(codes_.back(), index);
    return index;
}

Value Engine::WithCellFormat(Value v, int sheet, size_t i)
{
    PageIndex &pi = index_[static_cast<size_t>(sheet)];
    int &code = pi.format[i];
    if (code == NO_CODE) {
        const char *own = pi.cells[i]->c_Format;
        code = own != nullptr && own[0] != '\0' && strcasecmp(own, "General") != 0 ? Intern(own)
               : own != nullptr && own[0] != '\0'                                   ? GENERAL_CODE
                                                                                     : -1;
    }
    /* a cell set to the standard format gives a plain number, whatever
     * format its formula's result implies */
    if (code == GENERAL_CODE && v.kind != Value::Kind::Error && v.kind != Value::Kind::Text) {
        v.fmt = Fmt::None;
        v.code = -1;
        return v;
    }
    if (code < 0 || v.kind == Value::Kind::Error)
        return v;
    v.fmt = codeKinds_[static_cast<size_t>(code)];
    v.code = code;
    return v;
}

Value Engine::AggregateFormat(Value result, const Value &first)
{
    if (result.IsError())
        return result;
    if (first.fmt == Fmt::Currency || IsDateKind(first.fmt)) {
        result.fmt = first.fmt;
        result.code = first.code;
    } else if (first.fmt == Fmt::Percent) {
        result = result.As(Fmt::Percent);
    }
    return result;
}

void Engine::CombineFormats(BinOp op, const Value &a, bool aIsRef, const Value &b, bool bIsRef, Value &out)
{
    out.fmt = Fmt::None;
    out.code = -1;
    /* the currency of an amount: its cell's format, or the standard one for
     * an amount an operation computed */
    auto amount = [&](bool first) {
        out.fmt = Fmt::Currency;
        out.code = first ? (aIsRef ? a.code : -1) : (bIsRef ? b.code : -1);
    };
    switch (op) {
    case BinOp::Mul:
        /* an amount times anything is an amount (the first one's) */
        if (a.fmt == Fmt::Currency || b.fmt == Fmt::Currency)
            amount(a.fmt == Fmt::Currency);
        return;
    case BinOp::Div:
        /* an amount divided by a number; an amount by an amount is none */
        if (a.fmt == Fmt::Currency && b.fmt != Fmt::Currency)
            amount(true);
        return;
    case BinOp::Add:
    case BinOp::Sub:
        break;
    default:
        return;
    }
    if (a.fmt == Fmt::Currency || b.fmt == Fmt::Currency) {
        amount(a.fmt == Fmt::Currency);
        return;
    }
    Fmt t1 = IsDateKind(a.fmt) ? a.fmt : Fmt::None;
    Fmt t2 = IsDateKind(b.fmt) ? b.fmt : Fmt::None;
    Fmt r = Fmt::None;
    if (t1 == Fmt::None)
        r = t2;   /* days plus a date: a date */
    else if (t2 == Fmt::None)
        r = t1;
    else if (t1 == t2)
        /* two dates: days between them; two times: a duration */
        r = t1 == Fmt::Date ? Fmt::None : Fmt::Duration;
    else if ((t1 == Fmt::Date || t2 == Fmt::Date || t1 == Fmt::DateTime || t2 == Fmt::DateTime) &&
             (t1 == Fmt::Time || t2 == Fmt::Time))
        r = Fmt::DateTime;   /* a date and a time of day */
    if (r == Fmt::None && (a.fmt == Fmt::Percent || b.fmt == Fmt::Percent))
        r = Fmt::Percent;
    out.fmt = r;
}

std::string Engine::InferredCode(const Value &v) const
{
    if (v.kind == Value::Kind::Boolean)
        return BOOLEAN_CODE;
    if (v.code >= 0) {
        const std::string &code = codes_[static_cast<size_t>(v.code)];
        return v.fmt == Fmt::Date || v.fmt == Fmt::DateTime ? LocalDateCode(code) : code;
    }
    switch (v.fmt) {
    case Fmt::Date: return DATE_CODE;
    case Fmt::Time: return TIME_CODE;
    case Fmt::DateTime: return DATETIME_CODE;
    case Fmt::Duration: return DURATION_CODE;
    case Fmt::Percent: return PERCENT_CODE;
    case Fmt::Currency: return CURRENCY_CODE;
    case Fmt::Boolean: return BOOLEAN_CODE;
    default: return "";
    }
}

UBYTE CachedResultKind(const Cell *c)
{
    const char *text = c->c_Text != nullptr ? c->c_Text : "";
    /* no result yet: the cell shows its formula */
    if (c->c_Original == nullptr || std::strcmp(text, c->c_Original) == 0)
        return CELL_NUMBER_RESULT;
    static constexpr const char *errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
    for (const char *e : errors)
        if (std::strcmp(text, e) == 0)
            return CELL_ERROR_RESULT;
    if (std::strncmp(text, "Err:", 4) == 0 && text[4] != '\0' &&
        std::strspn(text + 4, "0123456789") == std::strlen(text + 4))
        return CELL_ERROR_RESULT;
    /* a number: the import gives its value, or a format that shows one
     * (not the standard format set explicitly, which shows a text too) */
    if (c->c_Value != 0 || (c->c_Format != nullptr && c->c_Format[0] != '\0' && std::strcmp(c->c_Format, "@") != 0 &&
                            strcasecmp(c->c_Format, "General") != 0))
        return CELL_NUMBER_RESULT;
    if (std::strcmp(text, "TRUE") == 0 || std::strcmp(text, "FALSE") == 0)
        return CELL_NUMBER_RESULT;
    double d = 0;
    if (TextToNumber(text, d) && d == 0)
        return CELL_NUMBER_RESULT;   /* a zero as the file shows it */
    return CELL_TEXT_RESULT;
}

std::string ShownResult(const Value &v, const char *code, long nullDate, int standardDecimals)
{
    if (code != nullptr && code[0] != '\0')
        return FormatValue(v.number, code, nullDate, standardDecimals);
    if (v.kind == Value::Kind::Boolean)
        return v.number != 0 ? "TRUE" : "FALSE";
    return standardDecimals >= 0 ? FormatValue(v.number, nullptr, nullDate, standardDecimals) : FormatNumber(v.number);
}

} // namespace host::formula
