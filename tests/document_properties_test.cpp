/* document_properties_test.cpp -- the document's properties (meta.xml),
 * its default cell font (styles.xml) and the rows whose height is left to
 * the reader: what a load puts into the host's records, what a save
 * writes (valid ODF 1.2, listed in the manifest), what LibreOffice reads
 * of a saved file, and that a second load gives the same document. */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/host.h"
#include "platform/platform.h"
#include "tests/libreoffice.h"
#include "tests/test_support.h"

namespace {

// Elements and attributes are matched by these namespace names and not by their prefixes. A writer
// may choose other prefixes without breaking a test, while an element in the wrong namespace
// counts as missing.
constexpr const char *META_NS = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
constexpr const char *DC_NS = "http://purl.org/dc/elements/1.1/";
constexpr const char *STYLE_NS = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr const char *FO_NS = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";

// A null string reads as empty here, so a comparison through Str cannot tell a field that is null
// from one that holds an empty string. Where the difference matters, as for the file without
// meta.xml, the test compares the pointer with nullptr itself.
std::string Str(const char *s)
{
    return s != nullptr ? s : "";
}

/* The document as odshost shows it; the column widths and row heights
 * left out when only the flags are compared (a load keeps a length to
 * hundredths of a millimetre, a save writes thousandths). */
std::string JsonOf(const host::Document &doc, bool lengths = true)
{
    std::ostringstream out;
    host::PrintDocument(doc, "json", 0, out);
    if (lengths)
        return out.str();
    // This branch parses the text and prints it again with an indent of one, so its result need
    // not match PrintDocument's own text byte for byte. Compare two results only when both were
    // made with the same value of lengths.
    nlohmann::json j = nlohmann::json::parse(out.str());
    for (auto &page : j["pages"]) {
        page.erase("widths");
        page.erase("heights");
    }
    return j.dump(1);
}

/* The elements of an XML text, read with libxml2, as namespace + local
 * name -> the texts of every such element in document order. */
using Elements = std::map<std::string, std::vector<std::string>>;

// The loop walks the siblings and the recursion the children, and an element is stored before its
// children, which gives document order. An element's text includes that of its descendants: a meta
// element around a title T stores T under both keys. Without a namespace the key begins with a
// blank.
void Collect(xmlNode *node, Elements &out)
{
    for (xmlNode *n = node; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        std::string key = std::string(n->ns != nullptr ? reinterpret_cast<const char *>(n->ns->href) : "") +
                          " " + reinterpret_cast<const char *>(n->name);
        xmlChar *text = xmlNodeGetContent(n);
        out[key].push_back(text != nullptr ? reinterpret_cast<const char *>(text) : "");
        xmlFree(text);
        Collect(n->children, out);
    }
}

// Text that does not parse is recorded as a failure and gives an empty map, so the caller goes on
// without touching a null document. EXPECT is used because the ASSERT macros return without a
// value and fit only functions that return void.
Elements ReadElements(const std::string &xml)
{
    Elements out;
    xmlDoc *doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "x.xml", nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << "not well-formed XML";
    if (doc == nullptr)
        return out;
    Collect(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
    return out;
}

// An element that does not occur gives an empty list, one that occurs without text a list with one
// empty string. Comparing with an empty list therefore proves that the element was not written.
std::vector<std::string> Texts(const Elements &e, const char *ns, const char *name)
{
    auto it = e.find(std::string(ns) + " " + name);
    return it != e.end() ? it->second : std::vector<std::string>{};
}

/* The attribute ns:name of every element ns:element of the XML text. */
void AttributesOf(xmlNode *node, const char *ens, const char *element, const char *ans, const char *attr,
                  std::vector<std::string> &out)
{
    for (xmlNode *n = node; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
            std::strcmp(reinterpret_cast<const char *>(n->ns->href), ens) == 0 &&
            std::strcmp(reinterpret_cast<const char *>(n->name), element) == 0) {
            xmlChar *v = xmlGetNsProp(n, reinterpret_cast<const xmlChar *>(attr), reinterpret_cast<const xmlChar *>(ans));
            // An element that lacks the attribute still adds an empty string. The length of the
            // list is thus the number of matching elements, and an empty list means that there is
            // no such element.
            out.push_back(v != nullptr ? reinterpret_cast<const char *>(v) : "");
            xmlFree(v);
        }
        AttributesOf(n->children, ens, element, ans, attr, out);
    }
}

std::vector<std::string> Attributes(const std::string &xml, const char *ens, const char *element, const char *ans,
                                    const char *attr)
{
    std::vector<std::string> out;
    // XML_PARSE_HUGE lifts libxml2's built-in size limits, as a whole content.xml comes through
    // here. XML_PARSE_NONET keeps the parser from fetching anything over the network.
    xmlDoc *doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "x.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    EXPECT_NE(doc, nullptr);
    if (doc == nullptr)
        return out;
    AttributesOf(xmlDocGetRootElement(doc), ens, element, ans, attr, out);
    xmlFreeDoc(doc);
    return out;
}

bool JingAvailable()
{
    return ts::Shell("command -v jing >/dev/null 2>&1").status == 0;
}

/* jing's verdict on the members of a saved archive against the ODF 1.2
 * schema: "" when they are valid, its messages otherwise. */
std::string Validate(const std::string &archive, const std::vector<std::string> &members)
{
    // The directory is named after a hash of the archive's path, so validating another archive
    // does not normally share its files, while the same path leads to the same name again.
    const std::string dir = ts::FreshDir("jing-" + std::to_string(std::hash<std::string>{}(archive)));
    std::string files;
    for (const std::string &m : members) {
        ts::WriteFile(dir + "/" + m, ts::ZipMember(archive, m));
        files += " " + ts::ShellQuote(dir + "/" + m);
    }
    const std::string schema = ts::SourcePath("../shared/odf/OpenDocument-v1.2-os-schema.rng");
    // The option -i turns off jing's ID and IDREF checks. The exit status is added to the messages
    // so that a run that fails silently, for instance because jing could not start, still returns
    // a text that is not empty.
    ts::ShellRun run = ts::Shell("jing -i " + ts::ShellQuote(schema) + files + " 2>/dev/null");
    return run.status == 0 ? "" : run.output + " (status " + std::to_string(run.status) + ")";
}

// SetUp binds the module to io_, and the tests then drive it through SaveFile and LoadFile.
// googletest makes a new fixture object for each test, so io_ starts zeroed each time.
class DocumentProperties : public ::testing::Test {
protected:
    void SetUp() override { ts::BindModule(io_); }

