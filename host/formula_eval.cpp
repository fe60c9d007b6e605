/* formula_eval.cpp -- the reference host's formula engine: the computation
 * of all formula cells of a document in dependency order and the
 * evaluation of operators and references with LibreOffice Calc's semantics
 * (the parser is in formula_parser.cpp, the functions in
 * formula_functions.cpp).
 *
 * It owns nothing beyond one ComputeFormulas call: an index of the cells of
 * every page (sorted like pg_Table, by row then column), one slot per
 * formula cell holding its parsed formula and its result, and the work
 * stack of the computation.  Cells are read through the index; only the
 * c_Text and c_Value of formula cells are written.
 *
 * Each formula cell is computed once (memoised recursion); a cell met again
 * while it is being computed closes a cycle and gives "Err:522".  So that
 * long chains of references cannot exhaust the stack, the recursion stops
 * at a fixed depth and puts the cell it could not enter on a work stack;
 * that cell is computed first and the interrupted one is tried again.
 * Every cell on the work stack waits for the one above it, so reaching one
 * of them again from the top closes a cycle too.
 * Errors follow LibreOffice's codes and texts (#DIV/0!, #VALUE!, #NAME?,
 * #REF!, #NUM!, Err:5xx).  Text is in the host's 8-bit character set;
 * letter case and accents are handled for ISO-8859-1.
 */
#include "formula_eval.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "formula_engine.h"
#include "number_format.h"

