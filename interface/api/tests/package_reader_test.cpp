// The firmware package side of the API: preparing a package, concept selection with the real
// package generator bound (including a firmware that does not fit), and reading back the load
// and DPRAM configurations. The package is the generator's own test package.
#include "admin/context.h"
#include "api_fixture.h"
#include "dabbrel/dabbrel.h"
#include "firmware/load_configuration.h"
#include "firmware/package.h"
#include "firmware/package_reader.h"
#include "hollen/dev_info.h"
#include "testsupport/temp_folder.h"
#include "win/ini_file.h"
#include "testsupport/build_paths.h"

namespace {

namespace fs = std::filesystem;
namespace fw = kavolib::firmware;

// Prepares a copy of the generator's test package, selects concepts in it and reads back the
// resulting files. preparePackage fills a PackageRecord from the ini files and has to succeed
// before a concept is selected; selection then updates the concept set of a variant, stores it in
// kavo_prot.ini and has the load configuration generated, which readLoadConfiguration parses. The
// record and the ini files are the shared state, and several cases edit a key between two calls to
// provoke a result. A second fixture feeds small texts straight to the configuration parsers.
const fs::path kPackage = fs::path(testsupport::testDataDir()) / ".." / ".." / "ostrel" / "tests" / "data" / "package";

class PackageReaderTest : public api_test::ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        dir_ = root_ / "fw";
        fs::copy(kPackage, dir_);
        // The current directory belongs to the whole process, so it is remembered here and put
        // back in TearDown, before the base class finishes with root_. Otherwise later tests would
        // start in this test's folder.
        previous_ = fs::current_path();
        fs::current_path(root_);  // the generator's error log goes here
        useLibraryFolder();
        ASSERT_EQ(0, KavoAdmInit());
    }
    void TearDown() override {
        fs::current_path(previous_);
        ApiTest::TearDown();
    }

    fw::PackageSource source() const { return {dir_, "kavo_pack.ini", "kavo_concepts.ini", "KAVO1"}; }
    // Returns the library's own record 0 by reference, so a test sees what later selections change
    // in it. EXPECT is used because gtest's ASSERT cannot stand in a function that returns a
    // value.
    fw::PackageRecord& prepared() {
        fw::PackageRecord& record = fw::packageRecord(0);
        EXPECT_EQ(0, fw::preparePackage(record, source()));
        return record;
    }
    win::IniFile ini(const char* file) const { return win::IniFile::atNativePath(dir_ / file); }
    // Reads the stored set of variant 1: 64 hex digits, one bit for each of 256 concepts, with the
    // highest concepts in front. Concept 1 alone gives 62 zeros and 02.
    std::string conceptsInUse() const {
        return ini("kavo_prot.ini").getString("PROTOCOLS", "conceptsInUse_1");
    }
    // Lists the files of the generated configuration in their order. The reader also opens each
    // binary and compares its CRC, so a result of 0 says that the listed files exist and match.
    std::vector<std::string> loadedFiles() {
        fw::LoadConfiguration config;
        std::string log;
        EXPECT_EQ(0, fw::readLoadConfiguration(dir_ / "KAVO1_ld.cnf", dir_, config, log)) << log;
        std::vector<std::string> files;
        for (const auto& e : config.entries) files.push_back(e.file);
        return files;
    }

    fs::path dir_;
    fs::path previous_;
};

