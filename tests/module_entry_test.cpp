/* module_entry_test.cpp -- binding the module: InitModule, the hooks it
 * installs, the preference hooks, and the shared object's exports. */
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(ModuleEntry, InitModuleInstallsHooksAndKeepsOtherFields)
{
    IOType io{};
    // Values set before the bind show whether InitModule fills in the hooks alone: "keep" and 7
    // must still be there afterwards.
    io.io_Filename = const_cast<STRPTR>("keep");
    io.io_Flags = 7;
    io.io_Prefs = nullptr;
    ts::BindModule(io);
    EXPECT_EQ(io.io_Load, &load);
    EXPECT_EQ(io.io_Save, &save);
    EXPECT_EQ(io.io_SetPrefs, &setPrefs);
    EXPECT_EQ(io.io_GetPrefs, &getPrefs);
    EXPECT_NE(io.io_OpenPrefsGUI, nullptr);
    EXPECT_NE(io.io_ClosePrefsGUI, nullptr);
    EXPECT_STREQ(io.io_Filename, "keep");
    EXPECT_EQ(io.io_Flags, 7);
    EXPECT_EQ(IExec, platform::Exec());
    EXPECT_EQ(IDOS, platform::DOS());
    // The slot numbers are a contract between host and module: NewCell is taken from entry 3 of
    // the function table and AddName from entry 16, so reordering the table breaks the binding.
    EXPECT_EQ(reinterpret_cast<HostFunc>(NewCell), host::FunctionTable()[3]);
    EXPECT_EQ(reinterpret_cast<HostFunc>(AddName), host::FunctionTable()[16]);
}

TEST(ModuleEntry, SecondBindReplacesEveryPointer)
{
    IOType io{};
    ts::BindModule(io);
    // Copies have the same content but another address, so the pointer comparisons below can tell
    // a new bind from a kept old one. They live on this test's stack, and the module's globals
    // point at them until the last bind.
    ExecIFace exec = *platform::Exec();
    DOSIFace dos = *platform::DOS();
    UtilityIFace util = *platform::Utility();
    LocaleIFace loc = *platform::LocaleIF();
    HostFunc table[HOST_FUNCTIONS];
    std::memcpy(table, host::FunctionTable(), sizeof table);
    table[1] = host::FunctionTable()[3];   /* a different table */
    InitModule(&io, table, reinterpret_cast<APTR>(0x1234), &exec, &dos, &util, &loc,
               nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(IExec, &exec);
    EXPECT_EQ(IDOS, &dos);
    EXPECT_EQ(IUtility, &util);
    EXPECT_EQ(ILocale, &loc);
    EXPECT_EQ(ioBase, table);
    EXPECT_EQ(pool, reinterpret_cast<APTR>(0x1234));
    // NewPage is read from slot 1, which now holds the entry of slot 3. A module that kept its
    // first pointers would fail here.
    EXPECT_EQ(reinterpret_cast<HostFunc>(NewPage), table[1]);
    ts::BindModule(io);   /* back to the platform's own for the other tests */
}

TEST(ModuleEntry, PreferenceHooksAndGuardEntry)
{
    EXPECT_EQ(setPrefs(nullptr), 1);
    EXPECT_EQ(setPrefs(const_cast<STRPTR>("anything")), 1);
    STRPTR p1 = getPrefs();
    STRPTR p2 = getPrefs();
    // Compares addresses, not text: both calls must hand out the same string.
    EXPECT_EQ(p1, p2);
    EXPECT_STREQ(p1, "");
    EXPECT_EQ(_start(nullptr, 0, nullptr), 20);
    EXPECT_EQ(Version, 1);
    EXPECT_STREQ(__version, "$VER: ods.iotype 0.36 (30.07.2022)");
}

// Lists the defined dynamic symbols of a shared object by reading the output of nm. If popen
// fails, the loop is skipped and the set stays empty, which the caller's comparison reports as a
// mismatch.
std::set<std::string> ExportedSymbols(const std::string &path)
{
    std::set<std::string> out;
    std::string cmd = "nm -D --defined-only " + path;
    std::unique_ptr<FILE, int (*)(FILE *)> p(popen(cmd.c_str(), "r"), pclose);
    char line[512];
    while (p && std::fgets(line, sizeof line, p.get()) != nullptr) {
        char addr[64], type[8], name[400];
        // A line such as "0000000000001139 T InitModule" gives three fields, and the third is
        // kept. Each width is one less than its buffer, leaving room for the terminating null.
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3)
            out.insert(name);
    }
    return out;
}

TEST(ModuleEntry, SharedObjectExportsExactlyThreeSymbols)
{
    std::string path = std::string(ODS_BIN_DIR) + "/ods.iotype";
    std::set<std::string> syms = ExportedSymbols(path);
    // Comparing whole sets makes an additional export fail just as a lacking one does.
    EXPECT_EQ(syms, (std::set<std::string>{"InitModule", "Version", "__version"}));
}

TEST(ModuleEntry, HostLoadsAndBindsTheSharedObject)
{
    host::Module module;
    std::string error;
    ASSERT_TRUE(module.Open(std::string(ODS_BIN_DIR) + "/ods.iotype", error)) << error;
    IOType io{};
    ASSERT_TRUE(module.Bind(io, host::DefaultInterfaces()));
    EXPECT_EQ(module.version(), 1);
    EXPECT_STREQ(module.versionString(), "$VER: ods.iotype 0.36 (30.07.2022)");
    ASSERT_NE(io.io_Load, nullptr);
    EXPECT_NE(io.io_Load, &load);   /* the object's own copy, not the linked one */
    EXPECT_EQ(io.io_SetPrefs(nullptr), 1);
}

} // namespace