namespace host {

namespace formula {

Engine::Engine(Document &doc)
{
    pages_ = doc.pages();
    nullDate_ = NullDateOf(doc.mappe()->mp_Prefs);
    standardDecimals_ = static_cast<int>(StandardDecimalsOf(doc.mappe()->mp_Prefs));
    index_.resize(pages_.size());
    for (size_t s = 0; s < pages_.size(); s++) {
        Page *page = pages_[s];
        PageIndex &pi = index_[s];
        for (MinNode *n = page->pg_Table.mlh_Head; n->mln_Succ != nullptr; n = n->mln_Succ) {
            auto *c = reinterpret_cast<Cell *>(n);
            pi.keys.emplace_back(c->c_Row, c->c_Col);
            pi.cells.push_back(c);
            if (c->c_Type >= 4 && c->c_Type <= 6) {
                /* a format an earlier computation inferred is inferred anew */
                if ((c->c_Flags & CELL_INFERRED_FORMAT) != 0) {
                    FreeString(c->c_Format);
                    c->c_Format = nullptr;
                    c->c_Komma = 0;
                    c->c_Flags = static_cast<UWORD>(c->c_Flags & ~CELL_INFERRED_FORMAT);
                }
                pi.slot.push_back(static_cast<int>(slots_.size()));
                Slot slot;
                slot.cell = c;
                slot.place = {static_cast<int>(s), c->c_Col, c->c_Row};
                slots_.push_back(std::move(slot));
            } else {
                pi.slot.push_back(-1);
            }
        }
        pi.format.assign(pi.cells.size(), NO_CODE);
        const char *name = page->pg_Node.ln_Name != nullptr ? page->pg_Node.ln_Name : "";
        sheetNames_.emplace(name, static_cast<int>(s));
    }
    /* the names, keyed once by scope and upper-case name (the first of a
     * name and scope counts) */
    std::vector<Name *> names = Names(doc.mappe());
    if (names.empty())
        return;
    std::unordered_map<const Page *, int> pageIndex;
    for (size_t s = 0; s < pages_.size(); s++)
        pageIndex.emplace(pages_[s], static_cast<int>(s));
    names_.reserve(names.size());
    nameIndex_.reserve(names.size());
    for (const Name *nm : names) {
        if (nm->nm_Node.ln_Name == nullptr || nm->nm_Node.ln_Name[0] == '\0')
            continue;
        NameEntry e;
        e.name = nm;
        auto page = pageIndex.find(nm->nm_Page);
        e.sheet = page != pageIndex.end() ? page->second : -1;
        e.baseCol = nm->nm_TablePos[0] > 0 ? nm->nm_TablePos[0] : 1;
        e.baseRow = nm->nm_TablePos[1] > 0 ? nm->nm_TablePos[1] : 1;
        std::string key = std::to_string(nm->nm_PageNumber) + ':';
        for (const char *c = nm->nm_Node.ln_Name; *c != '\0'; c++)
            key += static_cast<char>(Upper(static_cast<unsigned char>(*c)));
        if (nameIndex_.emplace(std::move(key), static_cast<int>(names_.size())).second)
            names_.push_back(std::move(e));
    }
}

Engine::NameEntry *Engine::FindName(const std::string &upper, const Place &here)
{
    if (names_.empty())
        return nullptr;
    std::string key;
    for (char c : upper)
        key += static_cast<char>(Upper(static_cast<unsigned char>(c)));
    /* a name of the formula's own page first, then one of the document */
    auto it = nameIndex_.find(std::to_string(here.sheet + 1) + ':' + key);
    if (it == nameIndex_.end())
        it = nameIndex_.find("0:" + key);
    return it != nameIndex_.end() ? &names_[static_cast<size_t>(it->second)] : nullptr;
}

bool Engine::NameProgram(NameEntry &e, const Place &here)
{
    if (e.program == nullptr) {
        e.program = std::make_unique<Program>();
        SheetLookup lookup = [this](const std::string &name) { return FindSheet(name); };
        Parse(e.name->nm_Content != nullptr ? e.name->nm_Content : "", e.sheet >= 0 ? e.sheet : here.sheet, lookup,
              *e.program);
    }
    return e.program->error == Err::None && e.program->root >= 0;
}

/* Relative parts move by the shift and wrap around the sheet's edges, as
 * LibreOffice moves the relative references of a name. */
Ref Engine::Shifted(const Ref &r) const
{
    if (shiftCol_ == 0 && shiftRow_ == 0)
        return r;
    auto wrap = [](long v, long max) { return ((v - 1) % max + max) % max + 1; };
    Ref o = r;
    if (!r.absCol1)
        o.col1 = wrap(r.col1 + shiftCol_, MAX_COLUMNS);
    if (!r.absCol2)
        o.col2 = wrap(r.col2 + shiftCol_, MAX_COLUMNS);
    if (!r.absRow1)
        o.row1 = wrap(r.row1 + shiftRow_, MAX_ROWS);
    if (!r.absRow2)
        o.row2 = wrap(r.row2 + shiftRow_, MAX_ROWS);
    if (o.col1 > o.col2)
        std::swap(o.col1, o.col2);
    if (o.row1 > o.row2)
        std::swap(o.row1, o.row2);
    return o;
}

/* Saves the shift of names and sets another for one evaluation. */
struct ShiftGuard {
    long &col, &row;
    long oldCol, oldRow;
    ShiftGuard(long &c, long &r, long newCol, long newRow) : col(c), row(r), oldCol(c), oldRow(r)
    {
        col = newCol;
        row = newRow;
    }
    ~ShiftGuard()
    {
        col = oldCol;
        row = oldRow;
    }
};

bool Engine::AsRef(const Program &p, int k, const Place &here, Ref &out, Err &err)
{
    const Node &n = p.nodes[static_cast<size_t>(k)];
    if (n.kind == NodeKind::CellRef || n.kind == NodeKind::RangeRef) {
        out = Shifted(n.ref);
        return true;
    }
    if (n.kind != NodeKind::Name)
        return false;
    NameEntry *e = FindName(n.text, here);
    if (e == nullptr || !NameProgram(*e, here))
        return false;
    if (e->busy || depth_ > MAX_EVAL_DEPTH) {
        err = e->busy ? Err::Circular : Err::FormulaOverflow;
        return false;
    }
    DepthGuard guard(depth_);
    e->busy = true;
    ShiftGuard shift(shiftCol_, shiftRow_, here.col - e->baseCol, here.row - e->baseRow);
    bool isRef = AsRef(*e->program, e->program->root, here, out, err);
    e->busy = false;
    return isRef;
}

/* A name where one value is wanted: its content evaluated at the formula's
 * cell. */
Value Engine::EvalName(const Node &n, const Place &here)
{
    NameEntry *e = FindName(n.text, here);
    if (e == nullptr)
        return Value::Fail(Err::NoName);
    if (!NameProgram(*e, here))
        return Value::Fail(e->program->error != Err::None ? e->program->error : Err::NoName);
    if (e->busy)
        return Value::Fail(Err::Circular);
    if (depth_ > MAX_EVAL_DEPTH)
        return Value::Fail(Err::FormulaOverflow);   /* names nested beyond what the stack holds */
    e->busy = true;
    Value v;
    {
        ShiftGuard shift(shiftCol_, shiftRow_, here.col - e->baseCol, here.row - e->baseRow);
        v = Eval(*e->program, e->program->root, here);
    }
    e->busy = false;
    return v;
}

/* Sheet names match exactly, else without regard to case; a name in
 * apostrophes ('My Sheet', with '' for an apostrophe) stands for the name
 * inside them. */
int Engine::FindSheet(const std::string &name) const
{
    auto it = sheetNames_.find(name);
    if (it != sheetNames_.end())
        return it->second;
    auto same = [](const std::string &a, const std::string &b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); i++)
            if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (size_t s = 0; s < pages_.size(); s++)
        if (same(pages_[s]->pg_Node.ln_Name != nullptr ? pages_[s]->pg_Node.ln_Name : "", name))
            return static_cast<int>(s);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
        std::string inner;
        for (size_t i = 1; i + 1 < name.size(); i++) {
            inner += name[i];
            if (name[i] == '\'' && name[i + 1] == '\'')
                i++;
        }
        return FindSheet(inner);
    }
    return -1;
}

