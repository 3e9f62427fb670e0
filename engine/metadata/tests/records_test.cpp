// The four small records over tests/data/records.xml: creation and identity, the method shape
// (null out pointers, errors and their chains), what each value reads and when it is read
// again (counted through a counting provider), and many threads asking at once.
#include <functional>
#include <latch>
#include <thread>

#include "application_id.h"
#include "data_structure.h"
#include "detection_rule.h"
#include "kernel/assign_msg_group.h"
#include "metadata_fixtures.h"
#include "phase_rule.h"
#include "testsupport/build_paths.h"

namespace metadata::test {
namespace {

// A new record holding `item` and a reference on `provider`.
template <class R>
com::Ptr<R> makeRecord(CDataProvider* provider, const com::Variant& item = {}) {
    R* raw = nullptr;
    // The checks in this helper use EXPECT, because the ASSERT macros of gtest return without a
    // value and so do not compile in a function that returns one.
    EXPECT_EQ(R::CreateInstance(&raw), S_OK);
    // CreateInstance hands the record over with a count of zero, so this Ptr takes the first
    // reference before anything else touches the record.
    com::Ptr<R> record(raw);
    record->setItem(item.get());
    // The record keeps its own reference on the provider, so it may outlive the fixture's holder.
    record->setProvider(provider);
    return record;
}

// Flattens a collection into plain numbers so that a test can compare order, length and content in
// one step. Positions start at 0 and are passed as VT_I4 variants.
std::vector<int32_t> valuesOf(IQzCollection* c) {
    std::vector<int32_t> out;
    int32_t count = 0;
    EXPECT_EQ(c->get_Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        com::Variant v;
        EXPECT_EQ(c->get_Item(com::Variant(i).get(), v.out()), S_OK);
        // An element of another type becomes -999. The list keeps its length, and the comparison
        // fails visibly instead of reading the wrong member of the variant's union.
        out.push_back(v.vt() == VT_I4 ? v.get().lVal : -999);
    }
    return out;
}

// Each test gets its own provider over records.xml, so the read counts start at zero and no test
// sees another's cache. The helpers below walk the document by name and position and return items;
// makeRecord then ties an item to the provider that will read its values.
class MetadataRecords : public MetadataTest {
  protected:
    com::Variant product(int32_t index = 0) {
        return counting->ExtractItem(u"ProductInformation", index);
    }
    // Goes from the first product to its first Supported_ECMIDs and then to the PhaseRules entry
    // at this index. The intermediate variants are temporaries that live until the full expression
    // ends, so the references taken with get() stay valid through the nested calls.
    com::Variant rule(int32_t index) {
        return counting->ExtractItem(counting->ExtractItem(product().get(), u"Supported_ECMIDs", 0)
                                         .get(),
                                     u"PhaseRules", index);
    }
    com::Variant applId(int32_t index) {
        return counting->ExtractItem(product().get(), u"Supported_ApplIDs", index);
    }
    com::Variant structure(int32_t index) {
        return counting->ExtractItem(counting->ExtractItem(product().get(), u"Suported_Phases", 0)
                                         .get(),
                                     u"SupportedDataStructure_Location", index);
    }
    // A detection rule works on two sources instead of one item: a single DetectionMode element
    // and the whole StaticAddresses collection of the same product. makeRecord is therefore called
    // with an empty item, and both sources are set afterwards.
    com::Ptr<CDetectionRule> detectionRule(int32_t productIndex, int32_t modeIndex = 0) {
        com::Ptr<CDetectionRule> rule = makeRecord<CDetectionRule>(counting);
        com::Variant owner = product(productIndex);
        rule->setModeItem(counting->ExtractItem(owner.get(), u"DetectionMode", modeIndex).get());
        rule->setStaticAddressItems(counting->ExtractItem(owner.get(), u"StaticAddresses"));
        return rule;
    }

