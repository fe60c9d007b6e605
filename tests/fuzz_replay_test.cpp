/* fuzz_replay_test.cpp -- replays the committed inputs of the fuzz targets
 * through the same target bodies the libFuzzer binaries run: the seed
 * corpus (tests/fuzz/corpus/TARGET/) and every input a fuzz run found
 * (tests/fuzz/crashes/TARGET/).  Each input must run without a sanitizer
 * report (in the sanitizer build), without breaking a property the target
 * checks, and leave T: as it found it: no working tree, no file. */
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_support.h"
#include "tests/test_support.h"

namespace fuzz {

/* The name of a target, for the test's messages. */
void PrintTo(const Target &target, std::ostream *os)
{
    *os << target.name;
}

} // namespace fuzz

namespace {

namespace fs = std::filesystem;

std::vector<std::string> broken;

void Record(const char *what)
{
    broken.emplace_back(what);
}

/* The files of a folder, sorted; none when it does not exist. */
std::vector<std::string> Files(const std::string &folder)
{
    std::vector<std::string> files;
    if (!fs::is_directory(folder))
        return files;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::Target> {
protected:
    void SetUp() override
    {
        fuzz::Bind();
        fuzz::SetFailureHandler(Record);
    }
    void TearDown() override { fuzz::SetFailureHandler(nullptr); }
};

TEST_P(FuzzReplay, CommittedInputsRunCleanly)
{
    const fuzz::Target &target = GetParam();
    const std::string name = target.name;
    std::vector<std::string> files = Files(ts::SourcePath("tests/fuzz/corpus/" + name));
    ASSERT_FALSE(files.empty()) << "no seed corpus for " << name << " (tests/fuzz/make_seeds.py writes it)";
    for (const std::string &f : Files(ts::SourcePath("tests/fuzz/crashes/" + name)))
        files.push_back(f);

    const std::vector<std::string> before = fuzz::TempEntries();
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string data = ts::ReadFile(file);
        broken.clear();
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t *>(data.data()), data.size()), 0);
        for (const std::string &what : broken)
            ADD_FAILURE() << what;
        EXPECT_EQ(fuzz::TempEntries(), before) << "T: differs after the input";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::TARGETS),
                         [](const ::testing::TestParamInfo<fuzz::Target> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