size_t Engine::LowerBound(const PageIndex &pi, long row, long col) const
{
    auto it = std::lower_bound(pi.keys.begin(), pi.keys.end(), std::make_pair(row, col));
    return static_cast<size_t>(it - pi.keys.begin());
}

/* The value of the i-th cell of a sheet's index. */
Value Engine::ValueAt(int sheet, size_t i)
{
    const PageIndex &pi = index_[static_cast<size_t>(sheet)];
    int slot = pi.slot[i];
    const Cell *c = pi.cells[i];
    if (slot >= 0)
        return c->c_Format != nullptr ? WithCellFormat(Compute(slot), sheet, i) : AsCellResult(Compute(slot));
    switch (c->c_Type) {
    case 2:
        return c->c_Format != nullptr ? WithCellFormat(Value::Num(c->c_Value), sheet, i) : Value::Num(c->c_Value);
    case 3: {
        /* TRUE and FALSE typed as they stand (the import's form of a
         * boolean cell) are truth values; "#TRUE" (type 1) stays text */
        const char *t = c->c_Text != nullptr ? c->c_Text : "";
        if (strcasecmp(t, "TRUE") == 0 || strcasecmp(t, "FALSE") == 0)
            return Value::Bool(strcasecmp(t, "TRUE") == 0);
        return Value::Str(t);
    }
    case 1:
        return Value::Str(c->c_Text != nullptr ? c->c_Text : "");
    default:
        return Value();
    }
}

Value Engine::CellValue(int sheet, long col, long row)
{
    const PageIndex &pi = index_[static_cast<size_t>(sheet)];
    size_t i = LowerBound(pi, row, col);
    if (i >= pi.keys.size() || pi.keys[i] != std::make_pair(row, col))
        return Value();
    return ValueAt(sheet, i);
}

/* The result of a formula cell, computed on first use.  A cell met while
 * it is being computed closes a cycle.  Deep in the recursion the cell is
 * not entered but recorded in deferred_; everything computed from then on
 * is thrown away and done again once that cell has its value. */
/* TRUE when the cell shows something other than its formula: the result
 * the file cached for it. */
static bool HasOwnResult(const Cell *c)
{
    return c->c_Text != nullptr && c->c_Original != nullptr && std::strcmp(c->c_Text, c->c_Original) != 0;
}

