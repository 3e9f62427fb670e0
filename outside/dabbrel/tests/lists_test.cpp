// Dabbrel's records in memory: the lookups the interface API and the assignment tool rely
// on, unlinking and freeing, deep copies and comparisons, and missing arguments.
#include "dabbrel_fixture.h"

namespace dabbrel_test {
namespace {

// Works on records in memory with plain tests that need no install root. The tests follow the
// ownership rules of the lists: Find returns a pointer into the list, Remove unlinks an entry and
// hands it to the caller, a FreeOne function releases that single entry, and freeing the list
// releases what is still linked. Copies share no memory with their source. A failed lookup sets
// its outputs to null, so an old result cannot be taken for a new one.
TEST(DabbrelMaps, AUnitFindsOnlyItsOwnMap) {
    TKavoMapIni* maps = mapIni({{"*", "KNET_any"}, {"b", "KUSB_1"}, {"A", "KUSB_2"}});
    TKavoMap* found = nullptr;
    ASSERT_TRUE(FindUnitMap(maps, "a", &found));
    EXPECT_STREQ(found->device, "KUSB_2");
    EXPECT_FALSE(FindUnitMap(maps, "C", &found));  // no map of its own: "*" is not its map
    EXPECT_EQ(found, nullptr);
    ASSERT_TRUE(FindUnitMap(maps, "*", &found));
    EXPECT_STREQ(found->device, "KNET_any");
    ASSERT_TRUE(FindDevMap(maps, "kusb_1", &found));
    EXPECT_STREQ(found->unit, "b");
    EXPECT_FALSE(FindDevMap(maps, "*", &found));  // devices match by name only
    EXPECT_EQ(found, nullptr);

    TKavoMapIni* exact = mapIni({{"A", "*"}});
    EXPECT_FALSE(FindUnitMap(exact, "B", &found));
    EXPECT_EQ(found, nullptr);
    FreeKavoMapIni(exact);
    FreeKavoMapIni(maps);
}

TEST(DabbrelMaps, TheApiDetachesItsEntryAndFreesTheRest) {
    TKavoMapIni* maps = mapIni({{"A", "KUSB_1"}, {"B", "KUSB_2"}});
    TKavoMap* entry = nullptr;
    ASSERT_TRUE(FindUnitMap(maps, "B", &entry));
    // The count drops from 2 to 1 together with the unlinking, which is what keeps the record
    // valid for CheckKavoMapIni.
    ASSERT_TRUE(RemoveMap(maps, entry));
    EXPECT_EQ(entry->next, nullptr);
    EXPECT_EQ(maps->count, 1);
    EXPECT_TRUE(CheckKavoMapIni(maps));
    EXPECT_FALSE(RemoveMap(maps, entry));  // no longer in the map
    FreeKavoMapIni(maps);
    // The entry outlives the list it came from, because its link was cut before the list was
    // freed.
    EXPECT_STREQ(entry->device, "KUSB_2");
    FreeOneKavoMap(entry);
}

TEST(DabbrelMaps, AddRemoveAllCopyAndCompare) {
    TKavoMapIni* maps = mapIni({});
    // Refused entries leave no trace: the count checked below is 2, from the two valid ones alone.
    EXPECT_FALSE(AddMap(maps, "", "*"));
    EXPECT_FALSE(AddMap(maps, "A", nullptr));
    ASSERT_TRUE(AddMap(maps, "A", "KUSB_1"));
    ASSERT_TRUE(AddMap(maps, "*", "*"));
    EXPECT_EQ(maps->count, 2);
    EXPECT_STREQ(maps->maps->next->unit, "*");  // appended

    TKavoMapIni* copy = nullptr;
    ASSERT_TRUE(CopyTKavoMapIni(maps, &copy));
    EXPECT_TRUE(CmpTKavoMapIni(maps, copy));
    // The change must not reach the original; were the text shared, both sides would change
    // together and still compare equal. Lookups ignore case, comparisons do not.
    copy->maps->device[0] = 'k';  // texts compare with case
    EXPECT_FALSE(CmpTKavoMapIni(maps, copy));
    EXPECT_FALSE(CmpTKavoMap(maps->maps, copy->maps));

    TKavoMap* one = nullptr;
    ASSERT_TRUE(CopyTKavoMap(maps->maps->next, &one));
    EXPECT_EQ(one->next, nullptr);
    EXPECT_TRUE(CmpTKavoMap(one, maps->maps->next));
    FreeOneKavoMap(one);

    // Empties the list but keeps the record itself, which still has to be freed below. The test
    // releases no entry on its own, so it relies on this call to do it.
    ASSERT_TRUE(RemoveAllMaps(maps));
    EXPECT_EQ(maps->count, 0);
    EXPECT_EQ(maps->maps, nullptr);
    FreeKavoMapIni(copy);
    FreeKavoMapIni(maps);
}

TEST(DabbrelFirmware, TheApplicationsOwnSetComesBeforeTheSetForAny) {
    // The set for any application comes first on purpose: a search that stopped at the first match
    // would return ANY for ENGINE.
    TKavoFwTemplates* t =
        templates({fwSet(0x150, "ANY", {"*"}), fwSet(0x150, "OWN", {"x", "Engine"}),
                   fwSet(0x160, "OTHER", {"ENGINE"})});
    TKavoFwSet* set = nullptr;
    TKavoFwAppl* appl = nullptr;
    // Matches in the second set, at its second application, ignoring case. The set of type 0x160
    // also lists ENGINE but is ruled out by its type.
    ASSERT_TRUE(FindFirmwareApplication(t, 0x150, "ENGINE", &set, &appl));
    EXPECT_STREQ(set->path, "OWN");
    EXPECT_STREQ(appl->name, "Engine");
    ASSERT_TRUE(FindFirmwareApplication(t, 0x150, "BRAKES", &set, &appl));
    EXPECT_STREQ(set->path, "ANY");
    // This type has a set, but it neither names BRAKES nor contains "*". Both outputs are cleared,
    // not only the application.
    EXPECT_FALSE(FindFirmwareApplication(t, 0x160, "BRAKES", &set, &appl));
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(appl, nullptr);
    EXPECT_FALSE(FindFirmwareApplication(t, 0x230, "ENGINE", &set, &appl));
    // Searches by type alone, whatever applications the set lists.
    ASSERT_TRUE(FindFirmware(t, 0x160, &set));
    EXPECT_STREQ(set->path, "OTHER");
    EXPECT_FALSE(FindFirmware(t, 0x101, &set));
    FreeKavoFwTemplates(t);
}

// What the interface API does with a found set: a deep copy without applications whose path
// it replaces with a text of its own.
TEST(DabbrelFirmware, TheApisCopyIsIndependentAndOwnsAReplacedPath) {
    TKavoFwTemplates* t = templates({fwSet(0x150, "FIRMWARE\\TRAVET", {"ENGINE"})});
    t->sets->dynamicConcepts = 1;
    TKavoFwSet* copy = nullptr;
    ASSERT_TRUE(CopyTKavoFwSet(t->sets, &copy));
    EXPECT_TRUE(CmpTKavoFwSet(copy, t->sets));
    EXPECT_NE(copy->path, t->sets->path);
    // Only the copy loses its applications. The comparison that fails afterwards shows that the
    // original still has ENGINE.
    ASSERT_TRUE(RemoveAllFwAppl(copy));
    EXPECT_EQ(copy->appls, nullptr);
    EXPECT_FALSE(CmpTKavoFwSet(copy, t->sets));
    // The set owns its path and will free it, so the old text is released here and the new one has
    // to come from the C heap as well.
    free(copy->path);
    copy->path = strdup("/opt/kavo/lib/FIRMWARE/TRAVET");
    copy->receiveTimeout = 9000;  // the driver layer writes its keys into the copy
    EXPECT_EQ(t->sets->receiveTimeout, 5000);
    FreeOneKavoFwSet(copy);

    TKavoFwTemplates* all = nullptr;
    ASSERT_TRUE(CopyTKavoFwTemplates(t, &all));
    EXPECT_TRUE(CmpTKavoFwTemplates(t, all));
    TKavoFwSet* set = all->sets;
    // Takes the only set out, leaving a count of 0 and an empty list, which still counts as valid.
    ASSERT_TRUE(RemoveFwSet(all, set));
    EXPECT_EQ(all->count, 0);
    EXPECT_TRUE(CheckKavoFwTemplates(all));
    TKavoFwAppl* appl = set->appls;
    ASSERT_TRUE(RemoveFwAppl(set, appl));
    // The application is already detached, so a second removal fails and changes nothing.
    EXPECT_FALSE(RemoveFwAppl(set, appl));
    TKavoFwAppl* applCopy = nullptr;
    ASSERT_TRUE(CopyTKavoFwAppl(appl, &applCopy));
    EXPECT_TRUE(CmpTKavoFwAppl(appl, applCopy));
    FreeOneKavoFwAppl(applCopy);
    FreeOneKavoFwAppl(appl);
    // The set no longer holds the application, which was freed on its own above; otherwise it
    // would be freed twice.
    FreeOneKavoFwSet(set);
    ASSERT_TRUE(RemoveAllFwSets(t));
    EXPECT_EQ(t->count, 0);
    FreeKavoFwTemplates(all);
    FreeKavoFwTemplates(t);
}

TEST(DabbrelUnits, FindUnitsAndApplicationsIgnoringCase) {
    TKavoDevIni* ini = devIni(
        {unit("A", "Engine", {dev("ENGINE", 0), dev("GEARBOX", 0)}), unit("_", "Check", {})});
    TUnitSect* u = nullptr;
    TDevSect* d = nullptr;
    ASSERT_TRUE(FindUnit(ini, "a", &u));
    EXPECT_STREQ(u->application, "Engine");
    ASSERT_TRUE(FindUnitApplication(ini, "A", "gearbox", &u, &d));
    EXPECT_STREQ(d->name, "GEARBOX");
    // Unit A exists and only the application is missing, yet the unit output is cleared too.
    // Callers get both or neither.
    EXPECT_FALSE(FindUnitApplication(ini, "A", "BRAKES", &u, &d));
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_FALSE(FindUnit(ini, "B", &u));
    EXPECT_FALSE(FindUnit(ini, "", &u));
    ASSERT_TRUE(FindUnit(ini, "_", &u));
    FreeKavoDevIni(ini);
}

TEST(DabbrelUnits, CopiesAreDeepAndComparisonsSeeEveryField) {
    TUnitSect* original = unit("A", "Engine", {dev("ENGINE", 0), dev("GEARBOX", 20)});
    TUnitSect* copy = nullptr;
    ASSERT_TRUE(CopyTUnitSect(original, &copy));
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_TRUE(CmpTUnitSect(original, copy));
    EXPECT_NE(copy->devs, original->devs);

    // Every one of the ten keys counts.
    int32_t TDevSect::*keys[] = {&TDevSect::ifhTrace,
                                 &TDevSect::comTrace,
                                 &TDevSect::noTraceItems,
                                 &TDevSect::simulation,
                                 &TDevSect::ubattHandling,
                                 &TDevSect::ignitionHandling,
                                 &TDevSect::interfaceDeadlockTimeout,
                                 &TDevSect::kl30Kl15Gaffel,
                                 &TDevSect::testForResume,
                                 &TDevSect::expertMode};
    // Starts from a fresh copy for each key, so the difference found is that key's alone. For
    // GEARBOX, built with base 20, ifhTrace goes from 21 to 22, for instance.
    for (auto key : keys) {
        TDevSect* d = nullptr;
        ASSERT_TRUE(CopyTDevSect(original->devs->next, &d));
        EXPECT_TRUE(CmpTDevSect(d, original->devs->next));
        d->*key += 1;
        EXPECT_FALSE(CmpTDevSect(d, original->devs->next));
        FreeOneDevSect(d);
    }
    copy->autoload = 0;
    EXPECT_FALSE(CmpTUnitSect(original, copy));
    // Put back so that the next comparison can fail only because of the changed name.
    copy->autoload = original->autoload;
    copy->devs->next->name[0] = 'g';
    EXPECT_FALSE(CmpTUnitSect(original, copy));

    TDevSect* gearbox = original->devs->next;
    ASSERT_TRUE(RemoveDev(original, gearbox));
    FreeOneDevSect(gearbox);
    // The units end up with different lists: the original keeps ENGINE, the copy has no
    // applications.
    ASSERT_TRUE(RemoveAllDevs(copy));
    EXPECT_EQ(copy->devs, nullptr);

    // The record takes over both units, so neither may be freed on its own from here on.
    TKavoDevIni* ini = devIni({original, copy});
    // The copy still has the name A. Renaming it gives the record two distinct units, as two units
    // of the same name would be refused by the writer.
    copy->name[0] = 'B';
    TKavoDevIni* iniCopy = nullptr;
    ASSERT_TRUE(CopyTKavoDevIni(ini, &iniCopy));
    EXPECT_TRUE(CmpTKavoDevIni(ini, iniCopy));
    // Unlinks A from the copied record and leaves B, so the two records differ in count and
    // content.
    TUnitSect* removed = iniCopy->units;
    ASSERT_TRUE(RemoveUnit(iniCopy, removed));
    EXPECT_FALSE(CmpTKavoDevIni(ini, iniCopy));
    FreeOneUnitSect(removed);
    ASSERT_TRUE(RemoveAllUnits(ini));
    EXPECT_EQ(ini->count, 0);
    FreeKavoDevIni(ini);
    FreeKavoDevIni(iniCopy);
}

TEST(DabbrelRecords, NullsAreRefusedOrIgnoredWithoutACrash) {
    TKavoSWConfig* config = sampleConfig();
    TKavoSWConfig* copy = nullptr;
    ASSERT_TRUE(CopyTKavoSWConfig(config, &copy));
    EXPECT_TRUE(CmpTKavoSWConfig(config, copy));
    FreeKavoMapIni(copy->mapIni);
    // Has to follow the free above: the pointer would otherwise be released a second time with the
    // whole copy.
    copy->mapIni = nullptr;  // a part may be missing
    EXPECT_FALSE(CmpTKavoSWConfig(config, copy));
    TKavoSWConfig* partial = nullptr;
    ASSERT_TRUE(CopyTKavoSWConfig(copy, &partial));
    EXPECT_EQ(partial->mapIni, nullptr);
    // Two records that lack the same part are equal, just as two null records are.
    EXPECT_TRUE(CmpTKavoSWConfig(copy, partial));

    EXPECT_TRUE(CmpTKavoSWConfig(nullptr, nullptr));
    EXPECT_FALSE(CmpTKavoSWConfig(config, nullptr));
    // Starts out pointing at a live record, so the check that follows proves that a failed copy
    // overwrites the output with null. It owns nothing and is not freed.
    TKavoSWConfig* none = config;
    EXPECT_FALSE(CopyTKavoSWConfig(nullptr, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(CopyTKavoSysIni(config->sysIni, nullptr));
    EXPECT_FALSE(CheckKavoSysIni(nullptr));
    EXPECT_FALSE(CheckKavoDevIni(nullptr));
    EXPECT_FALSE(CheckKavoMapIni(nullptr));
    EXPECT_FALSE(CheckKavoFwSet(nullptr));
    EXPECT_FALSE(CheckKavoFwTemplates(nullptr));
    EXPECT_FALSE(ReadKavoSWConfig(nullptr));
    EXPECT_FALSE(WriteKavoSWConfig(nullptr));
    EXPECT_FALSE(WriteKavoSysIni(nullptr));
    // Here even the place for the result is missing; the lookups below have one and lack the list
    // or the name instead.
    EXPECT_FALSE(FindUnitMap(nullptr, "A", nullptr));
    TKavoMap* map = nullptr;
    EXPECT_FALSE(FindUnitMap(nullptr, "A", &map));
    EXPECT_FALSE(FindUnitMap(config->mapIni, nullptr, &map));
    TKavoFwSet* set = nullptr;
    TKavoFwAppl* appl = nullptr;
    EXPECT_FALSE(FindFirmwareApplication(nullptr, 0x150, "A", &set, &appl));
    EXPECT_FALSE(FindFirmwareApplication(config->fwTemplates, 0x150, nullptr, &set, &appl));
    EXPECT_FALSE(RemoveMap(nullptr, nullptr));
    EXPECT_FALSE(RemoveUnit(config->devIni, nullptr));
    EXPECT_FALSE(ReadKavoDevIniUnits(nullptr));
    EXPECT_FALSE(ReadKavoFwAppl(1, nullptr));
    // Freeing null does nothing, so cleanup code can call these functions without testing first.
    FreeKavoSWConfig(nullptr);
    FreeUnitSect(nullptr);
    FreeKavoFwSet(nullptr);
    FreeOneKavoMap(nullptr);
    FreeKavoSWConfig(partial);
    FreeKavoSWConfig(copy);
    FreeKavoSWConfig(config);
}

}  // namespace
}  // namespace dabbrel_test
