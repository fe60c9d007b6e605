/* odshost_test.cpp -- the command-line program as a user meets it: its
 * help, its exit codes, and the one-line message of a failed run. */
#include <sys/wait.h>
#include <unistd.h>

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

/* What a new user meets: the grid counts in words ("1 row"), a sheet
 * beyond the file's fails with the number there is, a failed save names
 * the system's reason, and --version names the program and the module. */
TEST(Odshost, MessagesANewUserMeets)
{
    const std::string sample = std::string(ODS_SOURCE_DIR) + "/samples/sample.ods";
    HostRun r = Odshost("load " + ts::ShellQuote(sample) + " --format none");
    ASSERT_EQ(r.status, 0) << r.output;

    const std::string one = ts::TempPath("one-cell.json");
    ts::WriteFile(one, R"({"pages": [{"name": "S", "cells": [{"col": 1, "row": 1, "input": "x"}]}]})");
    const std::string oneOds = ts::TempPath("one-cell.ods");
    r = Odshost("save " + ts::ShellQuote(one) + " " + ts::ShellQuote(oneOds));
    ASSERT_EQ(r.status, 0) << r.output;
    r = Odshost("load " + ts::ShellQuote(oneOds));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("(1 column, 1 row in use)"), std::string::npos) << r.output;

    r = Odshost("load " + ts::ShellQuote(oneOds) + " --format csv --sheet 99");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "odshost: --sheet 99: " + oneOds + " has 1 sheet\n");

    r = Odshost("convert " + ts::ShellQuote(oneOds) + " /no/such/dir/x.ods");
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.output, "odshost: saving failed: /no/such/dir/x.ods: No such file or directory\n");

    r = Odshost("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("odshost 0.36\nmodule ods.iotype 0.36 (30.07.2022) (", 0), 0u) << r.output;
}

/* An install puts odshost in bin/, the module and the function-name files
 * where it finds them from its own folder; the installed program loads the
 * sample and knows the functions' German names. */
TEST(Odshost, InstalledProgramFindsItsModuleAndConfiguration)
{
    const std::string prefix = ts::TempPath("install prefix");
    const std::string build = std::string(ODS_BIN_DIR) + "/..";
    ts::ShellRun r = ts::Shell("cmake --install " + ts::ShellQuote(build) + " --prefix " +
                               ts::ShellQuote(prefix) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *file : {"bin/odshost", "lib/odshost/ods.iotype", "share/odshost/config/deutsch.functions"})
        EXPECT_EQ(access((prefix + "/" + file).c_str(), R_OK), 0) << file;
    const std::string run = std::string(ODS_TEST_EMULATOR) + " " + ts::ShellQuote(prefix + "/bin/odshost");
    r = ts::Shell(run + " --version 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(prefix + "/bin/../lib/odshost/ods.iotype"), std::string::npos) << r.output;
    const std::string sample = std::string(ODS_SOURCE_DIR) + "/samples/sample.ods";
    r = ts::Shell(run + " load " + ts::ShellQuote(sample) + " --format json 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"cells\""), std::string::npos);
    /* the German function names come from the installed config folder */
    r = ts::Shell(run + " --language deutsch load " + ts::ShellQuote(sample) + " --format none 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

} // namespace