Value Engine::Compute(int index)
{
    Slot &slot = slots_[static_cast<size_t>(index)];
    if (slot.state == Done)
        return slot.value;
    /* a cell on the work stack waits, through the stack, for the one being
     * computed: needing it again closes a cycle, as a busy cell does */
    if (slot.state == Busy || (slot.queued && index != top_))
        return Value::Fail(Err::Circular);
    if (deferred_ >= 0)
        return Value::Fail(Err::Circular);   /* discarded */
    if (depth_ > MAX_EVAL_DEPTH) {
        deferred_ = index;
        return Value::Fail(Err::Circular);   /* discarded */
    }
    if (slot.program == nullptr) {
        slot.program = std::make_unique<Program>();
        const char *src = slot.cell->c_Original != nullptr ? slot.cell->c_Original
                                                           : (slot.cell->c_Text != nullptr ? slot.cell->c_Text : "");
        SheetLookup lookup = [this](const std::string &name) { return FindSheet(name); };
        Parse(src, slot.place.sheet, lookup, *slot.program);
    }
    DepthGuard guard(depth_);
    ShiftGuard noShift(shiftCol_, shiftRow_, 0, 0);   /* the cell's own references do not move */
    slot.state = Busy;
    Value v;
    const Program &p = *slot.program;
    if (p.error != Err::None)
        /* a formula outside the host's syntax (an inline array, an operator
         * it does not have) that came with a result keeps that result: it
         * is what the program that wrote it computed; without one it shows
         * the syntax error */
        v = Value::Fail(HasOwnResult(slot.cell) ? Err::NotComputed : p.error);
    else
        v = Eval(p, p.root, slot.place);
    Slot &again = slots_[static_cast<size_t>(index)];
    if (deferred_ >= 0) {
        again.state = Fresh;
        return Value::Fail(Err::Circular);
    }
    if (v.kind == Value::Kind::Empty)
        v = Value::Num(0);   /* =A1 of an empty A1 shows 0 */
    again.state = Done;
    again.value = v;
    /* a computed cell is not entered again: its program's memory goes to
     * the next one */
    again.program.reset();
    return v;
}

void Engine::Run()
{
    std::vector<int> work;
    for (size_t start = 0; start < slots_.size(); start++) {
        if (slots_[start].state == Done)
            continue;
        work.push_back(static_cast<int>(start));
        slots_[start].queued = true;
        while (!work.empty()) {
            int top = work.back();
            if (slots_[static_cast<size_t>(top)].state == Done) {
                slots_[static_cast<size_t>(top)].queued = false;
                work.pop_back();
                continue;
            }
            deferred_ = -1;
            depth_ = 0;
            top_ = top;
            Compute(top);
            if (deferred_ < 0)
                continue;
            slots_[static_cast<size_t>(deferred_)].queued = true;
            work.push_back(deferred_);
            deferred_ = -1;
        }
    }
    for (Slot &slot : slots_) {
        Cell *c = slot.cell;
        const Value &v = slot.value;
        if (v.kind == Value::Kind::Error && v.error == Err::NotComputed) {
            /* what the host cannot compute keeps the text and value it has:
             * the result the file cached, where the import gave it one,
             * and the kind of that result (a text or an error kind the
             * cell was given with it stays) */
            if (c->c_Type != CELL_TEXT_RESULT && c->c_Type != CELL_ERROR_RESULT)
                c->c_Type = CachedResultKind(c);
            continue;
        }
        /* a cell without a format of its own shows its result in the
         * format the result takes */
        if ((c->c_Format == nullptr || c->c_Format[0] == '\0') && v.kind != Value::Kind::Error &&
            v.kind != Value::Kind::Text) {
            std::string code = InferredCode(v);
            if (!code.empty()) {
                FreeString(c->c_Format);
                c->c_Format = AllocString(code.c_str());
                if (c->c_Format != nullptr) {
                    c->c_Flags = static_cast<UWORD>(c->c_Flags | CELL_INFERRED_FORMAT);
                    c->c_Komma = DecimalsOfCode(c->c_Format);
                }
            }
        }
        switch (v.kind) {
        case Value::Kind::Number:
        case Value::Kind::Boolean:
            SetString(c->c_Text, ShownResult(v, c->c_Format, nullDate_, standardDecimals_).c_str());
            c->c_Value = v.number;
            c->c_Type = CELL_NUMBER_RESULT;
            break;
        case Value::Kind::Text:
            SetString(c->c_Text, v.text.c_str());
            c->c_Value = 0;
            c->c_Type = CELL_TEXT_RESULT;
            break;
        case Value::Kind::Error:
            SetString(c->c_Text, ErrorText(v.error).c_str());
            c->c_Value = 0;
            c->c_Type = CELL_ERROR_RESULT;
            break;
        case Value::Kind::Empty:
            SetString(c->c_Text, "0");
            c->c_Value = 0;
            c->c_Type = CELL_NUMBER_RESULT;
            break;
        }
    }
}

