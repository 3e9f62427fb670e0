// The callers that bind Hollen by name find every entry point they ask for: the interface API
// (47 names), Olmstave (14) and Tillen (57), loaded through the platform's loader as they load
// it; and the library exports exactly its 71 names.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "win/library.h"
#include "testsupport/build_paths.h"

namespace {

// Checks the library's exported names from two sides. The name lists are looked up through the
// loader, which shows that the names callers need are present. The dynamic symbol table is then
// read straight from the file, which shows that no further plain C names are exported. The lists
// overlap, so the second test merges them into a set before comparing.
const std::vector<std::string> kKavolib = {"InitHollen",
                                           "SetWindowHandle",
                                           "GetKAVOs",
                                           "UpdateKAVOs",
                                           "GetConfigSysEntries",
                                           "AddMemExcludeToConfigSys",
                                           "AddKAVO",
                                           "FreeDevInfos",
                                           "FreeOneDevInfo",
                                           "ReviveKAVOs",
                                           "GetRessourceList",
                                           "getWinOS",
                                           "RemoveKAVO",
                                           "IsKavoDPRAM",
                                           "IsKavoTCPIP",
                                           "IsKavoETHER",
                                           "IsKavoUSB",
                                           "IsKavoBLUE",
                                           "GetKavoComType",
                                           "FindDevInfoVirtName",
                                           "FindDevInfoType",
                                           "FindDevInfoMem",
                                           "FindDevInfoAttribMem",
                                           "FindDevInfoIrq",
                                           "FindDevInfoIoPortBase",
                                           "FindDevInfoSerialNumber",
                                           "FindDevInfoTarget",
                                           "FindDevInfoMemRange",
                                           "FindDevInfoComPort",
                                           "GetFreeMemRange",
                                           "IsMemRangeFree2",
                                           "IsMemRangeFree",
                                           "GetFreeWP7Port",
                                           "IsWP7PortFree2",
                                           "IsWP7PortFree",
                                           "GetFreeIrq",
                                           "IsIrqFree2",
                                           "IsIrqFree",
                                           "FindKAVOVirtualName",
                                           "FindKAVOSerNo",
                                           "FindKAVOIoPort",
                                           "FindKAVODpRam",
                                           "FindKAVO",
                                           "GetVersionOfFile",
                                           "UpdateDrivers",
                                           "CheckDrivers",
                                           "IsAdmin"};

// All but GetKAVOsUnfiltered also appear in kKavolib.
const std::vector<std::string> kOlmstave = {
    "InitHollen",   "GetKAVOs",       "GetKAVOsUnfiltered", "UpdateKAVOs", "AddKAVO",
    "FreeDevInfos", "FreeOneDevInfo", "RemoveKAVO",         "IsKavoDPRAM", "IsKavoTCPIP",
    "IsKavoETHER",  "IsKavoUSB",      "IsKavoBLUE",         "IsAdmin"};

// Tillen binds the interface API's names and ten more.
const std::vector<std::string> kTillen = [] {
    // Copies kKavolib during static initialisation, which runs in order of definition within a
    // file, so kKavolib must stay defined above this list. The ten names below bring 47 to 57.
    std::vector<std::string> names = kKavolib;
    for (const char* name :
         {"GetKAVOsUnfiltered", "FindDuplicateSerNo", "UninstallDrivers", "FreeNameMapIni",
          "ReadNameMapIni", "CreateVirtName", "FindVirtNameMap", "RemoveVirtNameMap",
          "CreateAltName", "CmpTDevInfo"})
        names.emplace_back(name);
    return names;
}();

// The rest of the 71: used by the hardware installer, which links the library.
const std::vector<std::string> kOthers = {
    "getRealWinOS",     "GetNetIniPath",          "GetNameIniPath",
    "CheckNameMapIni",  "WriteNameMapIni",        "FreeNameMap",
    "RemoveNameMap",    "FindAltNameMap",         "AddNameMap",
    "RemoveAltNameMap", "GetAltNameForVirtName",  "GetVirtNameForAltName",
    "dispDevDetails",   "GetKavoSerNoBySysMode2K"};

// The functions a shared library defines in its dynamic symbol table, read from the file.
std::vector<std::string> definedFunctions(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    // A file that cannot be opened reads as empty and ends here with no names, which then fails
    // the comparison in the export test.
    if (file.size() < sizeof(ElfW(Ehdr))) return out;
    auto* header = reinterpret_cast<const ElfW(Ehdr)*>(file.data());
    // Section positions are offsets into the file, not load addresses, so they can be added to the
    // buffer's start directly.
    auto* sections = reinterpret_cast<const ElfW(Shdr)*>(file.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // The dynamic table is the one the loader resolves names from; the full symbol table would
        // also list internal functions.
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its strings, and
        // st_name is an offset into that section.
        const char* names = file.data() + sections[sections[i].sh_link].sh_offset;
        auto* symbols = reinterpret_cast<const ElfW(Sym)*>(file.data() + sections[i].sh_offset);
        // The entry count is the section size divided by the size of one symbol: 240 bytes at 24
        // each give 10. Undefined symbols are the library's own imports and are skipped, as are
        // data symbols. The type sits in the low four bits of st_info, so 0x12 gives 2, a
        // function.
        for (size_t k = 0; k < sections[i].sh_size / sizeof(ElfW(Sym)); ++k)
            if (symbols[k].st_shndx != SHN_UNDEF && ELF64_ST_TYPE(symbols[k].st_info) == STT_FUNC)
                out.emplace_back(names + symbols[k].st_name);
    }
    return out;
}

class BindingLists : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = win::loadLibrary(KAVO_HOLLEN_LIBRARY);
        // A fatal check in SetUp keeps the test body from running with a null handle.
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { win::freeLibrary(module_); }
    void expectBound(const std::vector<std::string>& names) const {
        // EXPECT instead of ASSERT lets one run report every missing name, each printed with its
        // failure.
        for (const std::string& name : names)
            EXPECT_NE(win::getProcAddress(module_, name), nullptr) << name;
    }
    win::ModuleHandle module_ = nullptr;
};