    // Set when the counting provider is destroyed. It is declared before the provider and its
    // holder because members are destroyed in reverse order: the holder's last release may still
    // write this flag, which must then exist.
    bool providerGone = false;
    // A plain pointer for calls and counters; the reference itself belongs to the holder declared
    // next. After the holder gives it up, this pointer is valid only while some record keeps the
    // provider alive.
    CountingProvider* counting = CountingProvider::over(
        loadedProvider(testsupport::testDataDir() + "/records.xml"), &providerGone);
    ProviderRef holder{counting};
};

// Runs the whole life of one record class: a refused null pointer, creation with a count of zero,
// and destruction by the first Release that brings the count back to zero.
template <class R>
void expectCreation() {
    EXPECT_EQ(R::CreateInstance(nullptr), E_POINTER);
    const int32_t before = com::detail::moduleObjectCount().load();
    // Starts from a non-null value, so a CreateInstance that returned S_OK without writing the
    // pointer would not look like success by accident. The value is never dereferenced unless the
    // call succeeds.
    R* raw = reinterpret_cast<R*>(1);
    ASSERT_EQ(R::CreateInstance(&raw), S_OK);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->referenceCount(), 0u);  // the caller takes the first reference
    EXPECT_EQ(com::detail::moduleObjectCount().load(), before + 1);  // the library stays loaded
    // Takes the count from 0 to 1, and the Release takes it back to 0, which destroys the record.
    // The module count must fall back to its earlier value, and raw must not be used after that.
    raw->AddRef();
    raw->Release();
    EXPECT_EQ(com::detail::moduleObjectCount().load(), before);
}

TEST_F(MetadataRecords, CreationGivesAnUnreferencedRecord) {
    // A failed ASSERT inside the helper returns from the helper alone, so the remaining classes
    // are still checked.
    expectCreation<CPhaseRule>();
    expectCreation<CDetectionRule>();
    expectCreation<CApplicationID>();
    expectCreation<CDataStructure>();
}

TEST_F(MetadataRecords, AnswerTheirOwnInterfaceOnly) {
    // The local variable is already in scope inside its own initializer and hides the fixture's
    // method of the same name, which is why the call needs this->.
    com::Ptr<CPhaseRule> rule = makeRecord<CPhaseRule>(counting, this->rule(0));
    com::Ptr<IQzPhaseRule> own = rule.as<IQzPhaseRule>();
    com::Ptr<IDispatch> dispatch;
    ASSERT_EQ(own->QueryInterface(iidOf<IDispatch>(), dispatch.putVoid()), S_OK);
    // The interface derives from IDispatch, and both requests must give the same address: the
    // record has one dispatch identity, not a second object for scripting callers.
    EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(own.get()));
    // A refused QueryInterface must also clear the out pointer. Starting at 1 makes a pointer left
    // untouched distinguishable from one set to null.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(own->QueryInterface(iidOf<IQzAssignMsgGroup>(), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(own->QueryInterface(iidOf<IQzDataStructure>(), &none), E_NOINTERFACE);

    com::Ptr<CApplicationID> id = makeRecord<CApplicationID>(counting, applId(0));
    com::Ptr<ISupportErrorInfo> errors = id.as<ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iidOf<IQzApplicationID>()), S_OK);
    // S_FALSE is a success code, so a check for mere success would not tell yes from no. The
    // record claims rich errors for its own interface alone, not for the IDispatch it derives
    // from.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iidOf<IDispatch>()), S_FALSE);
}

