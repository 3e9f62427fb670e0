// GenerateFirmware end to end on the test package: the golden load configuration, the script
// and include errors with their messages, the copies, and refused writes outside the package.
#include <cstdlib>
#include <fstream>
#include <string>

#include "ostrel/ostrel.h"
#include "package_fixture.h"
#include "win/library.h"
#include "testsupport/build_paths.h"

namespace ostrel_test {
namespace {

using GenerateFirmwareTest = PackageTest;

// The script name is relative and resolves because the fixture has made its own copy of the
// package the current folder. The golden file is read from the test data folder, outside that
// copy, so the run cannot overwrite what it is compared with.
TEST_F(GenerateFirmwareTest, FixturePackageGivesTheGoldenLoadConfiguration) {
    // ASSERT rather than EXPECT: after a failed run the comparisons below would only add noise,
    // and the error log printed here already tells why.
    ASSERT_EQ(0u, GenerateFirmware("kavo_pack.ini", "gen.log")) << errorLog();
    EXPECT_EQ(read(fs::path(testsupport::testDataDir()) / "kavo_ld.golden"), read("kavo_ld.cnf"));
    EXPECT_FALSE(fs::exists("fmerror.log")) << "deleted on success";
    // The log name passed as second argument is relative too, so gen.log lands beside the script.
    // The located line gives length and address in hex: KWP takes 0x100 bytes from 0x12000.
    const std::string log = read("gen.log");
    EXPECT_NE(log.find("Located KWP      len 100        to 12000"), std::string::npos) << log;
    EXPECT_NE(log.find("Section [COPY]: Entry NumFiles is 0. Nothing to copy. OK."),
              std::string::npos);
}

// Looks the export up at run time instead of linking to it. The name follows the 32-bit stdcall
// scheme, a leading underscore and the byte count of the arguments, here two pointers of four
// bytes, so renaming the export or changing its parameters breaks this lookup.
TEST_F(GenerateFirmwareTest, BoundByItsDecoratedNameFromTheLibraryFile) {
    win::ModuleHandle module =
        win::loadLibrary((testsupport::buildLibraryDir() / "libostrel.so").string());
    ASSERT_NE(module, nullptr);
    auto fn = reinterpret_cast<GenerateFirmwareFn>(
        win::getProcAddress(module, "_GenerateFirmware@8"));
    ASSERT_NE(fn, nullptr);
    // Here the script is given by its full path and the log name is null, which must still
    // succeed. The pointer fn is valid only until freeLibrary below.
    EXPECT_EQ(0u, fn((package() / "kavo_pack.ini").c_str(), nullptr));
    EXPECT_TRUE(fs::exists("kavo_ld.cnf"));
    win::freeLibrary(module);
}

// One change to an otherwise good package: the key that is set, and the result and message that
// must follow. As nothing else differs, the failure can be put down to that key.
struct ScriptCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* value;
    uint32_t result;
    // Searched for as a part of the log, so a case may give just the telling piece. Where the text
    // ends in a newline, the end of the message is pinned as well.
    const char* message;  // expected in fmerror.log
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// The fixture part gives each case a fresh copy of the package, so a key set by one case cannot
// leak into the next.
class ScriptErrorTest : public PackageTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptErrorTest, FailsWithItsResultAndMessage) {
    const ScriptCase& c = GetParam();
    set(c.file, c.section, c.key, c.value);
    EXPECT_EQ(c.result, GenerateFirmware("kavo_pack.ini", nullptr));
    EXPECT_NE(errorLog().find(c.message), std::string::npos) << errorLog();
}

// Each count case relies on the package listing just one such entry: a count of 2147483647 must
// already fail at entry 2, with that entry named in the message, and a count of 2 fails at the
// same place. The lambda at the end turns the name field into the test name, so names must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrorTest,
    ::testing::Values(
        ScriptCase{"VersionKein", "kavo_pack.ini", "PACKAGE", "Version", "Kein", kOstrelScriptEntry,
                   "Section [PACKAGE]: Entry Version not found or invalid configuration\n"},
        ScriptCase{"OptimizeLowerCase", "kavo_pack.ini", "PROTOCOLS", "Optimize", "yes",
                   kOstrelScriptEntry, "Entry Optimize not found"},
        ScriptCase{"UnknownVariable", "kavo_pack.ini", "PACKAGE", "Zielpfad",
                   "%KAVO_OSTREL_UNSET_DIR%\\out", kOstrelUnknownVariable,
                   "Can't find environment variable KAVO_OSTREL_UNSET_DIR!\n"},
        ScriptCase{"UnclosedVariable", "kavo_pack.ini", "PACKAGE", "Zielpfad", "%HOME\\out",
                   kOstrelUnclosedVariable, "End of string found before end"},
        ScriptCase{"NoProtocolArea", "kavo_fw.ini", "FIRMWARE", "NumProtocolStart", "0",
                   kOstrelFirmwareEntry,
                   "Error: Section [FIRMWARE]: Entry NumProtocolStart is 0. \n"},
        ScriptCase{"MissingBinary", "kavo_fw.ini", "FIRMWARE", "BinFile", "nothere.bin",
                   kOstrelFileNotFound, "nothere.bin!\n"},
        ScriptCase{"NoProtocolModule", "kavo_prot.ini", "PROTOCOLS", "NumProtocolFiles", "0",
                   kOstrelProtocolsEntry, "Entry NumProtocolFiles is 0. \n"},
        ScriptCase{"FullFirmware", "kavo_fw.ini", "FIRMWARE", "ProtocolLen_1", "0x1000",
                   kOstrelLocatingFull, "Not enough memory to locate all elements\n"},
        ScriptCase{"PageLimitZeroEnds", "kavo_fw.ini", "FIRMWARE", "PageLimit", "0",
                   kOstrelLocatingFull, "PageLimit is 0"},
        ScriptCase{"MissingCopySource", "kavo_pack.ini", "COPY", "NumFiles", "1",
                   kOstrelScriptEntry, "Entry File_1_Quelle not found"},
        // Counts are believed only as far as the file holds their entries.
        ScriptCase{"AreaCountBeyondTheFile", "kavo_fw.ini", "FIRMWARE", "NumProtocolStart",
                   "2147483647", kOstrelFirmwareEntry,
                   "Section [FIRMWARE]: Entry ProtocolStart_2 not found or invalid configuration\n"},
        ScriptCase{"FlashBlockCountBeyondTheFile", "kavo_fw.ini", "FIRMWARE", "NumFlashBlock",
                   "2147483647", kOstrelFirmwareEntry, "Entry FlashStart_2 not found"},
        ScriptCase{"FlashStoreCountBeyondTheFile", "kavo_fw.ini", "FIRMWARE", "NumFlashStore",
                   "0x7FFFFFFF", kOstrelFirmwareEntry, "Entry FlashStoreStart_2 not found"},
        ScriptCase{"OneFlashStoreMoreThanListed", "kavo_fw.ini", "FIRMWARE", "NumFlashStore",
                   "2", kOstrelFirmwareEntry, "Entry FlashStoreStart_2 not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// 4 GB in pages of one byte, where no module fits a page: refused before locating would
// step through four billion pages, logging each.
TEST_F(GenerateFirmwareTest, AnAreaOfMorePagesThanAnyInterfaceIsRefused) {
    set("kavo_fw.ini", "FIRMWARE", "PageLimit", "1");
    set("kavo_fw.ini", "FIRMWARE", "ProtocolLen_1", "0xFFFFFFFF");
    // The length was set to 0xFFFFFFFF, yet the entry blamed is PageLimit, and the result is the
    // firmware entry code rather than the one for a full firmware.
    EXPECT_EQ(kOstrelFirmwareEntry, GenerateFirmware("kavo_pack.ini", "gen.log"));
    EXPECT_NE(errorLog().find("Section [FIRMWARE]: Entry PageLimit not found or invalid configuration\n"),
              std::string::npos)
        << errorLog();
    // Locating logs this text as it moves on to a further page, so its absence shows that the
    // refusal came before the first step.
    EXPECT_EQ(read("gen.log").find("Using next page"), std::string::npos);
}

// A null and an empty name count alike as no script, while a name without a file has its own
// result. The message is checked only after that last call.
TEST_F(GenerateFirmwareTest, NoScriptOrAMissingOne) {
    EXPECT_EQ(kOstrelNoScript, GenerateFirmware(nullptr, nullptr));
    EXPECT_EQ(kOstrelNoScript, GenerateFirmware("", nullptr));
    EXPECT_EQ(kOstrelFileNotFound, GenerateFirmware("absent_pack.ini", nullptr));
    EXPECT_NE(errorLog().find("Can't find file"), std::string::npos);
}

TEST_F(GenerateFirmwareTest, ScriptWithoutIncludesIsItsOwnInclude) {
    // All keys of the three files in one script.
    std::string all = read("kavo_pack.ini") + "\n" + read("kavo_fw.ini") + "\n" +
                      read("kavo_prot.ini");
    // The text must match to the newline: if a line were missing, find would give npos and erase
    // would throw out_of_range.
    for (const char* line : {"Include=kavo_fw.ini\n", "Include=kavo_prot.ini\n"})
        all.erase(all.find(line), std::string(line).size());
    // The temporary stream closes at the end of this statement, so the script is completely on
    // disk before the generator reads it.
    std::ofstream("single.ini") << all;
    EXPECT_EQ(0u, GenerateFirmware("single.ini", nullptr)) << errorLog();
    EXPECT_TRUE(fs::exists("kavo_ld.cnf"));
}

// Besides the load configuration, the destination receives the firmware binary, the configuration
// binary and the module binaries. The switch affects the binaries alone.
TEST_F(GenerateFirmwareTest, BinariesAreCopiedIntoTheDestinationUnlessSwitchedOff) {
    fs::create_directories("out");
    set("kavo_pack.ini", "PACKAGE", "Zielpfad", "out");
    ASSERT_EQ(0u, GenerateFirmware("kavo_pack.ini", nullptr)) << errorLog();
    for (const char* file : {"kavo_ld.cnf", "kavofw.bin", "config.bin", "kwp.bin", "can.bin"})
        EXPECT_TRUE(fs::exists(fs::path("out") / file)) << file;

    // Emptied between the runs, or the copies of the first run would still lie there and the check
    // for a missing kavofw.bin would fail. Zielpfad stays set to out.
    fs::remove_all("out");
    fs::create_directories("out");
    set("kavo_pack.ini", "PACKAGE", "CopyBinToDest", "NO");
    ASSERT_EQ(0u, GenerateFirmware("kavo_pack.ini", nullptr));
    EXPECT_TRUE(fs::exists("out/kavo_ld.cnf"));
    EXPECT_FALSE(fs::exists("out/kavofw.bin"));
}

// File entries are numbered from 1, so NumFiles of 1 asks for the pair File_1_Quelle and
// File_1_Ziel. Both names here are relative to the package.
TEST_F(GenerateFirmwareTest, CopySectionCopiesInsideThePackage) {
    set("kavo_pack.ini", "COPY", "NumFiles", "1");
    set("kavo_pack.ini", "COPY", "File_1_Quelle", "kwp.c1f");
    set("kavo_pack.ini", "COPY", "File_1_Ziel", "kwp_copy.c1f");
    ASSERT_EQ(0u, GenerateFirmware("kavo_pack.ini", nullptr)) << errorLog();
    EXPECT_EQ(read("kwp.c1f"), read("kwp_copy.c1f"));
}

// A script is data: it must not reach files outside its own folder and its destination.
TEST_F(GenerateFirmwareTest, WritesOutsideThePackageAreRefusedAndTouchNothing) {
    // A sibling of the package folder, which is why the relative path further down reaches it with
    // a single step up. It belongs to the same temporary folder.
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim.txt") << "keep";

    set("kavo_pack.ini", "COPY", "NumFiles", "1");
    set("kavo_pack.ini", "COPY", "File_1_Quelle", "kwp.c1f");
    set("kavo_pack.ini", "COPY", "File_1_Ziel", (outside / "victim.txt").string());
    EXPECT_EQ(kOstrelWriteOutsidePackage, GenerateFirmware("kavo_pack.ini", nullptr));
    EXPECT_NE(errorLog().find("outside the package's folders"), std::string::npos);
    // The result alone would not show whether the file had been truncated before the refusal, so
    // its content is compared after each refused write.
    EXPECT_EQ("keep", read(outside / "victim.txt"));

    // The existence check of the source comes first.
    set("kavo_pack.ini", "COPY", "File_1_Quelle", "absent.c1f");
    // The target is still the outside file, so both errors apply at once and the result shows
    // which check runs first.
    EXPECT_EQ(kOstrelFileNotFound, GenerateFirmware("kavo_pack.ini", nullptr));

    set("kavo_pack.ini", "COPY", "NumFiles", "0");
    set("kavo_pack.ini", "PACKAGE", "Zieldatei", "..\\outside\\victim.txt");
    // With NumFiles back at 0 the copy section cannot be the cause; the refusal now concerns the
    // load configuration itself. The path is written the Windows way and must be translated before
    // its parent step counts.
    EXPECT_EQ(kOstrelWriteOutsidePackage, GenerateFirmware("kavo_pack.ini", nullptr));
    EXPECT_EQ("keep", read(outside / "victim.txt"));

    // A link inside the package that points outside does not open a way out.
    fs::create_directory_symlink(outside, "link");
    set("kavo_pack.ini", "PACKAGE", "Zieldatei", "link\\victim.txt");
    // By its text this path stays within the package, so comparing names alone would accept it;
    // only the resolved link shows where it leads.
    EXPECT_EQ(kOstrelWriteOutsidePackage, GenerateFirmware("kavo_pack.ini", nullptr));
    EXPECT_EQ("keep", read(outside / "victim.txt"));
}

}  // namespace
}  // namespace ostrel_test