TEST_F(BindingLists, EveryCallerFindsItsNames) {
    // The sizes guard the lists themselves: a name deleted by accident would otherwise just go
    // unchecked.
    EXPECT_EQ(kKavolib.size(), 47u);
    EXPECT_EQ(kOlmstave.size(), 14u);
    EXPECT_EQ(kTillen.size(), 57u);
    expectBound(kKavolib);
    expectBound(kOlmstave);
    expectBound(kTillen);
}

// The plain C names the library exports (its C++ helpers carry mangled names) are the 71.
TEST_F(BindingLists, LibraryExportsTheSeventyOneNames) {
    // The set removes the overlap: kTillen already contains kKavolib, and kOlmstave adds nothing
    // beyond kTillen. That leaves 57 names plus the 14 of kOthers, which makes 71.
    std::set<std::string> expected(kKavolib.begin(), kKavolib.end());
    for (const auto* list : {&kOlmstave, &kTillen, &kOthers})
        expected.insert(list->begin(), list->end());
    // A name repeated between kOthers and another list would collapse in the set and show up here
    // as a smaller count.
    EXPECT_EQ(expected.size(), 71u);
    expectBound(std::vector<std::string>(expected.begin(), expected.end()));

    std::set<std::string> exported;
    // Names that start with _Z are C++ functions under the Itanium mangling, so only extern "C"
    // functions remain.
    for (const std::string& name : definedFunctions(KAVO_HOLLEN_LIBRARY))
        if (!name.starts_with("_Z")) exported.insert(name);
    // Set equality works both ways: a missing export fails, and so does a new one that is not yet
    // in a list.
    EXPECT_EQ(exported, expected);
}

}  // namespace
