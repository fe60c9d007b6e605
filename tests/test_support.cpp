/* test_support.cpp -- shared test helpers and the test environment: the
 * platform's settings for tests (no waiting in Delay, the default locale)
 * and the source tree as the layer's current directory, where config/ is. */
#include "test_support.h"

#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "xml/xml_tools.h"

namespace ts {

void BindModule(IOType &io, const host::Interfaces &ifs)
{
    ::InitModule(&io, host::FunctionTable(), nullptr, ifs.exec, ifs.dos, ifs.utility,
                 ifs.locale, nullptr, nullptr, nullptr, nullptr, 0);
}

void BindPlatformLatin1()
{
    IExec = platform::Exec();
    IDOS = platform::DOS();
    IUtility = platform::Utility();
    for (int i = 0; i < UCSMAP_SIZE; i++)
        ucsmap[i] = static_cast<uint32>(i);
}

std::string TempPath(const std::string &name)
{
    return platform::TempDir() + "/" + name;
}

std::string FreshDir(const std::string &name)
{
    std::string dir = TempPath(name);
    // remove_all accepts a path that does not exist, so the first call for a name works like later
    // ones, and files left by an earlier run cannot leak into a test.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

bool Exists(const std::string &posixPath)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(posixPath.c_str(), &st) == 0;
}

std::string ReadFile(const std::string &posixPath)
{
    // A file that cannot be opened gives "", the same as an empty one; a test that must tell them
    // apart asks Exists first.
    std::ifstream in(posixPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &posixPath, const std::string &data)
{
    std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
    out << data;
}

namespace {
/* The size of content.xml in the archive, 0 when it cannot be read. */
zip_uint64_t ContentBytes(const std::string &odsPath)
{
    zip_t *z = zip_open(odsPath.c_str(), ZIP_RDONLY, nullptr);
    if (z == nullptr)
        return 0;
    zip_stat_t st;
    // st.size means something only when libzip sets ZIP_STAT_SIZE in st.valid; a missing member or
    // unknown size gives 0, which stays below any limit.
    zip_uint64_t size = zip_stat(z, "content.xml", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    zip_close(z);
    return size;
}
} // namespace

bool TooHeavyForAddressSpace(const std::string &odsPath)
{
    constexpr zip_uint64_t HEAVY_CONTENT = 20u << 20;
    // The pointer size is tested first, so a 64-bit build returns without opening the archive.
    return sizeof(void *) < 8 && ContentBytes(odsPath) > HEAVY_CONTENT;
}

bool TooHeavyForSanitizer(const std::string &odsPath)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr zip_uint64_t HEAVY_CONTENT = 5u << 20;
    zip_t *z = zip_open(odsPath.c_str(), ZIP_RDONLY, nullptr);
    if (z == nullptr)
        return false;
    zip_stat_t st;
    bool heavy = zip_stat(z, "content.xml", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
                 st.size > HEAVY_CONTENT;
    zip_close(z);
    return heavy;
#else
    (void)odsPath;
    return false;
#endif
}

ShellRun Shell(const std::string &command)
{
    ShellRun r;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    size_t n;
    // Reads to end of file before pclose, so a command with much output is not stuck on a full
    // pipe while pclose waits for it.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    // Only a normal exit has an exit code to extract; a command the shell cannot find ends
    // normally with 127.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string ShellQuote(const std::string &s)
{
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so each one closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. An empty string becomes '', still one
    // argument.
    for (char ch : s)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

std::string ZipMember(const std::string &archive, const std::string &name)
{
    zip_t *z = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    if (z == nullptr)
        return "";
    std::string data;
    zip_stat_t st;
    zip_file_t *f = zip_stat(z, name.c_str(), 0, &st) == 0 ? zip_fopen(z, name.c_str(), 0) : nullptr;
    if (f != nullptr) {
        data.resize(st.size);
        // A short or failed read gives "" instead of a partial member padded with the zero bytes
        // from resize.
        if (zip_fread(f, data.data(), st.size) != static_cast<zip_int64_t>(st.size))
            data.clear();
        zip_fclose(f);
    }
    zip_close(z);
    return data;
}

std::string SourcePath(const std::string &relative)
{
    return std::string(ODS_SOURCE_DIR) + "/" + relative;
}

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::Settings &s = platform::settings();
        s.tickMicros = 0;
        s.language = "english";
        s.codeset = "windows-1252";   /* the host's default */
        /* handles get the buffers the code asks for, so that the tests
         * meet the refill edges of small buffers */
        s.minStreamBuffer = 0;
        platform::SetCurrentDirPath(ODS_SOURCE_DIR);
    }
};

// The initializer registers the environment before main runs, so SetUp comes ahead of the first
// test; googletest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

} // namespace ts