TEST_F(PackageReaderTest, PrepareMakesThePerDeviceCopyWithFilesInTheFirmwareDirectory) {
    fw::PackageRecord& record = prepared();
    EXPECT_TRUE(record.prepared);
    const win::IniFile copy = ini("KAVO1_pack.ini");
    EXPECT_EQ("KAVO1_ld.cnf", copy.getString("PACKAGE", "ZielDatei"));
    EXPECT_EQ(dir_.string(), copy.getString("PACKAGE", "Zielpfad"));
    EXPECT_EQ((dir_ / "kavofw.bin").string(), ini("kavo_fw.ini").getString("FIRMWARE", "BinFile"));
    EXPECT_EQ((dir_ / "config.bin").string(),
              ini("kavo_prot.ini").getString("PROTOCOLS", "CnfFileBin"));
    // Concept 1 belongs to variant 1, while -1 marks a concept that the package does not offer,
    // here 3.
    EXPECT_EQ(1, record.concepts[1].variant);
    EXPECT_EQ(-1, record.concepts[3].variant);
    EXPECT_EQ(1, record.currentVariant);
    EXPECT_EQ(std::string(64, '0'), conceptsInUse()) << "a missing set is written empty";

    // The copy is refreshed only when the package version changes.
    copy.setString("PACKAGE", "Titel", "mine");
    // The version is still the same, so the edited title survives this call. Once the package
    // script says P2.0, the copy is made anew and the title of the script replaces the edit.
    ASSERT_EQ(0, fw::preparePackage(record, source()));
    EXPECT_EQ("mine", copy.getString("PACKAGE", "Titel"));
    ini("kavo_pack.ini").setString("PACKAGE", "Version", "P2.0");
    ASSERT_EQ(0, fw::preparePackage(record, source()));
    EXPECT_EQ("Test package", copy.getString("PACKAGE", "Titel"));
}

// The steps build on each other: changes to the ini files stay, so each one cures the previous
// error and uncovers the next. The first three need no edit, as they alter a fresh source instead.
TEST_F(PackageReaderTest, PrepareErrors) {
    fw::PackageRecord& record = fw::packageRecord(0);
    fw::PackageSource noConcepts = source();
    noConcepts.conceptsName.clear();
    EXPECT_EQ(55, fw::preparePackage(record, noConcepts));
    fw::PackageSource noDevice = source();
    noDevice.hasDeviceInfo = false;
    EXPECT_EQ(19, fw::preparePackage(record, noDevice));
    fw::PackageSource noName = source();
    noName.virtualName.clear();
    EXPECT_EQ(36, fw::preparePackage(record, noName));

    ini("kavo_concepts.ini").setString("AVAILABLECONCEPTS", "Concept_1F", "12");
    EXPECT_EQ(52, fw::preparePackage(record, source())) << "concept 31 in variant 12";
    ini("kavo_concepts.ini").setString("AVAILABLECONCEPTS", "Concept_1F", "1");
    ini("kavo_prot.ini").setString("CONCEPTPROTOCOLS", "NumProt_1F", "1");
    EXPECT_EQ(52, fw::preparePackage(record, source())) << "Protocol_1F_1 missing";
    // 272 is 256 + 16, so cut to eight bits it would read as protocol 16. The whole number has to
    // be compared with the limit.
    ini("kavo_prot.ini").setString("CONCEPTPROTOCOLS", "Protocol_1F_1", "272");
    EXPECT_EQ(52, fw::preparePackage(record, source())) << "protocol number out of range";
    ini("kavo_prot.ini").setString("CONCEPTPROTOCOLS", "Protocol_1F_1", "2");
    ASSERT_EQ(0, fw::preparePackage(record, source()));
    EXPECT_EQ(1, record.concepts[31].variant);
    ini("kavo_concepts.ini").deleteKey("AVAILABLECONCEPTS", "Concept_1F");

    ini("kavo_fw.ini").setString("FIRMWARE", "CnfFile", "");
    EXPECT_EQ(51, fw::preparePackage(record, source()));
    // The preparation before this one succeeded, so a failure must also take the flag back; the
    // record may not count as prepared on the strength of an earlier call.
    EXPECT_FALSE(record.prepared);
}

TEST_F(PackageReaderTest, MalformedConceptSetIsReadEmptyAndRewritten) {
    // 62 zeros and one more digit make 63 characters, one short of a full set. The text is dropped
    // as a whole, and 64 zeros are written in its place.
    ini("kavo_prot.ini").setString("PROTOCOLS", "conceptsInUse_1", std::string(62, '0') + "2");
    fw::PackageRecord& record = prepared();
    EXPECT_TRUE(record.variantSets[1].none());
    EXPECT_EQ(std::string(64, '0'), conceptsInUse());
}