/* ---- conversions ---- */

Err Engine::ToNumber(const Value &v, double &out) const
{
    switch (v.kind) {
    case Value::Kind::Empty: out = 0; return Err::None;
    case Value::Kind::Number:
    case Value::Kind::Boolean: out = v.number; return Err::None;
    case Value::Kind::Text: return TextAsNumber(v.text, out) ? Err::None : Err::NoValue;
    case Value::Kind::Error: return v.error;
    }
    return Err::NoValue;
}

Err Engine::ToText(const Value &v, std::string &out)
{
    switch (v.kind) {
    case Value::Kind::Empty: out.clear(); return Err::None;
    case Value::Kind::Number:
    case Value::Kind::Boolean: out = NumberToText(v.number); return Err::None;
    case Value::Kind::Text: out = v.text; return Err::None;
    case Value::Kind::Error: return v.error;
    }
    return Err::NoValue;
}

Err Engine::ToBool(const Value &v, bool &out)
{
    switch (v.kind) {
    case Value::Kind::Empty: out = false; return Err::None;
    case Value::Kind::Number:
    case Value::Kind::Boolean: out = v.number != 0; return Err::None;
    case Value::Kind::Text: return Err::NoValue;
    case Value::Kind::Error: return v.error;
    }
    return Err::NoValue;
}

/* ---- evaluation ---- */

/* A reference where one value is wanted: the cell itself, or of a range
 * the cell in the formula's own row or column (implicit intersection). */
Value Engine::EvalRef(const Ref &r, const Place &here)
{
    if (r.sheet1 != r.sheet2)
        return Value::Fail(Err::NoValue);
    if (r.col1 == r.col2 && r.row1 == r.row2)
        return CellValue(r.sheet1, r.col1, r.row1);
    if (r.row1 == r.row2 && here.col >= r.col1 && here.col <= r.col2)
        return CellValue(r.sheet1, here.col, r.row1);
    if (r.col1 == r.col2 && here.row >= r.row1 && here.row <= r.row2)
        return CellValue(r.sheet1, r.col1, here.row);
    return Value::Fail(Err::NoValue);
}

/* A cell, a range or a name: an operand whose value comes with its cell's
 * format. */
static bool IsReference(const Program &p, int k)
{
    NodeKind kind = p.nodes[static_cast<size_t>(k)].kind;
    return kind == NodeKind::CellRef || kind == NodeKind::RangeRef || kind == NodeKind::Name;
}

