// Dabbrel's file: the shipped default, round trips of every part, refused writes and reads
// of damaged files.
#include <algorithm>
#include <string>
#include <vector>

#include "dabbrel_fixture.h"

namespace dabbrel_test {
namespace {

// Exercises the reader and writer of DABBREL.INI from two sides. Some tests build records in
// memory, write them and read them back, with the Cmp functions judging the result; others put raw
// text into the file and look at what the readers make of it. Single keys and section names are
// checked through win::IniFile, so a mistake shared by reader and writer does not hide. A record
// that was read belongs to the test, and one FreeKavoSWConfig releases it with its lists, while
// pointers from the Find functions only point into it.
TEST_F(DabbrelTest, InitWritesTheShippedDefaultOnlyWhenTheFileIsMissing) {
    ASSERT_TRUE(InitDabbrel());
    TKavoSWConfig* config = nullptr;
    ASSERT_TRUE(ReadKavoSWConfig(&config));
    ASSERT_NE(config->sysIni, nullptr);
    EXPECT_STREQ(config->sysIni->tracePath, "C:\\KAVO\\TRACE");
    EXPECT_STREQ(config->sysIni->simulationPath, "C:\\KAVO\\SIMULATION");
    EXPECT_EQ(config->sysIni->systemTraceIfh, 0);

    TUnitSect* a = nullptr;
    TDevSect* demo = nullptr;
    ASSERT_NE(config->devIni, nullptr);
    EXPECT_EQ(config->devIni->count, 1);
    ASSERT_TRUE(FindUnitApplication(config->devIni, "a", "demo", &a, &demo));
    EXPECT_EQ(demo->simulation, 1);
    EXPECT_EQ(demo->interfaceDeadlockTimeout, 0xFFFF);

    TKavoMap* map = nullptr;
    ASSERT_TRUE(FindUnitMap(config->mapIni, "A", &map));
    EXPECT_STREQ(map->device, "*");

    TKavoFwSet* set = nullptr;
    TKavoFwAppl* appl = nullptr;
    ASSERT_TRUE(FindFirmwareApplication(config->fwTemplates, 0x160, "DEMO", &set, &appl));
    EXPECT_STREQ(set->path, "FIRMWARE\\GLIMMET");
    EXPECT_EQ(set->receiveTimeout, 5000);
    FreeKavoSWConfig(config);

    // An existing file, even a damaged one, is the user's: never replaced.
    writeConfig("[UNITS]\r\nNoOfUnits=0\r\n");
    // Init still reports success when the file is there; only the text comparison shows that it
    // was left alone, down to the line ends.
    ASSERT_TRUE(InitDabbrel());
    EXPECT_EQ(configText(), "[UNITS]\r\nNoOfUnits=0\r\n");
}

TEST_F(DabbrelTest, TheWholeConfigurationRoundTrips) {
    TKavoSWConfig* written = sampleConfig();
    ASSERT_TRUE(WriteKavoSWConfig(written));
    TKavoSWConfig* read = nullptr;
    ASSERT_TRUE(ReadKavoSWConfig(&read));
    // The comparison goes through the four parts, so the single checks below only pin down values
    // that a reader could easily spoil, such as outer blanks and a leading quote.
    EXPECT_TRUE(CmpTKavoSWConfig(written, read));
    EXPECT_STREQ(read->sysIni->simulationPath, " sim folder ");
    EXPECT_STREQ(read->sysIni->systemTraceIfhFunction, "\"DoOpen");
    // The second set is the one whose runmode differs from the default 0. A key that was dropped
    // on writing would read back as 0 here.
    EXPECT_EQ(read->fwTemplates->sets->next->runmode, 2);
    // The type is stored as hexadecimal text, so the reader has to understand the 0x prefix.
    EXPECT_EQ(config().getString("FIRMWARE1", "Type"), "0x150");
    FreeKavoSWConfig(read);
    FreeKavoSWConfig(written);
}

// Every character the reader trims, at either end of a text, comes back as written.
TEST_F(DabbrelTest, TextsEndingInWhatTheReaderTrimsReadBackUnchanged) {
    TKavoSysIni* written = sysIni();
    // Takes the pointer by reference so that the record itself gets the new text. The old text is
    // freed first because the record owns it, and the new one comes from the C heap because
    // FreeKavoSysIni will free it.
    auto replace = [](char*& field, const char* value) {
        free(field);
        field = text(value);
    };
    replace(written->tracePath, "\vC:\\TRACE\f");
    replace(written->simulationPath, "\fsim\v");
    replace(written->systemTraceIfhModul, "\t control \v");
    replace(written->systemTraceIfhFunction, "DoOpen\f");
    ASSERT_TRUE(WriteKavoSysIni(written));
    TKavoSysIni* read = nullptr;
    ASSERT_TRUE(ReadKavoSysIni(&read));
    EXPECT_STREQ(read->tracePath, "\vC:\\TRACE\f");
    EXPECT_STREQ(read->simulationPath, "\fsim\v");
    EXPECT_STREQ(read->systemTraceIfhModul, "\t control \v");
    EXPECT_STREQ(read->systemTraceIfhFunction, "DoOpen\f");
    FreeKavoSysIni(read);
    FreeKavoSysIni(written);
}

TEST_F(DabbrelTest, ShorterListsLeaveNoStaleSectionsBehind) {
    TKavoSWConfig* config1 = sampleConfig();
    // This first, longer write creates the sections that the second one has to clear away: UNIT2,
    // UNIT1_DEVICE2, MAP2, MAP3, FIRMWARE2, FIRMWARE3 and the application section of unit B.
    ASSERT_TRUE(WriteKavoSWConfig(config1));
    // Drop unit B, the application GEARBOX, two maps and two firmware sets.
    TUnitSect* b = config1->devIni->units->next;
    // Removing only unlinks the unit and lowers the count; the record then belongs to the test.
    // Freeing it before it is unlinked would leave the list pointing at released memory.
    ASSERT_TRUE(RemoveUnit(config1->devIni, b));
    FreeOneUnitSect(b);
    TDevSect* gearbox = config1->devIni->units->devs->next;
    ASSERT_TRUE(RemoveDev(config1->devIni->units, gearbox));
    FreeOneDevSect(gearbox);
    TKavoMap* map = config1->mapIni->maps->next;
    RemoveMap(config1->mapIni, map);
    FreeOneKavoMap(map);
    // The list has closed the gap, so the same expression now yields what was the third map.
    map = config1->mapIni->maps->next;
    RemoveMap(config1->mapIni, map);
    FreeOneKavoMap(map);
    // Three sets go down to one: the set behind the first is taken out twice, and the first stays.
    for (int i = 0; i < 2; ++i) {
        TKavoFwSet* behindFirst = config1->fwTemplates->sets->next;
        ASSERT_TRUE(RemoveFwSet(config1->fwTemplates, behindFirst));
        FreeOneKavoFwSet(behindFirst);
    }
    ASSERT_TRUE(WriteKavoSWConfig(config1));

    std::vector<std::string> sections = config().sectionNames();
    // The order of sections in the file is not under test, so both sides are compared sorted. In
    // that order digits come before letters, which puts UNIT1 and UNIT1_DEVICE1 ahead of UNITS.
    std::sort(sections.begin(), sections.end());
    EXPECT_EQ(sections, (std::vector<std::string>{"FIRMWARE", "FIRMWARE1", "MAP1", "MAPS", "SYSTEM",
                                                  "UNIT1", "UNIT1_DEVICE1", "UNITS"}));
    TKavoSWConfig* read = nullptr;
    ASSERT_TRUE(ReadKavoSWConfig(&read));
    EXPECT_TRUE(CmpTKavoSWConfig(config1, read));
    FreeKavoSWConfig(read);
    FreeKavoSWConfig(config1);
}

TEST_F(DabbrelTest, PartsReadAndWriteOnTheirOwn) {
    TKavoSWConfig* sample = sampleConfig();
    ASSERT_TRUE(WriteKavoSWConfig(sample));

    // Units first without applications, then the applications.
    TKavoDevIni* units = devIni({});
    // Fills a record that the caller already has. The applications stay out, so the list under
    // each unit is still null until the next reader runs.
    ASSERT_TRUE(ReadKavoDevIniUnits(units));
    EXPECT_EQ(units->count, 2);
    EXPECT_EQ(units->units->devs, nullptr);
    EXPECT_STREQ(units->units->application, "Engine");
    // Works on the units already in the record, so it has to come after ReadKavoDevIniUnits.
    // Together the two give the same result as reading the part in one go.
    ASSERT_TRUE(ReadKavoDevIniDevs(units));
    EXPECT_TRUE(CmpTKavoDevIni(units, sample->devIni));

    // One more application, written by the application writer alone.
    TDevSect* added = dev("TRANSMISSION", 60);
    // Unit B has BRAKES as its only application, so the link overwritten here is null and nothing
    // is lost. From now on the record owns the added application.
    units->units->next->devs->next = added;
    ASSERT_TRUE(WriteKavoDevIniDevs(units));
    // Unit B goes from one application to two, and the application writer has to update the count
    // kept in the unit's own section.
    EXPECT_EQ(config().getInt("UNIT2", "NoOfDevices", 0), 2);
    TKavoDevIni* again = nullptr;
    ASSERT_TRUE(ReadKavoDevIni(&again));
    EXPECT_TRUE(CmpTKavoDevIni(units, again));
    FreeKavoDevIni(again);
    FreeKavoDevIni(units);

    // One firmware set by number, and its applications.
    TKavoFwSet* set = nullptr;
    // Sets are numbered from 1, so number 2 is the second in the list.
    ASSERT_TRUE(ReadKavoFwSet(2, &set));
    EXPECT_TRUE(CmpTKavoFwSet(set, sample->fwTemplates->sets->next));
    set->receiveTimeout = 800;
    ASSERT_TRUE(WriteKavoFwSet(2, set));
    EXPECT_EQ(config().getInt("FIRMWARE2", "ReceiveTimeout", 0), 800);
    // The list is emptied first, then filled from set 1 although the record came from set 2.
    // Finding ENGINE and BRAKES instead of "*" proves that the number passed in decides the
    // section.
    ASSERT_TRUE(RemoveAllFwAppl(set));
    ASSERT_TRUE(ReadKavoFwAppl(1, set));
    EXPECT_STREQ(set->appls->name, "ENGINE");
    EXPECT_STREQ(set->appls->next->name, "BRAKES");
    FreeOneKavoFwSet(set);
    TKavoFwSet* none = nullptr;
    // The sample has three sets, so 4 is past the end and 0 lies below the first number. Both
    // leave the output null.
    EXPECT_FALSE(ReadKavoFwSet(4, &none));
    EXPECT_FALSE(ReadKavoFwSet(0, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(WriteKavoFwSet(0, sample->fwTemplates->sets));

    // The map into an existing record, and the system section.
    TKavoMapIni* maps = mapIni({{"X", "Y"}});
    // The record starts with the map X to Y. It equals the sample afterwards only if reading
    // replaces the old entries instead of adding to them.
    ASSERT_TRUE(ReadKavoMapIniMaps(maps));
    EXPECT_TRUE(CmpTKavoMapIni(maps, sample->mapIni));
    FreeKavoMapIni(maps);
    TKavoSysIni* sys = nullptr;
    ASSERT_TRUE(ReadKavoSysIni(&sys));
    EXPECT_TRUE(CmpTKavoSysIni(sys, sample->sysIni));
    sys->systemTraceIfhLevel = 1;
    ASSERT_TRUE(WriteKavoSysIni(sys));
    EXPECT_EQ(config().getInt("SYSTEM", "SystemTraceIfhLevel", 0), 1);
    FreeKavoSysIni(sys);
    FreeKavoSWConfig(sample);
}

TEST_F(DabbrelTest, InvalidRecordsAreNeverWritten) {
    ASSERT_TRUE(InitDabbrel());
    // Kept as the reference for the whole test: a refused write must leave exactly this text.
    const std::string before = configText();

    enum Part { kSys, kDev, kMap, kFw };
    // For the units part the three writers are joined by OR, so the result is false only when all
    // three refuse the record. One that accepted it would make the case fail.
    auto writePart = [](const TKavoSWConfig* c, Part part) -> int32_t {
        switch (part) {
            case kSys:
                return WriteKavoSysIni(c->sysIni);
            case kDev:
                return WriteKavoDevIni(c->devIni) || WriteKavoDevIniUnits(c->devIni) ||
                       WriteKavoDevIniDevs(c->devIni);
            case kMap:
                return WriteKavoMapIni(c->mapIni);
            case kFw:
                return WriteKavoFwTemplates(c->fwTemplates);
        }
        // Counts as a successful write, so a part without a branch of its own would fail the test
        // instead of passing unnoticed.
        return 1;
    };
    // One way to break an otherwise valid sample. Each entry spoils one field: the unit count says
    // 3 for two units, renaming B to "a" collides with A because names ignore case, and 0x10000 is
    // one above the largest deadlock time-out, 0xFFFF.
    struct Case {
        const char* what;
        Part part;
        void (*spoil)(TKavoSWConfig*);
    } cases[] = {
        {"negative trace size", kSys, [](TKavoSWConfig* c) { c->sysIni->maxTraceFileSize = -1; }},
        {"line break in a text", kSys, [](TKavoSWConfig* c) { c->sysIni->tracePath[2] = '\n'; }},
        {"carriage return ending a text", kSys,
         [](TKavoSWConfig* c) { c->sysIni->tracePath[strlen(c->sysIni->tracePath) - 1] = '\r'; }},
        {"unnamed unit", kDev, [](TKavoSWConfig* c) { c->devIni->units->name[0] = '\0'; }},
        {"two units named a", kDev,
         [](TKavoSWConfig* c) { c->devIni->units->next->name[0] = 'a'; }},
        {"unit count", kDev, [](TKavoSWConfig* c) { c->devIni->count = 3; }},
        {"application twice", kDev,
         [](TKavoSWConfig* c) { strcpy(c->devIni->units->devs->next->name, "engine"); }},
        {"deadlock time-out above 16 bits", kDev,
         [](TKavoSWConfig* c) { c->devIni->units->devs->interfaceDeadlockTimeout = 0x10000; }},
        {"negative device key", kDev,
         [](TKavoSWConfig* c) { c->devIni->units->devs->comTrace = -1; }},
        {"map without unit", kMap, [](TKavoSWConfig* c) { c->mapIni->maps->unit[0] = '\0'; }},
        {"map count", kMap, [](TKavoSWConfig* c) { c->mapIni->count = 7; }},
        {"firmware without path", kFw,
         [](TKavoSWConfig* c) { c->fwTemplates->sets->path[0] = '\0'; }},
        {"firmware type 0", kFw, [](TKavoSWConfig* c) { c->fwTemplates->sets->type = 0; }},
        {"receive time-out 0", kFw,
         [](TKavoSWConfig* c) { c->fwTemplates->sets->receiveTimeout = 0; }},
        {"runmode 3", kFw, [](TKavoSWConfig* c) { c->fwTemplates->sets->runmode = 3; }},
        {"dpram width 2", kFw, [](TKavoSWConfig* c) { c->fwTemplates->sets->dpramWidth = 2; }},
        {"set count", kFw, [](TKavoSWConfig* c) { c->fwTemplates->count = 1; }},
    };
    // A fresh sample is built for each case, so one defect cannot cover up another.
    for (const Case& c : cases) {
        TKavoSWConfig* config = sampleConfig();
        c.spoil(config);
        EXPECT_FALSE(writePart(config, c.part)) << c.what;
        EXPECT_EQ(configText(), before) << c.what;
        // The whole configuration reports the failed part (the valid parts are written).
        EXPECT_FALSE(WriteKavoSWConfig(config)) << c.what;
        FreeKavoSWConfig(config);
        // The valid parts were written by the call above, so the file is put back before the next
        // case compares against it.
        writeConfig(before);
    }
}

TEST_F(DabbrelTest, DamagedFilesGiveNoPartRatherThanAWrongOne) {
    TKavoSWConfig* config = nullptr;
    EXPECT_FALSE(ReadKavoSWConfig(&config));  // no file at all
    EXPECT_EQ(config, nullptr);

    // A damaged file and which of the four parts must still come back. A part is given whole or
    // not at all: with NoOfUnits=2 and only UNIT1 present, no units part is returned, not even the
    // unit that was found. Missing SYSTEM or UNITS sections are errors, whereas missing MAPS or
    // FIRMWARE sections simply give an empty part.
    struct Case {
        const char* what;
        const char* file;
        bool sys, dev, map, fw;
    } cases[] = {
        {"no system section", "[UNITS]\nNoOfUnits=0\n", false, true, true, true},
        {"no units section", "[SYSTEM]\n", true, false, true, true},
        {"unit section missing", "[SYSTEM]\n[UNITS]\nNoOfUnits=2\n[UNIT1]\nName=A\n", true, false,
         true, true},
        {"application section missing",
         "[SYSTEM]\n[UNITS]\nNoOfUnits=1\n[UNIT1]\nName=A\nNoOfDevices=1\n", true, false, true,
         true},
        {"huge application count",
         "[SYSTEM]\n[UNITS]\nNoOfUnits=1\n[UNIT1]\nName=A\nNoOfDevices=2000000000\n", true, false,
         true, true},
        {"map section missing", "[SYSTEM]\n[UNITS]\n[MAPS]\nNoOfMaps=1\n", true, true, false, true},
        {"map without device", "[SYSTEM]\n[UNITS]\n[MAPS]\nNoOfMaps=1\n[MAP1]\nUnit=A\n", true,
         true, false, true},
        {"firmware set without path",
         "[SYSTEM]\n[UNITS]\n[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=0x150\n", true, true, true,
         false},
        {"negative trace size", "[SYSTEM]\nMaxTraceFileSize=-5\n[UNITS]\n", false, true, true,
         true},
    };
    for (const Case& c : cases) {
        writeConfig(c.file);
        // The pointer from the previous round has been freed, so it is cleared before it is used
        // again.
        config = nullptr;
        // Reading succeeds as a whole even when a part is damaged. Callers therefore have to test
        // each part for null before using it.
        ASSERT_TRUE(ReadKavoSWConfig(&config)) << c.what;
        EXPECT_EQ(config->sysIni != nullptr, c.sys) << c.what;
        EXPECT_EQ(config->devIni != nullptr, c.dev) << c.what;
        EXPECT_EQ(config->mapIni != nullptr, c.map) << c.what;
        EXPECT_EQ(config->fwTemplates != nullptr, c.fw) << c.what;
        // Also has to cope with the missing part, since most cases leave one pointer null.
        FreeKavoSWConfig(config);
    }
}

TEST_F(DabbrelTest, MissingKeysReadAsTheirDefaults) {
    // Holds little more than names, counts and the firmware type and path, so the values checked
    // below come from the reader and not from the file.
    writeConfig(
        "[SYSTEM]\n[UNITS]\nNoOfUnits=1\n[UNIT1]\nName=A\nNoOfDevices=1\n"
        "[UNIT1_DEVICE1]\nName=APP\n[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=0x105\nPath=fw\n");
    TKavoSWConfig* config = nullptr;
    ASSERT_TRUE(ReadKavoSWConfig(&config));
    EXPECT_EQ(config->sysIni->maxTraceFileSize, 2048);
    EXPECT_STREQ(config->sysIni->tracePath, "");
    EXPECT_EQ(config->devIni->units->devs->interfaceDeadlockTimeout, 0xFFFF);
    EXPECT_EQ(config->devIni->units->devs->simulation, 0);
    // Without a MAPS section the part exists with a count of 0; null is kept for a damaged one.
    EXPECT_EQ(config->mapIni->count, 0);
    const TKavoFwSet* set = config->fwTemplates->sets;
    EXPECT_EQ(set->receiveTimeout, 5000);
    EXPECT_EQ(set->memcs16, 1);
    EXPECT_EQ(set->dpramBug, 1);
    EXPECT_EQ(set->runmode, 0);
    EXPECT_EQ(set->appls, nullptr);
    FreeKavoSWConfig(config);
}

}  // namespace
}  // namespace dabbrel_test