    /* Saves doc to a new archive in T: and loads it into again. */
    std::string SaveAndLoad(host::Document &doc, host::Document &again, const std::string &name)
    {
        // The path is returned so that a test can look at the saved XML as well as at the records
        // of the second load. Failures are only recorded here: the caller goes on even if a step
        // did not return 0.
        const std::string out = ts::TempPath(name);
        EXPECT_EQ(host::SaveFile(io_, out, doc), 0);
        EXPECT_EQ(host::LoadFile(io_, out, again), 0);
        return out;
    }
    IOType io_{};
};

/* ---- the fixture from LibreOffice ------------------------------------------ */

TEST_F(DocumentProperties, LoadPutsPropertiesFontAndOptimalRowsIntoTheRecords)
{
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/properties.ods"), doc), 0);
    const Mappe *mp = doc.mappe();
    EXPECT_EQ(Str(mp->mp_Title), "Quarterly Report & Plan");
    // The record holds the u umlaut as the single byte FC of the host's character set. The save
    // test below expects the same letter in meta.xml as the two UTF-8 bytes C3 BC, so both
    // directions convert.
    EXPECT_EQ(Str(mp->mp_Note), "First line of the comments\nsecond line, with \xfcmlauts");
    /* subject on the first line, then every keyword */
    EXPECT_EQ(Str(mp->mp_CatchWords), "Finance\nbudget, 2024, Q3");
    /* the author, then the last editor, who is another */
    EXPECT_EQ(Str(mp->mp_Author), "Ann Author\nBob Editor");

    ASSERT_EQ(doc.pages().size(), 1u);
    Page *page = doc.pages()[0];
    ASSERT_NE(page->pg_Family, nullptr);
    EXPECT_EQ(Str(page->pg_Family->ln_Name), "DejaVu Serif");
    // The point height has 16 fraction bits: 12 points are 12 * 65536 = 786432.
    EXPECT_EQ(page->pg_PointHeight, 12u << 16);
    /* rows 1, 2 and 5 are LibreOffice's optimal rows, 3 and 4 fixed (4 at
     * a height an optimal row of one line has) */
    ASSERT_GE(page->pg_Rows, 5);
    const bool optimal[5] = {true, true, false, false, true};
    for (int r = 0; r < 5; r++)
        EXPECT_EQ(HasOptimalHeight(page->pg_tfHeight[r]), optimal[r]) << "row " << r + 1;
}

TEST_F(DocumentProperties, GnumericFileGivesTheSamePropertiesAndItsOwnFont)
{
    /* the same document saved by Gnumeric: its elements in another order,
     * its default font "Sans" 10 pt, no report */
    (void)host::TakeReports();
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/properties_gnumeric.ods"), doc), 0);
    // TakeReports is not tied to a document, so the call before the load drains what earlier tests
    // may have left. Without it, a message from another load in the same process could end up in
    // this comparison.
    EXPECT_EQ(host::TakeReports(), std::vector<std::string>{});
    const Mappe *mp = doc.mappe();
    EXPECT_EQ(Str(mp->mp_Title), "Quarterly Report & Plan");
    EXPECT_EQ(Str(mp->mp_CatchWords), "Finance\nbudget, 2024, Q3");
    EXPECT_EQ(Str(mp->mp_Author), "Ann Author\nBob Editor");
    ASSERT_FALSE(doc.pages().empty());
    Page *page = doc.pages()[0];
    ASSERT_NE(page->pg_Family, nullptr);
    EXPECT_EQ(Str(page->pg_Family->ln_Name), "Sans");
    EXPECT_EQ(page->pg_PointHeight, 10u << 16);
}

TEST_F(DocumentProperties, SaveWritesValidMetaAndStylesListedInTheManifest)
{
    host::Document doc, again;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/properties.ods"), doc), 0);
    const auto before = std::chrono::system_clock::now();
    const std::string out = SaveAndLoad(doc, again, "props-saved.ods");

    const std::string manifest = ts::ZipMember(out, "META-INF/manifest.xml");
    // Attributes returns document order, so this pins the order of the entries as well as their
    // number. The archive itself stands first as "/", and the manifest does not list itself.
    std::vector<std::string> listed = Attributes(manifest, "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
                                                 "file-entry", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
                                                 "full-path");
    EXPECT_EQ(listed, (std::vector<std::string>{"/", "content.xml", "styles.xml", "meta.xml"}));

    const Elements meta = ReadElements(ts::ZipMember(out, "meta.xml"));
    EXPECT_EQ(Texts(meta, META_NS, "generator"), std::vector<std::string>{"ods.iotype/0.36"});
    EXPECT_EQ(Texts(meta, DC_NS, "title"), std::vector<std::string>{"Quarterly Report & Plan"});
    EXPECT_EQ(Texts(meta, DC_NS, "description"),
              std::vector<std::string>{"First line of the comments\nsecond line, with \xc3\xbcmlauts"});
    EXPECT_EQ(Texts(meta, DC_NS, "subject"), std::vector<std::string>{"Finance"});
    EXPECT_EQ(Texts(meta, META_NS, "keyword"), (std::vector<std::string>{"budget", "2024", "Q3"}));
    EXPECT_EQ(Texts(meta, META_NS, "initial-creator"), std::vector<std::string>{"Ann Author"});
    EXPECT_EQ(Texts(meta, DC_NS, "creator"), std::vector<std::string>{"Bob Editor"});
    /* the date is the time of the save, to the second */
    const std::vector<std::string> date = Texts(meta, DC_NS, "date");
    ASSERT_EQ(date.size(), 1u);
    // strptime sets only the fields its format names, so the rest must start at zero. timegm then
    // reads the fields as UTC, which means that the save has to write UTC: local time would miss
    // the window below in a zone that is hours away.
    std::tm tm{};
    ASSERT_NE(strptime(date[0].c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr) << date[0];
    const auto saved = std::chrono::system_clock::from_time_t(timegm(&tm));
    // The written date has no fraction, so it may lie just before the clock reading. With a start
    // at 12:00:00.7 and a date of 12:00:00 the difference is 0.7 s, which is cut to 0. The next
    // check allows a slow save up to a minute.
    EXPECT_LE(std::chrono::duration_cast<std::chrono::seconds>(before - saved).count(), 1) << date[0];
    EXPECT_LE(std::chrono::duration_cast<std::chrono::seconds>(saved - before).count(), 60) << date[0];

    const std::string styles = ts::ZipMember(out, "styles.xml");
    EXPECT_EQ(Attributes(styles, STYLE_NS, "text-properties", STYLE_NS, "font-name"),
              std::vector<std::string>{"DejaVu Serif"});
    EXPECT_EQ(Attributes(styles, STYLE_NS, "text-properties", FO_NS, "font-size"), std::vector<std::string>{"12pt"});
    // The family name stands in single quotes inside the attribute value, unlike the font-name
    // checked above, which carries the bare name.
    EXPECT_EQ(Attributes(styles, STYLE_NS, "font-face", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
                         "font-family"),
              std::vector<std::string>{"'DejaVu Serif'"});
    /* the columns name the style "Default": it stands in styles.xml */
    EXPECT_EQ(Attributes(styles, STYLE_NS, "style", STYLE_NS, "name"), std::vector<std::string>{"Default"});

    /* the second load holds what the first did */
    EXPECT_EQ(JsonOf(again, false), JsonOf(doc, false));
    // The skip comes after the other checks, so those still count on a machine without jing. Here
    // it ends the test, which has only the validation left to do.
    if (!JingAvailable())
        GTEST_SKIP() << "jing is not installed (scripts/deps.sh test)";
    EXPECT_EQ(Validate(out, {"meta.xml", "styles.xml", "content.xml"}), "");
}

/* ---- properties the host holds, through a save and a load ------------------ */

struct PropertyCase {
    const char *what;
    // Null leaves the field as a new document has it, and an empty string sets it to empty. Both
    // are expected to write no element. These inputs are in the host's character set, while the
    // lists below hold what libxml2 returns, which is UTF-8.
    const char *title, *author, *note, *catchwords;
    /* what meta.xml holds then */
    std::vector<std::string> subject, keywords, initial, creator;
};

// The first line of the author is the initial creator and the second the last editor. A single
// name is written to both elements, and the load must fold two equal names into one again; it has
// to compare exactly, or "God" and "god" would lose the second. In the catchwords the part before
// a newline is the subject and the rest is split at ", ". "Sales" with a newline is thus a subject
// without keywords, not a keyword.
const PropertyCase propertyCases[] = {
    {"none", nullptr, nullptr, nullptr, nullptr, {}, {}, {}, {}},
    {"empty strings", "", "", "", "", {}, {}, {}, {}},
    {"one author", "T", "Ann", nullptr, nullptr, {}, {}, {"Ann"}, {"Ann"}},
    {"author and last editor", nullptr, "Ann\nBob", nullptr, nullptr, {}, {}, {"Ann"}, {"Bob"}},
    {"a last editor whose name differs only in case", nullptr, "God\ngod", nullptr, nullptr, {}, {}, {"God"}, {"god"}},
    {"keywords without subject", nullptr, nullptr, nullptr, "alpha, beta, gamma", {}, {"alpha", "beta", "gamma"}, {}, {}},
    {"subject and keywords", nullptr, nullptr, nullptr, "Sales\nnorth, south", {"Sales"}, {"north", "south"}, {}, {}},
    {"subject alone", nullptr, nullptr, nullptr, "Sales\n", {"Sales"}, {}, {}, {}},
    {"markup characters", "a<b & \"c\" 'd'>", "O'Neil & Sons", "x < y\n\ty > z", "<k>, &amp;",
     {}, {"<k>", "&amp;"}, {"O'Neil & Sons"}, {"O'Neil & Sons"}},
    {"host characters", "Gr\xfc\xdf" "e", "J\xf6rg", "caf\xe9", "\xe4, \xf6", {}, {"\xc3\xa4", "\xc3\xb6"},
     {"J\xc3\xb6rg"}, {"J\xc3\xb6rg"}},
};

TEST_F(DocumentProperties, PropertiesComeBackAsTheyWereAndMetaHoldsOnlyWhatIsThere)
{
    for (const PropertyCase &c : propertyCases) {
        SCOPED_TRACE(c.what);
        host::Document doc, again;
        Mappe *mp = doc.mappe();
        const std::pair<const char *, STRPTR *> fields[] = {
            {c.title, &mp->mp_Title}, {c.author, &mp->mp_Author}, {c.note, &mp->mp_Note}, {c.catchwords, &mp->mp_CatchWords}};
        for (const auto &[value, field] : fields)
            if (value != nullptr)
                host::SetString(*field, value);
        host::SetString(host::NewPage(mp)->pg_Node.ln_Name, "S");
        const std::string out = SaveAndLoad(doc, again, "props-case.ods");

        // libxml2 undoes the escaping while it reads. One keyword is itself the five characters of
        // an escaped ampersand, and it must be found as those five: a save that passed it on
        // unescaped would show a lone ampersand here.
        const Elements meta = ReadElements(ts::ZipMember(out, "meta.xml"));
        EXPECT_EQ(Texts(meta, DC_NS, "subject"), c.subject);
        EXPECT_EQ(Texts(meta, META_NS, "keyword"), c.keywords);
        EXPECT_EQ(Texts(meta, META_NS, "initial-creator"), c.initial);
        EXPECT_EQ(Texts(meta, DC_NS, "creator"), c.creator);
        /* generator and date always; nothing else that the document lacks */
        size_t elements = 0;
        for (const auto &[key, texts] : meta)
            elements += texts.size();
        /* office:document-meta, office:meta, the generator and the date */
        size_t expected = 4 + c.subject.size() + c.keywords.size() + c.initial.size() + c.creator.size();
        // Title and note add one element when they hold text and none when null or empty. The case
        // with markup characters gives 4 + 2 keywords + 1 initial creator + 1 creator + title +
        // note = 10, so a stray empty element would raise the count and fail the comparison.
        for (const char *s : {c.title, c.note})
            expected += s != nullptr && s[0] != '\0' ? 1 : 0;
        EXPECT_EQ(elements, expected);

        const Mappe *back = again.mappe();
        // Both sides go through Str, so a field that was set to an empty string may come back as
        // null.
        auto same = [](const char *want, STRPTR got) { return Str(want) == Str(got); };
        EXPECT_TRUE(same(c.title, back->mp_Title)) << Str(back->mp_Title);
        EXPECT_TRUE(same(c.author, back->mp_Author)) << Str(back->mp_Author);
        EXPECT_TRUE(same(c.note, back->mp_Note)) << Str(back->mp_Note);
        EXPECT_TRUE(same(c.catchwords, back->mp_CatchWords)) << Str(back->mp_CatchWords);
        // GTEST_SKIP would leave the whole test at the first case, so without jing the validation
        // is left out and the loop goes on.
        if (JingAvailable()) {
            EXPECT_EQ(Validate(out, {"meta.xml", "styles.xml"}), "");
        }
    }
}

TEST_F(DocumentProperties, FileWithoutMetaOrStylesLoadsWithoutProperties)
{
    /* packed by hand: content.xml and the manifest only */
    host::Document doc;
    const std::string path = ts::SourcePath("tests/fixtures/structure.ods");
    // The two members are looked up first to prove that the fixture really lacks them; ZipMember
    // gives an empty text then. Otherwise a changed fixture could make the test pass or fail for
    // another reason.
    ASSERT_EQ(ts::ZipMember(path, "meta.xml"), "");
    ASSERT_EQ(ts::ZipMember(path, "styles.xml"), "");
    ASSERT_EQ(host::LoadFile(io_, path, doc), 0);
    ASSERT_FALSE(doc.pages().empty());
    // The pointers are compared directly, since Str would also accept an empty string: a property
    // the file does not have must stay null.
    EXPECT_EQ(doc.mappe()->mp_Title, nullptr);
    EXPECT_EQ(doc.mappe()->mp_Author, nullptr);
    EXPECT_EQ(doc.mappe()->mp_CatchWords, nullptr);
    for (Page *page : doc.pages()) {
        EXPECT_EQ(page->pg_Family, nullptr);
        EXPECT_EQ(page->pg_PointHeight, 0u);
    }
    /* its save has a styles.xml without a font */
    const std::string out = ts::TempPath("nostyles-saved.ods");
    ASSERT_EQ(host::SaveFile(io_, out, doc), 0);
    // A text-properties element without a font name would still add an empty string, so a size of
    // 0 shows that the element is missing altogether. The default style for table cells is written
    // nevertheless.
    EXPECT_EQ(Attributes(ts::ZipMember(out, "styles.xml"), STYLE_NS, "text-properties", STYLE_NS, "font-name").size(), 0u);
    EXPECT_EQ(Attributes(ts::ZipMember(out, "styles.xml"), STYLE_NS, "default-style", STYLE_NS, "family"),
              std::vector<std::string>{"table-cell"});
}

/* ---- properties or fonts that are there but cannot be read ------------------- */

/* Which call of the load fails: the open of meta.xml, a read of it, the
 * open of styles.xml. */
enum class Unreadable { MetaOpen, MetaRead, StylesOpen };
// The DOS table holds plain function pointers without room for user data, so the replacement
// functions below share these three variables with the test: the failure to cause, whether the
// last replaced call was made to fail, and the handle of meta.xml.
Unreadable failing = Unreadable::MetaOpen;
bool injected = false;           /* the last dos call was the failed one */
BPTR metaHandle = 0;

// The flag is cleared at the start of each replaced call, so that an IoErr after a call that was
// passed on reports the real error. Names other than that of meta.xml in the unpacked tree go
// straight to the real Open.
BPTR FailingOpen(CONST_STRPTR name, LONG mode)
{
    injected = false;
    const bool meta = std::strcmp(name, "T:ODS/meta.xml") == 0;
    if (meta && failing == Unreadable::MetaOpen) {
        injected = true;
        return 0;
    }
    BPTR fh = platform::DOS()->Open(name, mode);
    // Read gets a handle and no name, so the handle is kept here for FailingRead to recognise. It
    // may be 0 when the real open failed, which is why FailingRead tests for that first.
    if (meta)
        metaHandle = fh;
    return fh;
}

// A result of -1 is an error of Read in AmigaDOS. Zero would mean the end of the file, and the
// load would see an empty meta.xml instead of one it cannot read.
LONG FailingRead(BPTR fh, APTR buf, LONG len)
{
    injected = false;
    if (fh != 0 && fh == metaHandle && failing == Unreadable::MetaRead) {
        injected = true;
        return -1;
    }
    return platform::DOS()->Read(fh, buf, len);
}

BPTR FailingFOpen(CONST_STRPTR name, LONG mode, LONG bufsize)
{
    injected = false;
    if (std::strcmp(name, "T:ODS/styles.xml") == 0 && failing == Unreadable::StylesOpen) {
        injected = true;
        return 0;
    }
    return platform::DOS()->FOpen(name, mode, bufsize);
}

// "Not found" would be the wrong error to give, as an archive may lack meta.xml or styles.xml and
// still load. The flag stays set until the next Open, Read or FOpen, so a call that is not
// replaced, such as a Close, does not hide the injected error.
LONG InjectedIoErr()
{
    return injected ? 223 : platform::DOS()->IoErr();   /* any error but "not found" */
}

TEST_F(DocumentProperties, PropertiesOrFontThatCannotBeReadFailTheLoad)
{
    const std::string path = ts::SourcePath("tests/fixtures/properties.ods");
    for (Unreadable u : {Unreadable::MetaOpen, Unreadable::MetaRead, Unreadable::StylesOpen}) {
        SCOPED_TRACE(static_cast<int>(u));
        host::Interfaces ifs = host::DefaultInterfaces();
        // The table is copied so that four entries can be changed without touching the default
        // one. The copy is local to one turn of the loop and has to live as long as the module is
        // bound to it.
        DOSIFace dos = *ifs.dos;
        dos.Open = FailingOpen;
        dos.Read = FailingRead;
        dos.FOpen = FailingFOpen;
        dos.IoErr = InjectedIoErr;
        ifs.dos = &dos;
        IOType io{};
        ts::BindModule(io, ifs);
        failing = u;
        metaHandle = 0;
        {
            host::Document doc;
            EXPECT_EQ(host::LoadFile(io, path, doc), 20);
        }
        EXPECT_FALSE(ts::Exists(ts::TempPath("ODS"))) << "the working tree is removed";
        injected = false;
        // Binding io_ with the default interfaces takes the module off the local table before that
        // table goes out of scope. The load after it then shows that the failed one left nothing
        // behind that stops a good one.
        ts::BindModule(io_);
        host::Document doc;
        EXPECT_EQ(host::LoadFile(io_, path, doc), 0) << "the next load";
        EXPECT_EQ(Str(doc.mappe()->mp_Title), "Quarterly Report & Plan");
    }
}

/* ---- fonts and row heights the host holds ----------------------------------- */

struct FontCase {
    const char *family;   /* NULL: none */
    ULONG points;         /* 16.16 */
    const char *size;     /* fo:font-size written, "" none */
};

// The sizes are 16.16 numbers with fractions that such numbers hold exactly: 0x88000 is 8.5 *
// 65536, and 0x4000 is a quarter of 65536, which gives 11.25. The last case has a size without a
// family, and the size must be kept on its own.
const FontCase fontCases[] = {
    {"Liberation Sans", 10u << 16, "10pt"},
    {"Sans", 0x88000, "8.5pt"},
    {"Courier", (11u << 16) + 0x4000, "11.25pt"},
    {nullptr, 9u << 16, "9pt"},
};

TEST_F(DocumentProperties, DefaultFontAndOptimalRowsComeBackFromASave)
{
    for (const FontCase &c : fontCases) {
        SCOPED_TRACE(c.family != nullptr ? c.family : "no family");
        host::Document doc, again;
        Page *page = host::NewPage(doc.mappe());
        host::SetString(page->pg_Node.ln_Name, "Fonts");
        page->pg_Family = c.family != nullptr ? host::FontFamily(c.family) : nullptr;
        page->pg_PointHeight = c.points;
        /* rows 1 and 3 optimal, 2 and 4 fixed, all of one height: the
         * flag alone tells their styles apart */
        for (long r = 1; r <= 4; r++) {
            Cell *cell = host::NewCell(page, 1, r);
            host::SetString(cell->c_Text, r == 3 ? "#two\nlines" : "#one");
            host::UpdateCellText(page, cell);
        }
        ASSERT_TRUE(host::CoverTable(page, 1, 4));
        for (long r = 0; r < 4; r++) {
            page->pg_tfHeight[r].ts_mm = 4520;
            // The pointer field doubles as the flag: TS_OPTIMAL_HEIGHT marks the height as left to
            // the reader, null marks it as fixed. r counts from 0, so its even values are rows 1
            // and 3.
            page->pg_tfHeight[r].ts_Cell = r % 2 == 0 ? TS_OPTIMAL_HEIGHT : nullptr;
        }
        const std::string out = SaveAndLoad(doc, again, "fonts-saved.ods");
        ASSERT_EQ(again.pages().size(), 1u);
        Page *back = again.pages()[0];
        if (c.family != nullptr) {
            ASSERT_NE(back->pg_Family, nullptr);
            EXPECT_EQ(Str(back->pg_Family->ln_Name), c.family);
        } else {
            EXPECT_EQ(back->pg_Family, nullptr);
        }
        EXPECT_EQ(back->pg_PointHeight, c.points);
        EXPECT_EQ(Attributes(ts::ZipMember(out, "styles.xml"), STYLE_NS, "text-properties", FO_NS, "font-size"),
                  std::vector<std::string>{c.size});
        ASSERT_GE(back->pg_Rows, 4);
        for (long r = 0; r < 4; r++) {
            EXPECT_EQ(HasOptimalHeight(back->pg_tfHeight[r]), r % 2 == 0) << "row " << r + 1;
            EXPECT_EQ(back->pg_tfHeight[r].ts_mm, 4520u) << "row " << r + 1;
        }
        const std::vector<std::string> optimal =
            Attributes(ts::ZipMember(out, "content.xml"), STYLE_NS, "table-row-properties", STYLE_NS,
                       "use-optimal-row-height");
        // Four rows give two row styles, in the order of their first use. If styles were shared by
        // height alone, there would be one, and two of the rows would lose their flag.
        EXPECT_EQ(optimal, (std::vector<std::string>{"true", "false"}));
        EXPECT_EQ(JsonOf(again), JsonOf(doc));
    }
}

TEST_F(DocumentProperties, OdshostJsonCarriesPropertiesFontAndOptimalRows)
{
    host::Document doc;
    ASSERT_EQ(host::LoadFile(io_, ts::SourcePath("tests/fixtures/properties.ods"), doc), 0);
    const std::string json = JsonOf(doc);
    const nlohmann::json j = nlohmann::json::parse(json);
    EXPECT_EQ(j["properties"]["title"], "Quarterly Report & Plan");
    EXPECT_EQ(j["properties"]["catchwords"], "Finance\nbudget, 2024, Q3");
    EXPECT_EQ(j["pages"][0]["font"]["family"], "DejaVu Serif");
    EXPECT_EQ(j["pages"][0]["font"]["points"], 12.0);
    // The optimal rows are written as ranges that count from 1 and include both ends, so rows 1, 2
    // and 5 become 1 to 2 and 5 to 5.
    EXPECT_EQ(j["pages"][0]["optimal_rows"], nlohmann::json::parse("[[1,2],[5,5]]"));
    /* what odshost save reads back is the same document */
    host::Document back;
    std::string error;
    ASSERT_TRUE(host::ReadDocumentJson(json, back, error)) << error;
    EXPECT_EQ(JsonOf(back), json);

    /* wrong forms are refused with their place */
    const std::pair<const char *, const char *> bad[] = {
        {R"({"properties":{"title":3}})", "properties.title: must be a string"},
        {R"({"pages":[{"rows":2,"optimal_rows":[[2,3]]}]})", "pages[0].optimal_rows[0]: must name rows from 1 to 2"},
        {R"({"pages":[{"rows":2,"optimal_rows":[3]}]})", "pages[0].optimal_rows[0]: must be [first, last]"},
        {R"({"pages":[{"font":{"points":0}}]})", "pages[0].font.points: must be a size in points above 0 and up to 1000"},
    };
    // The places in the messages count from 0 as JSON arrays do, whereas row numbers count from 1:
    // in a page of two rows the range 2 to 3 is refused because row 3 does not exist. The whole
    // message is compared, place included.
    for (const auto &[text, message] : bad) {
        host::Document d;
        std::string err;
        EXPECT_FALSE(host::ReadDocumentJson(text, d, err)) << text;
        EXPECT_EQ(err, message) << text;
    }
}

/* ---- what LibreOffice reads of a saved file ---------------------------------- */

/* What LibreOffice's own flat export of a file shows of the properties,
 * the default cell font and the optimal rows. */
struct OfficeView {
    Elements meta;
    std::vector<std::string> fontNames, fontSizes;
    std::vector<std::string> rowOptimal;   /* per row style in order */
    std::string rows;                      /* each row's optimal flag, "TTFFT" */
};

OfficeView ViewOf(const std::string &fods)
{
    OfficeView v;
    xmlDoc *doc = xmlReadMemory(fods.data(), static_cast<int>(fods.size()), "x.fods", nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr);
    if (doc == nullptr)
        return v;
    xmlNode *root = xmlDocGetRootElement(doc);
    for (xmlNode *n = root->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), "meta") == 0)
            Collect(n->children, v.meta);
    // These elements tell about the program and the editing session, such as the time of the
    // export. They can differ between two exports of equal documents, so they are dropped before
    // the views are compared.
    v.meta.erase(std::string(META_NS) + " generator");
    v.meta.erase(std::string(META_NS) + " document-statistic");
    v.meta.erase(std::string(DC_NS) + " date");
    v.meta.erase(std::string(META_NS) + " creation-date");
    v.meta.erase(std::string(META_NS) + " editing-duration");
    v.meta.erase(std::string(META_NS) + " editing-cycles");
    /* the default style's font */
    std::map<std::string, bool> optimalOf;
    // Each entry of the stack is the first of a chain of siblings. The inner loop walks the chain
    // and pushes the first child of each element, so rows that are siblings are met in their order
    // in the table.
    std::vector<xmlNode *> stack{root};
    std::vector<std::string> rowStyles;
    while (!stack.empty()) {
        xmlNode *n = stack.back();
        stack.pop_back();
        for (xmlNode *c = n; c != nullptr; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            const std::string name = reinterpret_cast<const char *>(c->name);
            auto prop = [&](const char *ns, const char *attr) {
                xmlChar *p = xmlGetNsProp(c, reinterpret_cast<const xmlChar *>(attr), reinterpret_cast<const xmlChar *>(ns));
                std::string s = p != nullptr ? reinterpret_cast<const char *>(p) : "";
                xmlFree(p);
                return s;
            };
            if (name == "default-style" && prop(STYLE_NS, "family") == "table-cell")
                for (xmlNode *t = c->children; t != nullptr; t = t->next)
                    if (t->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(t->name), "text-properties") == 0) {
                        xmlChar *f = xmlGetNsProp(t, reinterpret_cast<const xmlChar *>("font-name"), reinterpret_cast<const xmlChar *>(STYLE_NS));
                        xmlChar *s = xmlGetNsProp(t, reinterpret_cast<const xmlChar *>("font-size"), reinterpret_cast<const xmlChar *>(FO_NS));
                        v.fontNames.push_back(f != nullptr ? reinterpret_cast<const char *>(f) : "");
                        v.fontSizes.push_back(s != nullptr ? reinterpret_cast<const char *>(s) : "");
                        xmlFree(f);
                        xmlFree(s);
                    }
            // A row style counts as optimal only when the attribute is "true"; a missing attribute
            // counts as fixed.
            if (name == "style" && prop(STYLE_NS, "family") == "table-row")
                for (xmlNode *t = c->children; t != nullptr; t = t->next)
                    if (t->type == XML_ELEMENT_NODE)
                        optimalOf[prop(STYLE_NS, "name")] =
                            [&] {
                                xmlChar *o = xmlGetNsProp(t, reinterpret_cast<const xmlChar *>("use-optimal-row-height"),
                                                          reinterpret_cast<const xmlChar *>(STYLE_NS));
                                bool yes = o != nullptr && std::strcmp(reinterpret_cast<const char *>(o), "true") == 0;
                                xmlFree(o);
                                return yes;
                            }();
            if (name == "table-row")
                rowStyles.push_back(prop("urn:oasis:names:tc:opendocument:xmlns:table:1.0", "style-name"));
            if (c->children != nullptr)
                stack.push_back(c->children);
        }
    }
    // The names are resolved only after the walk, because the stack takes the chain pushed last
    // first and so reaches the body, with its rows, before the styles. A row element adds one
    // letter even if it carries a repeat count, and a style that was not found gives F.
    for (const std::string &s : rowStyles)
        v.rows += optimalOf.count(s) != 0 && optimalOf[s] ? 'T' : 'F';
    xmlFreeDoc(doc);
    return v;
}