TEST_F(PackageReaderTest, SelectingAConceptGeneratesFirmwareThatReadsBack) {
    fw::PackageRecord& record = prepared();
    fw::Selection first = fw::selectConcept(record, 1);
    EXPECT_EQ(0u, first.code);
    EXPECT_TRUE(first.reload);
    // Concept 1 is bit 1 of the lowest byte, which stands last in the text, hence 02. The
    // selection is stored as well as kept in the record.
    EXPECT_EQ(std::string(62, '0') + "02", conceptsInUse());
    EXPECT_EQ("1", ini("kavo_prot.ini").getString("PROTOCOLS", "NumProtocolFiles"));
    EXPECT_EQ((std::vector<std::string>{"kavofw.bin", "config.bin", "kwp.bin"}), loadedFiles());

    fw::Selection again = fw::selectConcept(record, 1);
    EXPECT_EQ(0u, again.code);
    EXPECT_FALSE(again.reload) << "already in the current set";
    EXPECT_EQ(fw::kConceptNotAvailable, fw::selectConcept(record, 3).code);
    EXPECT_EQ(53, fw::selectionError(fw::kConceptNotAvailable));
}

TEST_F(PackageReaderTest, FirmwareThatDoesNotFitDropsTheLeastUsedConceptAndRetries) {
    // One page of protocol area: either driver fits, not both.
    ini("kavo_fw.ini").setString("FIRMWARE", "ProtocolLen_1", "0x1000");
    fw::PackageRecord& record = prepared();
    ASSERT_EQ(0u, fw::selectConcept(record, 1).code);
    // Concepts 1 and 2 together exceed the page, so concept 1 is dropped and the firmware is
    // generated again with 2 alone. The caller sees only success and a reload; the stored set ends
    // in 04, which is bit 2.
    fw::Selection second = fw::selectConcept(record, 2);
    EXPECT_EQ(0u, second.code);
    EXPECT_TRUE(second.reload);
    EXPECT_FALSE(record.variantSets[1].test(1));
    EXPECT_TRUE(record.variantSets[1].test(2));
    EXPECT_EQ(std::string(62, '0') + "04", conceptsInUse());
    EXPECT_EQ((std::vector<std::string>{"kavofw.bin", "config.bin", "can.bin"}), loadedFiles());
}

TEST_F(PackageReaderTest, LoadTimeSelectionTakesTheFirstAvailableConcept) {
    fw::PackageRecord& record = prepared();
    fw::Selection selection;
    EXPECT_EQ(0, fw::selectForLoad(record, selection));
    EXPECT_EQ(0u, selection.code);
    EXPECT_TRUE(record.variantSets[1].test(1));
    // The first call found an empty set and took concept 1. Now the set holds it, so the second
    // call leaves everything as it is.
    EXPECT_EQ(0, fw::selectForLoad(record, selection));
    EXPECT_FALSE(selection.reload) << "a set that holds a concept needs nothing";
}

TEST_F(PackageReaderTest, SeventeenProtocolsStayInTheNormalListEighteenSplit) {
    fw::PackageRecord& record = prepared();
    for (int p = 0; p < 18; ++p)
        ini("kavo_prot.ini").setString("AVAILABLEPROTOCOLS", "BinFile_" + std::to_string(p),
                                       "p" + std::to_string(p) + ".bin");
    fw::ProtocolSet needed;
    for (int p = 0; p < 17; ++p) needed.set(p);
    ASSERT_EQ(0u, fw::writeProtocolLists(record, needed));
    EXPECT_EQ(17, ini("kavo_prot.ini").getInt("PROTOCOLS", "NumProtocolFiles", 0));
    EXPECT_FALSE(ini("kavo_prot.ini").hasKey("PROTOCOLS", "NumFilesInExtList"));
    // List numbers start at 1 while protocols start at 0, so protocol 16 stands at position 17.
    // Its name is that of the binary with another extension.
    EXPECT_EQ((dir_ / "p16.c1f").string(),
              ini("kavo_prot.ini").getString("PROTOCOLS", "ProtocolCnf_17"));
    needed.set(17);
    ASSERT_EQ(0u, fw::writeProtocolLists(record, needed));
    // With 18 protocols the normal list falls back to 16, not 17, and the remaining two go to the
    // extended list: 16 + 2 = 18.
    EXPECT_EQ(16, ini("kavo_prot.ini").getInt("PROTOCOLS", "NumProtocolFiles", 0));
    EXPECT_EQ(2, ini("kavo_prot.ini").getInt("PROTOCOLS", "NumFilesInExtList", 0));
    // Protocol 40 has no BinFile entry; the loop above made them for 0 to 17 only.
    needed.set(40);
    EXPECT_EQ(fw::kProtocolFileMissing, fw::writeProtocolLists(record, needed));
}

