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

using HostRun = ts::ShellRun;

HostRun Odshost(const std::string &args)
{
    return ts::Shell(std::string(ODS_BIN_DIR) + "/odshost " + args + " 2>&1");
}

TEST(Odshost, HelpDescribesTheProgram)
{
    HostRun r = Odshost("--help");
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"load", "save", "convert", "--format", "--module", "--language",
                             "--codeset", "--home", "--trace", "exit codes"})
        EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

TEST(Odshost, WrongUsageExitsTwo)
{
    for (const char *args : {"", "frobnicate x", "load", "load a b", "--bogus load x",
                             "load x --format html", "load x --sheet 0", "save only-one",
                             "--tick soon load x", "--tick -1 load x"}) {
        HostRun r = Odshost(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.output.find("usage:"), std::string::npos) << args;
    }
}

TEST(Odshost, FailedLoadNamesTheFile)
{
    std::string missing = ts::TempPath("no such file.ods");
    HostRun r = Odshost("load '" + missing + "'");
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.output.find(missing), std::string::npos);

    std::string notzip = ts::TempPath("plain.ods");
    ts::WriteFile(notzip, "just text");
    r = Odshost("load '" + notzip + "'");
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.output.find("not an ODS archive"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(notzip), std::string::npos);
    /* one line */
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
}

TEST(Odshost, MissingModuleFailsCleanly)
{
    HostRun r = Odshost("--module /nonexistent/ods.iotype load x.ods");
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.output.find("/nonexistent/ods.iotype"), std::string::npos);
}

} // namespace