TEST_F(DocumentProperties, LibreOfficeShowsTheSavedPropertiesFontAndOptimalRows)
{
    if (!lo::Available())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    host::Document doc, again;
    const std::string original = ts::SourcePath("tests/fixtures/properties.ods");
    ASSERT_EQ(host::LoadFile(io_, original, doc), 0);
    const std::string saved = SaveAndLoad(doc, again, "props-for-lo.ods");

    const std::string dir = ts::FreshDir("props-lo");
    // Both files go through one run with a fixed locale and time zone, so that what differs
    // between the exports comes from the files. The profile in the test's own directory keeps the
    // run apart from the user's settings and from an office that is already open.
    ts::ShellRun run = ts::Shell("cd " + ts::ShellQuote(dir) + " && LC_ALL=C.UTF-8 TZ=UTC soffice -env:UserInstallation=file://" +
                                 dir + "/profile --headless --norestore --convert-to fods --outdir " + ts::ShellQuote(dir) +
                                 " " + ts::ShellQuote(original) + " " + ts::ShellQuote(saved) + " >/dev/null 2>&1");
    ASSERT_EQ(run.status, 0);
    const OfficeView before = ViewOf(ts::ReadFile(dir + "/properties.fods"));
    const OfficeView after = ViewOf(ts::ReadFile(dir + "/props-for-lo.fods"));
    EXPECT_EQ(after.meta, before.meta);
    // Two empty maps would be equal too, so this makes sure that the comparison above had
    // something to compare.
    EXPECT_FALSE(before.meta.empty());
    EXPECT_EQ(after.fontNames, before.fontNames);
    EXPECT_EQ(after.fontSizes, before.fontSizes);
    EXPECT_EQ(before.fontNames, std::vector<std::string>{"DejaVu Serif"});
    /* the multi-line cells' rows stay optimal, the fixed ones fixed (the
     * rows LibreOffice adds beyond the used ones are its own) */
    EXPECT_EQ(after.rows.substr(0, 5), "TTFFT");
    EXPECT_EQ(before.rows.substr(0, 5), "TTFFT");
}

} // namespace