TEST(ConceptSetText, ByteOfTheHighestConceptsFirst) {
    fw::ConceptSet set;
    set.set(0);
    set.set(255);
    const std::string text = fw::conceptSetText(set);
    // Concept 255 is bit 7 of byte 31, which is written first as 80. Concept 0 is bit 0 of byte 0,
    // which comes last as 01.
    EXPECT_EQ("80" + std::string(60, '0') + "01", text);
    fw::ConceptSet back;
    // 0A is binary 1010, so bits 1 and 3 of the lowest byte are set and bit 0 is not.
    ASSERT_TRUE(fw::parseConceptSet("80" + std::string(60, '0') + "0A", back));
    EXPECT_TRUE(back.test(255) && back.test(1) && back.test(3) && !back.test(0));
    EXPECT_FALSE(fw::parseConceptSet(std::string(63, '0'), back));
    EXPECT_FALSE(fw::parseConceptSet(std::string(62, '0') + "0g", back));
}

class LoadConfigurationTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::copy(kPackage, dir_); }
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the parser opens it. A named stream would still be holding the text back.
    int32_t read(const std::string& text, fw::LoadConfiguration& config, std::string& log) {
        std::ofstream(dir_ / "test.cnf", std::ios::binary) << text;
        return fw::readLoadConfiguration(dir_ / "test.cnf", dir_, config, log);
    }
    testsupport::TempFolder folder_{"loadcfg"};
    const fs::path dir_ = folder_.path();
};

TEST_F(LoadConfigurationTest, GoldenConfigurationOfTheGeneratorReadsWithItsFields) {
    fw::LoadConfiguration config;
    std::string log;
    // The golden file lies outside the package folder, while the binaries it names are looked up
    // in dir_, so the two paths differ.
    ASSERT_EQ(0, fw::readLoadConfiguration(kPackage / ".." / "kavo_ld.golden", dir_, config, log))
        << log;
    ASSERT_EQ(4u, config.entries.size());
    const fw::LoadEntry& app = config.entries[0];
    EXPECT_EQ("KAVOFW  ", app.application);
    EXPECT_TRUE(app.start);
    EXPECT_EQ(0x1000, app.segment);
    EXPECT_EQ(0x100000u, app.loadAddress);
    EXPECT_EQ(0x9017, app.crc);
    EXPECT_TRUE(config.hasStartEntries);
    EXPECT_EQ(0x8000u, config.entries[1].loadAddress);
    EXPECT_EQ(0x200000u, config.entries[1].secondAddress);
}