Value Engine::Eval(const Program &p, int index, const Place &here)
{
    DepthGuard guard(depth_);
    const Node &n = p.nodes[static_cast<size_t>(index)];
    switch (n.kind) {
    case NodeKind::Number: return Value::Num(n.number);
    case NodeKind::Text: return Value::Str(n.text);
    case NodeKind::Boolean: return Value::Bool(n.number != 0);
    case NodeKind::Error: return Value::Fail(n.error);
    case NodeKind::Missing: return Value();
    case NodeKind::CellRef:
    case NodeKind::RangeRef: return EvalRef(Shifted(n.ref), here);
    case NodeKind::Name: return EvalName(n, here);
    case NodeKind::Identity: return Eval(p, n.kids[0], here);
    case NodeKind::Negate:
    case NodeKind::Percent: {
        double d = 0;
        Value a = Eval(p, n.kids[0], here);
        Err e = ToNumber(a, d);
        if (e != Err::None)
            return Value::Fail(e);
        /* a negated truth value still shows as one; a percentage of an
         * amount is an amount, of anything else a percentage */
        Value r = Value::Num(n.kind == NodeKind::Negate ? -d : d / 100);
        if (n.kind == NodeKind::Negate && (a.kind == Value::Kind::Boolean || a.fmt == Fmt::Boolean)) {
            r.fmt = Fmt::Boolean;
        } else if (n.kind == NodeKind::Percent) {
            r.fmt = a.fmt == Fmt::Currency ? Fmt::Currency : Fmt::Percent;
            r.code = a.fmt == Fmt::Currency && IsReference(p, n.kids[0]) ? a.code : -1;
        }
        return r;
    }
    case NodeKind::Binary: return EvalBinary(p, n, here);
    case NodeKind::Call: return EvalCall(p, n, here);
    }
    return Value::Fail(Err::NoValue);
}

Value Engine::EvalBinary(const Program &p, const Node &n, const Place &here)
{
    Value a = Eval(p, n.kids[0], here);
    Value b = Eval(p, n.kids[1], here);
    if (n.op == BinOp::Concat) {
        std::string x, y;
        Err e = ToText(a, x);
        if (e == Err::None)
            e = ToText(b, y);
        if (e != Err::None)
            return Value::Fail(e);
        if (x.size() + y.size() > MAX_TEXT)
            return Value::Fail(Err::StringOverflow);
        return Value::Str(x + y);
    }
    if (n.op >= BinOp::Eq) {
        if (a.IsError())
            return a;
        if (b.IsError())
            return b;
        int c = CompareValues(a, b);
        switch (n.op) {
        case BinOp::Eq: return Value::Bool(c == 0);
        case BinOp::Ne: return Value::Bool(c != 0);
        case BinOp::Lt: return Value::Bool(c < 0);
        case BinOp::Gt: return Value::Bool(c > 0);
        case BinOp::Le: return Value::Bool(c <= 0);
        default: return Value::Bool(c >= 0);
        }
    }
    double x = 0, y = 0;
    Err e = ToNumber(a, x);
    if (e == Err::None)
        e = ToNumber(b, y);
    if (e != Err::None)
        return Value::Fail(e);
    Value r;
    switch (n.op) {
    case BinOp::Add: r = Checked(ApproxAdd(x, y)); break;
    case BinOp::Sub: r = Checked(ApproxAdd(x, -y)); break;
    case BinOp::Mul: r = Checked(x * y); break;
    case BinOp::Div:
        if (y == 0)
            return Value::Fail(Err::DivisionByZero);
        r = Checked(x / y);
        break;
    default: break;
    }
    if (n.op != BinOp::Pow) {
        if (!r.IsError())
            CombineFormats(n.op, a, IsReference(p, n.kids[0]), b, IsReference(p, n.kids[1]), r);
        return r;
    }
    {   /* power: a plain number */
        if (x == 0 && y == 0)
            return Value::Num(1);
        if (x < 0 && std::floor(y) != y) {
            /* an odd root of a negative number is defined: (-8)^(1/3) = -2 */
            double inv = 1 / y;
            double odd = std::round(inv);
            if (std::fabs(inv - odd) < 1e-10 && std::fmod(std::fabs(odd), 2) == 1)
                return Checked(-std::pow(-x, y));
            return Value::Fail(Err::IllegalFPOperation);
        }
        return Checked(std::pow(x, y));
    }
}

} // namespace formula

using namespace formula;

bool IsVolatileFunction(const std::string &name)
{
    std::string upper;
    for (char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "RAN" || upper == "TDY" || upper == "NOW";
}

bool IsComputedFunction(const std::string &name)
{
    std::string upper;
    for (char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return FindFunction(upper) != nullptr;
}

void ComputeFormulas(Document &doc)
{
    /* most documents hold no formula: then there is nothing to index */
    if (!doc.formulas_)
        return;
    Engine engine(doc);
    engine.Run();
}

} // namespace host
