// Corrimet's stand-in: what its binders rely on.
#include "corrimet/corrimet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/text.h"
#include "hollen/kavo_type.h"
#include "testsupport/install_root.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"

namespace {

namespace fs = std::filesystem;

// Checks the library's C functions as a binder would use them: heap texts, text comparison, type
// names, INI numbers and module-relative paths. The fixture gives the file tests a temporary root,
// under which the Windows directory and drive C are looked up; the pure text and type tests do
// without it. Texts received from the library are released in each test before the pointer is used
// again, since the allocating functions do not free the old one.
class CorrimetTest : public ::testing::Test {
  protected:
    testsupport::TempRoot tempRoot_{"corrimet"};
    // Must stay below tempRoot_: members are initialised in declaration order, and this one reads
    // it.
    const fs::path root_ = tempRoot_.path();
};

TEST(CorrimetText, CopiesAndConcatenationsComeFromTheSharedHeap) {
    char* copy = nullptr;
    ASSERT_TRUE(AllocCopy(&copy, "KUSB_000000042"));
    EXPECT_STREQ(copy, "KUSB_000000042");
    std::free(copy);  // callers free with the C heap; DeAlloc is the same heap

    char* joined = nullptr;
    ASSERT_TRUE(AllocCat(&joined, "C:\\WINDOWS\\", "NETKAVO.INI"));
    EXPECT_STREQ(joined, "C:\\WINDOWS\\NETKAVO.INI");
    DeAlloc(joined);
    ASSERT_TRUE(AllocCat(&joined, nullptr, "x"));
    EXPECT_STREQ(joined, "x");
    DeAlloc(joined);

    // Starts as null so that the check below shows a failed copy leaves the destination alone.
    char* untouched = nullptr;
    EXPECT_FALSE(AllocCopy(&untouched, nullptr));
    EXPECT_EQ(untouched, nullptr);
    EXPECT_FALSE(AllocCopy(nullptr, "x"));
    DeAlloc(nullptr);
}

TEST(CorrimetText, EmptyAndEqualTests) {
    EXPECT_TRUE(IsPSZEmptyOrNULL(nullptr));
    EXPECT_TRUE(IsPSZEmptyOrNULL(""));
    EXPECT_FALSE(IsPSZEmptyOrNULL(" "));
    EXPECT_TRUE(IsPSZEqual("Host", "HOST"));
    EXPECT_FALSE(IsPSZEqualCase("Host", "HOST"));
    // Null and the empty text count as equal even in the comparison that respects case.
    EXPECT_TRUE(IsPSZEqualCase(nullptr, ""));
}

TEST(CorrimetTypes, EveryCodeHasDistinctNamesThatMapBack) {
    std::set<std::string> seen;
    for (const kavo::KavoTypeInfo& info : kavo::kKavoTypes) {
        std::string display = GetKavoTypeName2(info.code);
        EXPECT_NE(display, "???") << std::hex << info.code;
        // Names are lowered first because the lookup ignores case: two names differing only in
        // case would be ambiguous.
        EXPECT_TRUE(seen.insert(base::ansiLower(display)).second) << display;
        // Compares addresses, not characters: callers may keep the pointer.
        EXPECT_EQ(GetKavoTypeName2(info.code), GetKavoTypeName2(info.code));  // owned, stable
        EXPECT_STRNE(GetKavoInterfaceType(info.code), "???");
        for (const char* name : {GetKavoTypeName2(info.code), GetKavoTypeName(info.code)}) {
            // Reset for each name, so a lookup that wrote nothing cannot pass on the previous
            // result.
            uint32_t code = 0;
            ASSERT_TRUE(GetKavoType(name, &code)) << name;
            EXPECT_EQ(code, info.code) << name;
        }
        uint32_t code = 0;
        EXPECT_TRUE(GetKavoType(base::ansiUpper(display).c_str(), &code));
    }
    // A marker value: the failed lookups below must leave it as it is.
    uint32_t code = 0x55;
    EXPECT_FALSE(GetKavoType("no such interface", &code));
    EXPECT_FALSE(GetKavoType("", &code));
    EXPECT_EQ(code, 0x55u);
    EXPECT_STREQ(GetKavoTypeName2(0x300), "???");
    EXPECT_STREQ(GetKavoInterfaceType(kavo::kTypeGlimmetBlue), "Bluetooth");
}

TEST_F(CorrimetTest, WritesNumbersAndEmptiesFiles) {
    std::string file = (win::windowsDirectory() / "NUM.INI").string();
    // The largest 32-bit value; a signed format would write -1.
    ASSERT_TRUE(WritePrivateProfileDWORD_Dez("S", "Dez", 4294967295u, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileDWORD_Hex("S", "Hex", 0xD8000, file.c_str()));
    win::IniFile ini(file);
    EXPECT_EQ(ini.getString("S", "Dez"), "4294967295");
    // Upper-case digits without padding to eight places.
    EXPECT_EQ(ini.getString("S", "Hex"), "0xD8000");

    ASSERT_TRUE(ClearPrivateProfileIni(file.c_str()));
    // file_size throws for a missing file, so this also shows that the file was emptied and not
    // removed.
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_TRUE(ClearPrivateProfileIni((win::windowsDirectory() / "MISSING.INI").string().c_str()));
    EXPECT_FALSE(fs::exists(win::windowsDirectory() / "MISSING.INI"));
    EXPECT_FALSE(ClearPrivateProfileIni(nullptr));
}

TEST_F(CorrimetTest, PathsRelativeToALoadedModule) {
    char* path = nullptr;
    ASSERT_TRUE(AllocFileName(&path, "C:\\DRIVER", "x.ini"));
    EXPECT_STREQ(path, "C:\\DRIVER\\x.ini");
    DeAlloc(path);

    // Corrimet is loaded in this process: relative paths start from its folder.
    ASSERT_TRUE(AllocPathFromRelPath(&path, "corrimet.dll", "data\\fw"));
    fs::path libDir = testsupport::buildLibraryDir();
    // Both sides are normalised so that differences in separators or dot parts do not matter.
    EXPECT_EQ(win::toNativePath(path).lexically_normal(), (libDir / "data/fw").lexically_normal());
    DeAlloc(path);
    ASSERT_TRUE(AllocPathFromRelPath(&path, "corrimet.dll", "C:\\abs"));
    EXPECT_STREQ(path, "C:\\abs");
    DeAlloc(path);

    // The folder c does not exist yet, so this stream creates nothing and the file must be
    // reported missing. The same write succeeds once the folder is there.
    std::ofstream(root_ / "c" / "here.txt") << "x";
    EXPECT_FALSE(DoesFileExist("C:\\here.txt"));
    fs::create_directories(root_ / "c");
    std::ofstream(root_ / "c" / "here.txt") << "x";
    EXPECT_TRUE(DoesFileExist("C:\\here.txt"));
    // An empty relative path means the module's own folder, where the library itself lies.
    EXPECT_TRUE(DoesFileExistInRelPath("corrimet.dll", "", "libcorrimet.so"));
    EXPECT_FALSE(DoesFileExistInRelPath("corrimet.dll", "", "nothing.so"));
}

// A module loaded from a folder with an accented name: the paths built from its folder are
// narrow text that names that folder again.
TEST_F(CorrimetTest, PathsRelativeToAModuleInAnAccentedFolder) {
    const fs::path folder = root_ / u8"\u00DCbungen";
    fs::create_directories(folder / "data");
    std::ofstream(folder / "data" / "fw.bin") << "x";
    // A copy under its own name gives the process a module whose folder is the accented one; the
    // original stays where it is.
    fs::copy_file(testsupport::buildLibraryDir() / "libimage_util_versioned.so",
                  folder / "libaccentprobe.so");
    win::ModuleHandle module = win::loadLibrary((folder / "libaccentprobe.so").string());
    ASSERT_NE(module, nullptr);

    // The system name "accentprobe.dll" must lead to the loaded libaccentprobe.so.
    EXPECT_TRUE(DoesFileExistInRelPath("accentprobe.dll", "data", "fw.bin"));
    char* path = nullptr;
    ASSERT_TRUE(AllocPathFromRelPath(&path, "accentprobe.dll", "data"));
    EXPECT_EQ(win::toNativePath(path).lexically_normal(), (folder / "data").lexically_normal());
    DeAlloc(path);
    // Unloaded only now: the lookup sees loaded modules only and would otherwise fall back to the
    // program's folder.
    win::freeLibrary(module);
}

}  // namespace