TEST_F(LoadConfigurationTest, BlocksAndLineErrors) {
    const std::string kwp = "kwp.bin KWP LOAD 0:FFFF 12000 100 12000 100 C7BA\n";
    const std::string start = "blkstart.bin #LPLIST load 0:FFFF ? 2A8 ? 2A8 FFFF\n";
    const std::string stop = "BLKSTOP.BIN #LPLIST LOAD 0:FFFF ? 0 ? 0 FFFF\n";
    fw::LoadConfiguration config;
    std::string log;
    ASSERT_EQ(0, read("; comment\n\n" + kwp + start + kwp + stop, config, log)) << log;
    ASSERT_EQ(4u, config.entries.size());
    EXPECT_EQ(fw::EntryKind::application, config.entries[0].kind);
    EXPECT_EQ(fw::EntryKind::blockStart, config.entries[1].kind);
    // The same kwp line is an application outside a block and a load point between the start and
    // stop lines.
    EXPECT_EQ(fw::EntryKind::loadPoint, config.entries[2].kind);
    EXPECT_EQ(0u, config.entries[1].loadAddress) << "'?' holds no digit";
    // The lines here all say LOAD; the golden configuration above has an entry to be started and
    // sets this flag.
    EXPECT_FALSE(config.hasStartEntries);

    struct Case {
        std::string text;
        int32_t error;
        const char* message;
    } cases[] = {
        {kwp + start + kwp, 3, "line BLKSTOP.BIN missing"},
        {"kwp.bin KWP RUN 0:FFFF 1 1 1 1 C7BA\n", 4, "START/LOAD flag"},
        {"kwp.bin KWP LOAD FFFF 1 1 1 1 C7BA\n", 4, "Error at parsing LOAD"},
        {"kwp.bin KWP LOAD 0:FFFF 1 1 1\n", 4, "Error at parsing LOAD"},
        {"kwp.bin KWP LOAD 0:FFFF 1 1 1 FFFFFFFF C7BA\n", 4, "Error at parsing LOAD"},
        {"kwp.bin KWP LOAD 0:FFFF 1 1 1 1 C7BB\n", 11, "CRC-checksum of binary-file"},
        {"none.bin KWP LOAD 0:FFFF 1 1 1 1 C7BA\n", 6, "Can't open file"},
    };
    for (const Case& c : cases) {
        // Several cases expect the same message, so text left from an earlier case could satisfy
        // the search below.
        log.clear();
        EXPECT_EQ(c.error, read(c.text, config, log)) << c.text;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    // A missing configuration file has its own number, 15, unlike a missing binary named inside
    // one, which gives 6.
    EXPECT_EQ(15, fw::readLoadConfiguration(dir_ / "absent.cnf", dir_, config, log));
}

TEST_F(LoadConfigurationTest, DpramConfiguration) {
    std::ofstream(dir_ / "dpram.cnf") << "; name ch hc cc hb hs cb cs\nKWP 3 10 12 100 200 300 400\n";
    std::vector<fw::DprAdminEntry> entries;
    std::string log;
    ASSERT_EQ(0, fw::readDpramConfiguration(dir_ / "dpram.cnf", entries, log)) << log;
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("KWP     ", entries[0].name);
    EXPECT_EQ(3, entries[0].channel);
    EXPECT_EQ(0x10, entries[0].hostControl);
    EXPECT_EQ(0x400, entries[0].cardBufferSize);
    // Opening the file again replaces the first text. This line has six numbers after the name
    // instead of seven, so it is refused with 4.
    std::ofstream(dir_ / "dpram.cnf") << "KWP 3 10 12 100 200 300\n";
    EXPECT_EQ(4, fw::readDpramConfiguration(dir_ / "dpram.cnf", entries, log));
}

}  // namespace

namespace {

// The context's firmware set names the package script and concepts file; a set without them
// cannot be prepared.
TEST_F(PackageReaderTest, ThePackageNamesComeFromTheContextsFirmwareSet) {
    // The firmware set and the device record hold plain character pointers into these strings, so
    // the strings must live, unchanged, for as long as the context is used.
    std::string path = dir_.string(), script = "kavo_pack.ini", concepts = "kavo_concepts.ini",
                virtualName = "KAVO1";
    TKavoFwSet set{};
    set.path = path.data();
    set.packageScript = script.data();
    set.conceptsFile = concepts.data();
    TDevInfo device{};
    device.virtName = virtualName.data();
    kavolib::KavoContext context;
    context.firmwareSet = &set;
    context.deviceInfo = &device;
    EXPECT_EQ(0, fw::readPackageDescription(context));
    EXPECT_TRUE(fw::packageRecord(0).prepared);

    // A null file name gives the same error 55 as the empty conceptsName in PrepareErrors.
    set.conceptsFile = nullptr;
    EXPECT_EQ(55, fw::readPackageDescription(context));
    context.firmwareSet = nullptr;  // the test owns the records
    context.deviceInfo = nullptr;
}

}  // namespace
