/* odshost_test.cpp -- the command-line program as a user meets it: its
 * help, its exit codes, and the one-line message of a failed run. */
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct HostRun {
    int status;
    std::string out;   /* standard output and standard error together */
};

HostRun Odshost(const std::string &args)
{
    std::string cmd = std::string(ODS_BIN_DIR) + "/odshost " + args + " 2>&1";
    HostRun r{-1, {}};
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(Odshost, HelpDescribesTheProgram)
{
    HostRun r = Odshost("--help");
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"load", "save", "convert", "--format", "--module", "--language",
                             "--codeset", "--home", "--trace", "exit codes"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(Odshost, WrongUsageExitsTwo)
{
    for (const char *args : {"", "frobnicate x", "load", "load a b", "--bogus load x",
                             "load x --format html", "load x --sheet 0", "save only-one"}) {
        HostRun r = Odshost(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.out.find("usage:"), std::string::npos) << args;
    }
}

TEST(Odshost, FailedLoadNamesTheFile)
{
    std::string missing = ts::TempPath("no such file.ods");
    HostRun r = Odshost("load '" + missing + "'");
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.out.find(missing), std::string::npos);

    std::string notzip = ts::TempPath("plain.ods");
    ts::WriteFile(notzip, "just text");
    r = Odshost("load '" + notzip + "'");
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.out.find("not an ODS archive"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(notzip), std::string::npos);
    /* one line */
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

TEST(Odshost, MissingModuleFailsCleanly)
{
    HostRun r = Odshost("--module /nonexistent/ods.iotype load x.ods");
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.out.find("/nonexistent/ods.iotype"), std::string::npos);
}

} // namespace
