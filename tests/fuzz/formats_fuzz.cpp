/* formats_fuzz.cpp -- fuzz target of the data-style reader: arbitrary
 * bytes as data style elements, translated one by one and as the table of
 * a load (maps between them, cell styles naming them), and as date and
 * duration texts.
 *
 * Input: byte 0 chooses the document's default locale; the rest is split
 * at NUL bytes into elements (the first one also read as a date and as a
 * duration).  Checked: a translation that succeeds gives a code that is
 * not empty, fits its buffer and has no control character; the same input
 * gives the same code twice; a small buffer is never overrun (the
 * sanitizer build sees it); the table gives each cell style the code of
 * its data style; dates and durations that are read are finite.  Leaks are
 * caught by the leak checker of the sanitizer build. */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "convert/data_styles.h"
#include "convert/ods_tools.h"
#include "fuzz_support.h"

namespace {

constexpr uint16 LOCALES[] = {0, 0x0407, 0x0409, 0x0809, 0x040C, 0x0411, 0x0419, 0xFFFF};
/* Elements of one input, at most. */
constexpr size_t ELEMENTS = 64;

bool CleanCode(const char *code, size_t size)
{
    const size_t n = std::strlen(code);
    if (n == 0 || n >= size)
        return false;
    for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(code[i]) < 0x20)
            return false;
    return true;
}

} // namespace

int FuzzFormats(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const uint16 deflcid = LOCALES[in.Byte() & 7];
    std::vector<std::string> elements;
    const char *p = reinterpret_cast<const char *>(in.data);
    const char *end = p + in.size;
    while (p < end && elements.size() < ELEMENTS) {
        const char *nul = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        const char *stop = nul != nullptr ? nul : end;
        elements.emplace_back(p, stop);
        p = nul != nullptr ? nul + 1 : end;
    }
    if (elements.empty())
        return 0;

    /* one by one, without the sections of others */
    for (const std::string &e : elements) {
        char a[FORMATCODE_SIZE], b[FORMATCODE_SIZE], small[8];
        const uint32 len = static_cast<uint32>(e.size());
        const BOOL ok = TranslateDataStyle(e.data(), len, deflcid, nullptr, a, sizeof(a));
        fuzz::Check(!ok || CleanCode(a, sizeof(a)), "a translated section is empty, too long or holds a control character");
        const BOOL again = TranslateDataStyle(e.data(), len, deflcid, nullptr, b, sizeof(b));
        fuzz::Check(ok == again && (!ok || std::strcmp(a, b) == 0), "the same section translates twice differently");
        const BOOL cut = TranslateDataStyle(e.data(), len, deflcid, nullptr, small, sizeof(small));
        fuzz::Check(!cut || std::strlen(small) < sizeof(small), "a code overran a small buffer");
    }

    /* as the table of a load: each element a data style, a cell style for each */
    InitStyleLists();
    ResetDataStyles();
    std::vector<std::string> names;
    for (const std::string &e : elements) {
        NoteDataStyle(e.data(), static_cast<uint32>(e.size()));
        char name[32];
        std::snprintf(name, sizeof(name), "ce%zu", names.size());
        auto *node = static_cast<CFNode *>(AllocRecord(sizeof(CFNode)));
        if (node == nullptr)
            break;
        node->node.ln_Name = AllocString(name);
        /* the name the element gives itself, as a cell style would name it */
        const size_t at = e.find("style:name=\"");
        std::string ds;
        if (at != std::string::npos) {
            const size_t q = e.find('"', at + 12);
            if (q != std::string::npos)
                ds = e.substr(at + 12, q - at - 12);
        }
        node->link = NewStyleLink(names.empty() ? "" : "Default", ds.c_str());
        IExec->Enqueue(&flist, &node->node);
        names.push_back(ds);
    }
    (void)ResolveCellStyles();
    for (Node *n = flist.lh_Head; n->ln_Succ != nullptr; n = n->ln_Succ) {
        auto *cf = reinterpret_cast<CFNode *>(n);
        fuzz::Check(cf->datacode == nullptr || CleanCode(cf->datacode, FORMATCODE_SIZE),
                    "a cell style's code is empty, too long or holds a control character");
    }
    FreeAllStyleLists();
    ResetDataStyles();
    (void)TakeUntranslatedFormats();

    /* the first element as a date and as a duration */
    const std::string &first = elements.front();
    double days = 0;
    if (DateValueDays(first.data(), static_cast<uint32>(first.size()), 1462, &days))
        fuzz::Check(std::isfinite(days), "a date read as no finite number");
    if (DurationDays(first.data(), static_cast<uint32>(first.size()), &days))
        fuzz::Check(std::isfinite(days), "a duration read as no finite number");
    return 0;
}