TEST_F(MetadataRecords, ANullOutPointerFailsWithTwoRecords) {
    com::Ptr<IQzPhaseRule> rule = makeRecord<CPhaseRule>(counting, this->rule(0));
    com::Ptr<IQzDetectionRule> detection = detectionRule(0);
    com::Ptr<IQzApplicationID> id = makeRecord<CApplicationID>(counting, applId(1));
    com::Ptr<IQzDataStructure> ds = makeRecord<CDataStructure>(counting, structure(0));
    // Shared by the valid arguments of the three GetApplicationIDDetails rows. The record used
    // there has location 4754 and length 2, so either value written before the null check would
    // show up here.
    int32_t n = 0;
    // One call with a null argument, the method name expected as the outer entry of the error
    // chain, and the interface the error must be reported for.
    struct Row {
        std::function<HRESULT()> call;
        const char* hop;
        GUID iid;
    };
    const std::vector<Row> rows = {
        {[&] { return rule->get_Phase(nullptr); }, "CPhaseRule::get_Phase", iidOf<IQzPhaseRule>()},
        {[&] { return rule->get_Version(nullptr); }, "CPhaseRule::get_Version",
         iidOf<IQzPhaseRule>()},
        {[&] { return rule->get_ECM_ID(nullptr); }, "CPhaseRule::get_ECM_ID",
         iidOf<IQzPhaseRule>()},
        {[&] { return detection->get_DetectionMode(nullptr); },
         "CDetectionRule::get_DetectionMode", iidOf<IQzDetectionRule>()},
        {[&] { return detection->get_StaticAddresses(nullptr); },
         "CDetectionRule::get_StaticAddresses", iidOf<IQzDetectionRule>()},
        {[&] { return id->get_ApplicationID(nullptr); }, "CApplicationID::get_ApplicationID",
         iidOf<IQzApplicationID>()},
        {[&] { return id->GetApplicationIDDetails(nullptr, &n, &n); },
         "CApplicationID::GetApplicationIDDetails", iidOf<IQzApplicationID>()},
        {[&] { return id->GetApplicationIDDetails(&n, nullptr, &n); },
         "CApplicationID::GetApplicationIDDetails", iidOf<IQzApplicationID>()},
        {[&] { return id->GetApplicationIDDetails(&n, &n, nullptr); },
         "CApplicationID::GetApplicationIDDetails", iidOf<IQzApplicationID>()},
        {[&] { return ds->get_Phase(nullptr); }, "CDataStructure::get_Phase",
         iidOf<IQzDataStructure>()},
        {[&] { return ds->get_ParameterDefinition(nullptr); },
         "CDataStructure::get_ParameterDefinition", iidOf<IQzDataStructure>()},
        {[&] { return ds->get_BitMapping(nullptr); }, "CDataStructure::get_BitMapping",
         iidOf<IQzDataStructure>()},
        {[&] { return ds->get_Location(nullptr); }, "CDataStructure::get_Location",
         iidOf<IQzDataStructure>()},
    };
    for (const Row& row : rows) {
        Failure failure = threadFailure(row.call());
        EXPECT_EQ(failure.hr, E_POINTER) << row.hop;
        // The chain runs from the cause outwards: first the message of the failed check, then the
        // method that passed it on to the caller.
        EXPECT_EQ(failure.chain, (std::vector<std::string>{kInvalidPointer, row.hop}));
        EXPECT_EQ(failure.guid, row.iid) << row.hop;
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(counting->reads(u"ApplID_Location"), 0);  // checked before anything is read
}

TEST_F(MetadataRecords, DetectionModeComparesTheWholeTextWithoutCase) {
    struct Row {
        int32_t product, mode;
        QzDetectionModeEnum expected;
    };
    const Row rows[] = {
        {0, 0, DETECTIONMODE_J1939_DDR_AM_DYNAMIC_STATIC},
        {1, 0, DETECTIONMODE_J1939_DDR_AM_DYNAMIC_STATIC},  // lower case
        {1, 1, QzDetectionModeEnum(0)},                     // a blank after the name
        {1, 2, DETECTIONMODE_J1939_DDR_AM_STATIC},
    };
    for (const Row& row : rows) {
        com::Ptr<CDetectionRule> rule = detectionRule(row.product, row.mode);
        // Starts at -1, which no row expects, so the 0 for an unknown name must have been written
        // by the call. An unknown name is not an error: the call still returns S_OK.
        QzDetectionModeEnum mode = QzDetectionModeEnum(-1);
        ASSERT_EQ(rule->get_DetectionMode(&mode), S_OK);
        EXPECT_EQ(mode, row.expected) << row.product << "/" << row.mode;
    }
}

TEST_F(MetadataRecords, StaticAddressesComeAsANewCollectionEachTime) {
    com::Ptr<CDetectionRule> rule = detectionRule(0);
    com::Ptr<IQzCollection> first, second, third;
    ASSERT_EQ(rule->get_StaticAddresses(first.put()), S_OK);
    ASSERT_EQ(rule->get_StaticAddresses(second.put()), S_OK);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(valuesOf(first), (std::vector<int32_t>{0, 1}));
    // Changes only the caller's copy. If the rule handed out its cache, the third collection would
    // read 0, 1, 7.
    ASSERT_EQ(first->Add(com::Variant(int32_t(7)).get()), S_OK);
    ASSERT_EQ(rule->get_StaticAddresses(third.put()), S_OK);
    EXPECT_EQ(valuesOf(second), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(valuesOf(third), (std::vector<int32_t>{0, 1}));
    // The document has two addresses, so three calls without a cache would read six times.
    EXPECT_EQ(counting->reads(u"StaticAddress"), 2);  // read once, into the rule's cache
}

TEST_F(MetadataRecords, AStaticAddressReadThatFailsKeepsNothing) {
    // The second address of LOW has no StaticAddress: every call fails, none serves 39 alone.
    com::Ptr<CDetectionRule> broken = detectionRule(1);
    // Reused for both rules. It stays null through the failing calls, which shows that no partly
    // filled collection reaches the caller.
    com::Ptr<IQzCollection> out;
    for (int call = 0; call < 2; ++call) {
        Failure failure = threadFailure(broken->get_StaticAddresses(out.put()));
        EXPECT_EQ(failure.hr, E_FAIL);
        EXPECT_EQ(failure.chain, (std::vector<std::string>{kInvalidPointer,
                                                           "CDetectionRule::get_StaticAddresses"}));
        EXPECT_FALSE(out);
    }
    // A read that fails once: the next call reads all of them again.
    com::Ptr<CDetectionRule> rule = detectionRule(0);
    // Makes one StaticAddress read fail, so the first call ends in E_FAIL. The second must start
    // from an empty list: addresses kept from the failed attempt would appear twice or be served
    // without the rest.
    counting->failNext(u"StaticAddress");
    EXPECT_EQ(rule->get_StaticAddresses(out.put()), E_FAIL);
    ASSERT_EQ(rule->get_StaticAddresses(out.put()), S_OK);
    EXPECT_EQ(valuesOf(out), (std::vector<int32_t>{0, 1}));
}

// Two rules share one provider, so the counts at the end are sums over both. The second rule is
// asked for its version alone, which is why Phase and ECM_ID are counted once and Version twice.
TEST_F(MetadataRecords, PhaseRuleReadsEachValueOnceItIsKnown) {
    com::Ptr<CPhaseRule> rule = makeRecord<CPhaseRule>(counting, this->rule(0));
    com::Ptr<CPhaseRule> zero = makeRecord<CPhaseRule>(counting, this->rule(1));
    // The first pass reads from the document, and the second must give the same values and types
    // out of the record.
    for (int call = 0; call < 2; ++call) {
        com::Variant version;
        ASSERT_EQ(rule->get_Version(version.out()), S_OK);
        EXPECT_EQ(version.vt(), VT_I4);
        EXPECT_EQ(version.get().lVal, 83886080);
        ASSERT_EQ(zero->get_Version(version.out()), S_OK);
        EXPECT_EQ(version.vt(), VT_I4);
        EXPECT_EQ(version.get().lVal, 0);
        com::Bstr phase, ecm;
        ASSERT_EQ(rule->get_Phase(phase.out()), S_OK);
        ASSERT_EQ(rule->get_ECM_ID(ecm.out()), S_OK);
        EXPECT_EQ(text(phase), "PHASE3");
        EXPECT_EQ(text(ecm), "Q1");
    }
    EXPECT_EQ(counting->reads(u"Version"), 2);  // one per rule: a read 0 is known
    EXPECT_EQ(counting->reads(u"Phase"), 1);
    EXPECT_EQ(counting->reads(u"ECM_ID"), 1);
}

TEST_F(MetadataRecords, PhaseRuleFailuresAreReadAgain) {
    com::Ptr<CPhaseRule> noEcm = makeRecord<CPhaseRule>(counting, rule(2));
    com::Bstr out;
    Failure failure = threadFailure(noEcm->get_ECM_ID(out.out()));
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.chain, (std::vector<std::string>{kInvalidPointer, "CPhaseRule::get_ECM_ID"}));
    // One missing value does not spoil the record: after the failed ECM_ID the same rule still
    // answers for its phase.
    ASSERT_EQ(noEcm->get_Phase(out.out()), S_OK);
    EXPECT_EQ(text(out), "PHASE2");

    // Here the elements exist but are empty, which gives the "not available" text, while the
    // absent ECM_ID above gave the invalid pointer text.
    com::Ptr<CPhaseRule> empty = makeRecord<CPhaseRule>(counting, rule(3));
    com::Variant version(int32_t(99));
    for (int call = 0; call < 2; ++call) {
        // Passes the address of a variant that already holds 99, so that the check after the loop
        // can tell whether a failing call wrote to it.
        failure = threadFailure(empty->get_Version(version.ptr()));
        EXPECT_EQ(failure.hr, E_FAIL);
        EXPECT_EQ(failure.chain,
                  (std::vector<std::string>{kNotAvailable, "CPhaseRule::get_Version"}));
        EXPECT_EQ(threadFailure(empty->get_Phase(out.out())).hr, E_FAIL);
    }
    EXPECT_EQ(version.get().lVal, 99);  // not written on failure
    // One read for each of the two failed calls: a failure is not remembered as an answer.
    EXPECT_EQ(counting->reads(u"Version"), 2);
}

TEST_F(MetadataRecords, ApplicationIdReadsAgainWhatReadsZero) {
    // The last three fields show the rule: a number that reads as 0 counts as not yet known and is
    // fetched again at the next call, while a non-zero one is kept. For TQ, location 4754 and
    // length 2 are read once, but offset 0 twice. This differs from CPhaseRule, where a version of
    // 0 is kept.
    struct Row {
        int32_t index;
        const char* id;
        int32_t location, offset, length;
        int locationReads, offsetReads, lengthReads;  // after two calls
    };
    const Row rows[] = {
        {0, "NULL", 0, 0, 0, 2, 2, 2},
        {1, "TQ", 4754, 0, 2, 1, 2, 1},
    };
    for (const Row& row : rows) {
        // A fresh provider for each row, so that the counts of one row do not add to those of the
        // next, and the fixture's own counters stay at zero for the last part of the test.
        CountingProvider* own = CountingProvider::over(
            loadedProvider(testsupport::testDataDir() + "/records.xml"));
        ProviderRef ownRef(own);
        // The item is taken through the fixture's provider, but the record reads its values
        // through its own one, so that is where the counts appear.
        com::Ptr<CApplicationID> id = makeRecord<CApplicationID>(own, applId(row.index));
        for (int call = 0; call < 2; ++call) {
            com::Bstr text;
            // Starts at -1, because 0 is an expected result and would hide an argument that was
            // never written.
            int32_t location = -1, offset = -1, length = -1;
            ASSERT_EQ(id->get_ApplicationID(text.out()), S_OK);
            ASSERT_EQ(id->GetApplicationIDDetails(&location, &offset, &length), S_OK);
            EXPECT_EQ(text.ansi(), row.id);
            EXPECT_EQ(location, row.location);
            EXPECT_EQ(offset, row.offset);
            EXPECT_EQ(length, row.length);
        }
        EXPECT_EQ(own->reads(u"ApplID"), 1) << row.id;
        EXPECT_EQ(own->reads(u"ApplID_Location"), row.locationReads) << row.id;
        EXPECT_EQ(own->reads(u"ApplID_Offset"), row.offsetReads) << row.id;
        EXPECT_EQ(own->reads(u"ApplID_Length"), row.lengthReads) << row.id;
    }

    // Without an offset the call fails and writes nothing; the location read stays kept.
    com::Ptr<CApplicationID> noOffset = makeRecord<CApplicationID>(counting, applId(2));
    int32_t location = -1, offset = -1, length = -1;
    for (int call = 0; call < 2; ++call) {
        Failure failure =
            threadFailure(noOffset->GetApplicationIDDetails(&location, &offset, &length));
        EXPECT_EQ(failure.chain, (std::vector<std::string>{
                                     kInvalidPointer, "CApplicationID::GetApplicationIDDetails"}));
    }
    // The three counts and values fix the order of work: the location is read and kept, the
    // missing offset stops the call, and the length is never reached. The out arguments are
    // written only once all three numbers are there, so they still hold -1.
    EXPECT_EQ(location, -1);
    EXPECT_EQ(counting->reads(u"ApplID_Location"), 1);
    EXPECT_EQ(counting->reads(u"ApplID_Length"), 0);
}

TEST_F(MetadataRecords, DataStructureFindsItsDefinitionByExactIdentifier) {
    // Two definition records carry this identifier, and the first in document order wins.
    com::Ptr<CDataStructure> twice = makeRecord<CDataStructure>(counting, structure(0));
    com::Bstr out;
    ASSERT_EQ(twice->get_ParameterDefinition(out.out()), S_OK);
    EXPECT_EQ(text(out), "first definition");
    ASSERT_EQ(twice->get_BitMapping(out.out()), S_OK);
    // The text "NULL" is ordinary content of the document, unlike the null string returned below
    // when nothing matches.
    EXPECT_EQ(text(out), "NULL");
    ASSERT_EQ(twice->get_Phase(out.out()), S_OK);
    EXPECT_EQ(text(out), "PHASE1");
    ASSERT_EQ(twice->get_Location(out.out()), S_OK);
    EXPECT_EQ(text(out), "ConfigFile.DAT_PLAT");

    // "twice" matches no "TWICE": a null text, and the next call looks again.
    com::Ptr<CDataStructure> lower = makeRecord<CDataStructure>(counting, structure(1));
    // Taken after the calls above, which have already read identifiers, so that only the lookups
    // of this record are counted.
    const int before = counting->reads(u"DataStructureID");
    for (int call = 0; call < 2; ++call) {
        // Filled before each call to show that a lookup without a match overwrites the caller's
        // string with null and still returns S_OK.
        out = com::Bstr("stale");
        ASSERT_EQ(lower->get_ParameterDefinition(out.out()), S_OK);
        EXPECT_TRUE(out.isNull());
    }
    // A miss compares with every definition record, so it costs four reads: the record's own
    // identifier and those of three candidates. Two calls make 8, since a miss is not cached.
    EXPECT_EQ(counting->reads(u"DataStructureID"), before + 2 * 4);  // its own and three records

    // A definition record without the text, an empty location.
    com::Ptr<CDataStructure> partial = makeRecord<CDataStructure>(counting, structure(2));
    EXPECT_EQ(threadFailure(partial->get_BitMapping(out.out())).chain,
              (std::vector<std::string>{kInvalidPointer, "CDataStructure::get_BitMapping"}));
    // An element that is present but empty is "not available"; the other two calls ask for
    // elements that are absent and get the invalid pointer text.
    EXPECT_EQ(threadFailure(partial->get_Location(out.out())).chain,
              (std::vector<std::string>{kNotAvailable, "CDataStructure::get_Location"}));
    EXPECT_EQ(threadFailure(partial->get_Phase(out.out())).chain,
              (std::vector<std::string>{kInvalidPointer, "CDataStructure::get_Phase"}));
}

TEST_F(MetadataRecords, WithoutDefinitionRecordsTheDefinitionsAreNotAvailable) {
    // The document holds a data structure with the identifier X but no definition record at all.
    // That is an error, in contrast to a lookup among existing records that finds no match, which
    // succeeds with a null string.
    ProviderRef bare(loadedProvider(std::string(
        "<db><SupportedDataStructure_Location><DataStructureID>X</DataStructureID>"
        "</SupportedDataStructure_Location></db>")));
    com::Ptr<CDataStructure> ds = makeRecord<CDataStructure>(
        bare.get(), bare->ExtractItem(u"SupportedDataStructure_Location", 0));
    com::Bstr out;
    EXPECT_EQ(threadFailure(ds->get_ParameterDefinition(out.out())).chain,
              (std::vector<std::string>{kNotAvailable, "CDataStructure::get_ParameterDefinition"}));
}

TEST_F(MetadataRecords, ARecordHoldingTheLastProviderReferenceStillAnswers) {
    // Must be built before the holder lets go, since both extracting the item and giving the
    // record its reference need the provider.
    com::Ptr<CPhaseRule> rule = makeRecord<CPhaseRule>(counting, this->rule(0));
    // release() takes the pointer out of the holder without dropping the count, and
    // ReleaseProvider then drops it. The holder is left empty, so the fixture's destructor does
    // not release a second time.
    CDataProvider::ReleaseProvider(holder.release());  // the maker's reference goes
    EXPECT_FALSE(providerGone);
    com::Bstr ecm;
    ASSERT_EQ(rule->get_ECM_ID(ecm.out()), S_OK);
    EXPECT_EQ(text(ecm), "Q1");
    rule.reset();  // the last reference: the provider and its document go with it
    EXPECT_TRUE(providerGone);
}

// Many threads ask one record of each kind at once: every value is read once and every
// thread gets it whole (also run under ThreadSanitizer).
using MetadataRecordThreads = MetadataRecords;

// The alias gives the same fixture a second suite name, so the threaded tests can be selected on
// their own with a gtest filter.
TEST_F(MetadataRecordThreads, ConcurrentFirstCallsReadEachValueOnce) {
    com::Ptr<IQzPhaseRule> rule = makeRecord<CPhaseRule>(counting, this->rule(0));
    com::Ptr<IQzDetectionRule> detection = detectionRule(0);
    com::Ptr<IQzApplicationID> id = makeRecord<CApplicationID>(counting, applId(1));
    com::Ptr<IQzDataStructure> ds = makeRecord<CDataStructure>(counting, structure(0));
    constexpr int kThreads = 8;
    // Holds every thread until all eight have arrived, so that their first calls overlap as much
    // as possible. The count must equal the number of threads started, or they would wait forever.
    std::latch start(kThreads);
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // captured by reference, which is valid because the threads are joined before these locals
        // go out of scope.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            com::Bstr phase, ecm, applId, definition, bitMapping, location;
            com::Variant version;
            QzDetectionModeEnum mode{};
            com::Ptr<IQzCollection> statics;
            int32_t where = 0, offset = 0, length = 0;
            // The chain stops at the first call that does not return S_OK. The thread then leaves
            // its element empty, and the comparison after the join reports it.
            bool ok = rule->get_Phase(phase.out()) == S_OK &&
                      rule->get_Version(version.out()) == S_OK &&
                      rule->get_ECM_ID(ecm.out()) == S_OK &&
                      detection->get_DetectionMode(&mode) == S_OK &&
                      detection->get_StaticAddresses(statics.put()) == S_OK &&
                      id->get_ApplicationID(applId.out()) == S_OK &&
                      id->GetApplicationIDDetails(&where, &offset, &length) == S_OK &&
                      ds->get_ParameterDefinition(definition.out()) == S_OK &&
                      ds->get_BitMapping(bitMapping.out()) == S_OK &&
                      ds->get_Location(location.out()) == S_OK;
            if (!ok) return;
            seen[t] = text(phase) + "|" + std::to_string(version.get().lVal) + "|" + text(ecm) +
                      "|" + std::to_string(mode) + "|" + std::to_string(valuesOf(statics).size()) +
                      "|" + text(applId) + "|" + std::to_string(where) + "," +
                      std::to_string(offset) + "," + std::to_string(length) + "|" +
                      text(definition) + "|" + text(bitMapping) + "|" + text(location);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& each : seen)
        EXPECT_EQ(each,
                  "PHASE3|83886080|Q1|8|2|TQ|4754,0,2|first definition|NULL|ConfigFile.DAT_PLAT");
    // The counts are final here because all threads have been joined. ApplID_Offset is left out:
    // its value is 0, which is read again, so its count is not fixed at one.
    for (const char16_t* name : {u"Phase", u"Version", u"ECM_ID", u"ApplID", u"ApplID_Location",
                                 u"ApplID_Length", u"Location", u"ParameterDefinitionXML",
                                 u"BitmappingXML"})
        EXPECT_EQ(counting->reads(name), 1) << com::Bstr(name).ansi();
    // One read for each of the two addresses, although eight threads asked for the list.
    EXPECT_EQ(counting->reads(u"StaticAddress"), 2);
}

}  // namespace
}  // namespace metadata::test
