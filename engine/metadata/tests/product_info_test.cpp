// The product record over tests/data/products.xml: identity and late binding, the single
// values with their conversions and when each is read again (counted through a counting
// provider), the lists, child records and lookups, the messages they post, and the failures
// of a product that lacks a kind of record.
#include "product_info.h"

#include <array>
#include <functional>
#include <latch>
#include <thread>

#include "metadata/messages.h"
#include "metadata_fixtures.h"
#include "testsupport/components.h"
#include "testsupport/build_paths.h"

namespace metadata::test {
namespace {

constexpr char kNotSupported[] = "Data collector base rate is not supported by this product";

// An element of another type becomes -999, a number that none of the expected lists holds, so a
// wrongly typed entry fails the comparison instead of dropping out of it.
std::vector<int32_t> numbersOf(IQzCollection* c) {
    std::vector<int32_t> out;
    for (const com::Variant& v : elementsOf(c))
        out.push_back(v.vt() == VT_I4 ? v.get().lVal : -999);
    return out;
}
// The pointers are borrowed: no reference is taken for the caller. They stay good while the
// collection or the product record still holds the child records, so use them for comparing or
// while such an owner is alive.
std::vector<IDispatch*> recordsOf(IQzCollection* c) {
    std::vector<IDispatch*> out;
    for (const com::Variant& v : elementsOf(c))
        out.push_back(v.vt() == VT_DISPATCH ? v.get().pdispVal : nullptr);
    return out;
}

class MetadataProductInfo : public MetadataTest {
  protected:
    // The record of the index-th product of the fixture, made as the product table makes it.
    com::Ptr<CProductInfo> product(const char* id) {
        // The number is the zero-based position that ExtractItem is asked for. An identifier
        // missing from this map makes at() throw, so a mistyped product cannot quietly test
        // another record.
        static const std::map<std::string, int32_t> kIndex{
            {"AAA", 0}, {"BBB", 1}, {"CCC", 2}, {"NOP", 3}};
        CProductInfo* raw = nullptr;
        EXPECT_EQ(CProductInfo::CreateInstance(&raw), S_OK);
        com::Ptr<CProductInfo> record(raw);
        // Both the item and the provider come from the counting provider, which is what lets a
        // test count a record's reads or make one fail.
        record->setItem(counting->ExtractItem(u"ProductInformation", kIndex.at(id)).get());
        record->setProvider(counting);
        record->setProductID(com::Bstr(id));
        return record;
    }
    // Must run on the thread that made the call, directly after it, because the details come from
    // that thread's error object. A call that succeeds gives a default Failure without looking at
    // the thread at all.
    template <class Call>
    Failure failureOf(Call&& call) {
        const HRESULT hr = call();
        return hr == S_OK ? Failure{} : threadFailure(hr);
    }

    // A plain pointer for the tests' convenience; the reference that keeps the provider alive is
    // in holder.
    CountingProvider* counting =
        CountingProvider::over(loadedProvider(testsupport::testDataDir() + "/products.xml"));
    // Has to stay below counting: members are initialised in the order they are declared, and this
    // one is built from that pointer.
    ProviderRef holder{counting};
};

TEST_F(MetadataProductInfo, OneIdentityAndOneNameSpaceOverFourInterfaces) {
    com::Ptr<CProductInfo> record = product("AAA");
    IQzProductInfo3* three = record.get();
    // All five answer with the very pointer of IQzProductInfo3, so they form one chain of
    // interfaces over one object. The comparison is made on void pointers because the raw
    // addresses are what matters here.
    for (const GUID& iid : {iidOf<IUnknown>(), iidOf<IDispatch>(), iidOf<IQzProductInfo>(),
                            iidOf<IQzProductInfo2>(), iidOf<IQzProductInfo3>()}) {
        com::Ptr<IUnknown> asked;
        ASSERT_EQ(three->QueryInterface(iid, asked.putVoid()), S_OK);
        EXPECT_EQ(static_cast<void*>(asked.get()), static_cast<void*>(three));
    }
    // The group interface is a separate base of the same object, hence another address. It is
    // reached by asking the record for it, never by casting the pointer above.
    com::Ptr<IQzAssignMsgGroup> group = record.as<IQzAssignMsgGroup>();
    ASSERT_TRUE(group);
    EXPECT_NE(static_cast<void*>(group.get()), static_cast<void*>(three));
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(three->QueryInterface(iidOf<IQzPhaseRule>(), &none), E_NOINTERFACE);
    com::Ptr<ISupportErrorInfo> errors = record.as<ISupportErrorInfo>();
    for (const GUID& iid : {iidOf<IQzProductInfo>(), iidOf<IQzProductInfo2>(),
                            iidOf<IQzProductInfo3>(), iidOf<IQzAssignMsgGroup>()})
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iid), S_OK);
    // Rich errors are promised for the record's own four interfaces, not for the general
    // IDispatch, although QueryInterface answers for that too.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iidOf<IDispatch>()), S_FALSE);

    // Names resolve through IQzProductInfo3 first; its DISPID carries the mark.
    const auto idOf = [&](const char16_t* name) {
        DISPID id = 0;
        // GetIDsOfNames takes its names as pointers to writable text, so the cast is there to fit
        // the signature.
        auto* names = const_cast<LPOLESTR>(name);
        EXPECT_EQ(three->GetIDsOfNames(IID_NULL, &names, 1, 0, &id), S_OK)
            << com::Bstr(name).ansi();
        return id;
    };
    // The upper half of the number marks the interface and the lower half the member. ProductID
    // and Group both end in 1 (0x40001 and 0x10001), so without the mark the two could not be told
    // apart.
    EXPECT_EQ(idOf(u"ProductID"), 0x40001);
    EXPECT_EQ(idOf(u"GetNonProductionDownLoadPacketSizeByProtocol"), 0x40017);
    EXPECT_EQ(idOf(u"Group"), 0x10001);
    DISPPARAMS none_params{};
    com::Variant result;
    EXPECT_EQ(three->Invoke(0x40001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none_params, result.out(),
                            nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt(), VT_BSTR);
    EXPECT_EQ(com::bstrToAnsi(result.get().bstrVal), "AAA");
    // The same kind of call with a bare 2 finds nothing: a DISPID without its mark belongs to no
    // interface.
    EXPECT_EQ(three->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none_params, result.out(),
                            nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(MetadataProductInfo, SingleValuesAndTheirConversions) {
    com::Ptr<CProductInfo> aaa = product("AAA"), bbb = product("BBB"), ccc = product("CCC");
    QzByteOrderEnum order{};
    QzPhaseClassEnum phaseClass{};
    QzWendLevelEnum level{};
    int32_t n = 0;
    com::Bstr s;
    // The expected numbers of one product; -1 in writeDevMem means that the value is not asked
    // for.
    struct Row {
        com::Ptr<CProductInfo> record;
        int32_t byteOrder, phaseClass, wendLevel, writeDevMem;
    };
    for (const Row& row : {Row{aaa, 1, 5, 3, 0}, Row{bbb, 2, 3, 4, 1}, Row{ccc, 2, 3, 0, -1}}) {
        ASSERT_EQ(row.record->get_ByteOrder(&order), S_OK);
        EXPECT_EQ(order, row.byteOrder);
        ASSERT_EQ(row.record->get_PhaseClass(&phaseClass), S_OK);
        EXPECT_EQ(phaseClass, row.phaseClass);
        ASSERT_EQ(row.record->get_WendLevel(&level), S_OK);
        EXPECT_EQ(level, row.wendLevel);  // "WEND99" names no level: 0
        if (row.writeDevMem >= 0) {
            ASSERT_EQ(row.record->get_SupportsWriteDevMem(&n), S_OK);
            EXPECT_EQ(n, row.writeDevMem);  // "true" is not a number: 0
        }
    }
    ASSERT_EQ(bbb->get_ApplicationGroup(s.out()), S_OK);
    EXPECT_EQ(text(s), "BBB_APPL");
    ASSERT_EQ(bbb->get_BootGroup(s.out()), S_OK);
    EXPECT_EQ(text(s), "BBB_BOOT");
    ASSERT_EQ(aaa->get_DefaultPhase(s.out()), S_OK);
    EXPECT_EQ(text(s), "PHASE1");
    ASSERT_EQ(aaa->get_YorlDownloadAlgorithm(s.out()), S_OK);
    EXPECT_EQ(text(s), "WEND38");
    ASSERT_EQ(aaa->get_NonProductionDownloadPacketSize(&n), S_OK);
    EXPECT_EQ(n, 0);

    // A record given no identifier answers a null one.
    CProductInfo* raw = nullptr;
    ASSERT_EQ(CProductInfo::CreateInstance(&raw), S_OK);
    com::Ptr<CProductInfo> bare(raw);
    // The string starts with text in it, so the null found below is not just its initial state.
    s = com::Bstr("old");
    ASSERT_EQ(bare->get_ProductID(s.out()), S_OK);
    EXPECT_TRUE(s.isNull());
}

// Zero stands for a value not known yet, so a getter that has read zero goes back to the provider
// on its next call, while any other value read here is kept in the record.
TEST_F(MetadataProductInfo, AValueIsReadAgainOnlyWhileItReadsAsUnknown) {
    com::Ptr<CProductInfo> aaa = product("AAA"), bbb = product("BBB");
    int32_t n = 0;
    QzByteOrderEnum order{};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(aaa->get_WordSize(&n), S_OK);  // "0": not known yet
        ASSERT_EQ(bbb->get_WordSize(&n), S_OK);  // "4"
        ASSERT_EQ(bbb->get_ByteOrder(&order), S_OK);
    }
    // The value is from bbb, which was asked last in the loop.
    EXPECT_EQ(n, 4);
    // Reads are counted by name over all products. In three rounds aaa reads its "0" three times
    // and bbb reads its "4" once, which makes four.
    EXPECT_EQ(counting->reads(u"WordSize"), 3 + 1);
    EXPECT_EQ(counting->reads(u"ByteOrder"), 1);

    // A read that fails keeps nothing: the next call reads again.
    com::Ptr<CProductInfo> again = product("AAA");
    // The failure needs a new record: one that already keeps its byte order would answer without a
    // read and never meet it.
    counting->failNext(u"ByteOrder");
    EXPECT_EQ(again->get_ByteOrder(&order), E_FAIL);
    // Takes the failed call's error off the thread, so that the successful call below starts
    // without it.
    testsupport::takeThreadError();
    ASSERT_EQ(again->get_ByteOrder(&order), S_OK);
    EXPECT_EQ(order, BYTEORDER_INTEL);
}

TEST_F(MetadataProductInfo, DataCollectorRatesAndPacketSizesByProtocol) {
    com::Ptr<CProductInfo> aaa = product("AAA"), bbb = product("BBB"), nop = product("NOP");
    int32_t rate = 0;
    // The phase is matched with its case. PHASE3 has a rate of its own, 5; "phase3", the unknown
    // PHASE9 and a null phase all get 10, the same as PHASE1.
    for (const char* phase :
         {"PHASE1", "PHASE3", "phase3", "PHASE9", static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(aaa->GetDataCollectorBaseRate(com::Bstr(phase), &rate), S_OK)
            << (phase ? phase : "null");
        EXPECT_EQ(rate, phase && std::string(phase) == "PHASE3" ? 5 : 10);
    }
    struct Row {
        com::Ptr<CProductInfo> record;
        const char* phase;
        Failure failure;
    };
    // The interface that the method's own refusals name as their source. The failure of nop names
    // IQzMetaData instead, since it comes up from the metadata below and the method adds just its
    // own hop to the chain.
    const GUID two = iidOf<IQzProductInfo2>();
    for (const Row& row : {
             Row{aaa,
                 "PHASE2",
                 {E_FAIL, two, {kNotSupported, "CProductInfo::GetDataCollectorBaseRate"}}},
             Row{bbb,
                 "PHASE1",
                 {E_FAIL, two, {kNotSupported, "CProductInfo::GetDataCollectorBaseRate"}}},
             Row{nop,
                 "PHASE1",
                 {E_FAIL,
                  iidOf<IQzMetaData>(),
                  {kNotAvailable, "CProductInfo::GetDataCollectorBaseRate"}}},
         }) {
        // Set anew for each row, so that the check for 77 proves a failed call leaves the caller's
        // number alone.
        rate = 77;
        Failure failure = failureOf(
            [&] { return row.record->GetDataCollectorBaseRate(com::Bstr(row.phase), &rate); });
        EXPECT_EQ(failure.hr, row.failure.hr) << row.phase;
        EXPECT_EQ(failure.guid, row.failure.guid);
        EXPECT_EQ(failure.chain, row.failure.chain);
        EXPECT_EQ(rate, 77);
    }
    // With neither a phase nor a place for the result the call still fails under the product's own
    // interface.
    EXPECT_EQ(failureOf([&] { return aaa->GetDataCollectorBaseRate(nullptr, nullptr); }).guid, two);

    // Unlike the rate above, the size is written even when the call fails: with E_NOTIMPL the 5
    // turns into -1.
    int32_t size = 5;
    EXPECT_EQ(aaa->GetNonProductionDownLoadPacketSizeByProtocol(DEVICE_PROTOCOL_J1939, &size),
              E_NOTIMPL);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(bbb->GetNonProductionDownLoadPacketSizeByProtocol(DEVICE_PROTOCOL_J1939, &size),
              S_OK);
    EXPECT_EQ(size, 1650);
    EXPECT_EQ(aaa->GetNonProductionDownLoadPacketSizeByProtocol(DEVICE_PROTOCOL_J1708, &size),
              S_OK);
    EXPECT_EQ(size, 240);
    // Here the call succeeds and writes nothing, so the 5 is still there. S_OK alone does not tell
    // a caller that a size was given, and the variable should hold a known value beforehand.
    size = 5;
    EXPECT_EQ(aaa->GetNonProductionDownLoadPacketSizeByProtocol(QzDeviceProtocolEnum(3), &size),
              S_OK);
    EXPECT_EQ(size, 5);
}

TEST_F(MetadataProductInfo, ProtocolsAndWriteMethods) {
    com::Ptr<CProductInfo> aaa = product("AAA"), bbb = product("BBB"), ccc = product("CCC");
    com::Ptr<IQzCollection> c;
    // A name that is not recognised keeps its place in the list as 0; it is neither dropped nor a
    // failure.
    ASSERT_EQ(aaa->get_DeviceProtocols(c.put()), S_OK);
    EXPECT_EQ(numbersOf(c), (std::vector<int32_t>{1, 2, 0}));  // "CAN" is neither
    ASSERT_EQ(aaa->GetInstructionProtocols(DEVICE_PROTOCOL_J1708, c.put()), S_OK);
    EXPECT_EQ(numbersOf(c), (std::vector<int32_t>{1, 3}));
    // A device protocol without instruction protocols gives an empty list with S_OK here, whereas
    // the search for a write method further down fails on one that it has to pass.
    ASSERT_EQ(bbb->GetInstructionProtocols(DEVICE_PROTOCOL_J1708, c.put()), S_OK);
    EXPECT_TRUE(numbersOf(c).empty());

    QzWriteMethodsEnum method = QzWriteMethodsEnum(99);
    // Taken before the refused call and compared after it: an instruction protocol that can have
    // no write method is turned away on its number, without asking the provider.
    const int readsBefore = counting->reads(u"InstructionProtocol");
    EXPECT_EQ(
        threadFailure(aaa->GetProductionWriteMethod(INSTRUCTION_PROTOCOL_VORN, &method)).chain,
        (std::vector<std::string>{
            "Production write method is not applicable for this instruction protocol",
            "CProductInfo::GetProductionWriteMethod"}));
    EXPECT_EQ(counting->reads(u"InstructionProtocol"), readsBefore);  // before any read
    ASSERT_EQ(aaa->GetProductionWriteMethod(INSTRUCTION_PROTOCOL_MFPJ1708_32, &method), S_OK);
    EXPECT_EQ(method, MODE_MFP_WRITE_SCRATCH_MEM);  // under the second device protocol
    // The two calls depend on their order. bbb does not know this protocol and leaves the variable
    // as it was, so the value checked is the one that aaa wrote just above; asked first, bbb would
    // leave 99.
    ASSERT_EQ(bbb->GetProductionWriteMethod(INSTRUCTION_PROTOCOL_MFPJ1708_32, &method), S_OK);
    EXPECT_EQ(method, MODE_MFP_WRITE_SCRATCH_MEM);  // not there: untouched
    // A device protocol without instruction protocols before the match fails.
    EXPECT_EQ(
        threadFailure(ccc->GetProductionWriteMethod(INSTRUCTION_PROTOCOL_MFPJ1939, &method)).chain,
        (std::vector<std::string>{kNotAvailable, "CProductInfo::GetProductionWriteMethod"}));
    // A match without a write method.
    EXPECT_EQ(
        threadFailure(bbb->GetProductionWriteMethod(INSTRUCTION_PROTOCOL_MFPJ1708_16, &method))
            .chain,
        (std::vector<std::string>{kInvalidPointer, "CProductInfo::GetProductionWriteMethod"}));
}

TEST_F(MetadataProductInfo, ChildRecordsAreMadeOnceAndTakeTheGroup) {
    com::Ptr<CProductInfo> aaa = product("AAA"), bbb = product("BBB");
    com::Ptr<IQzCollection> first, second;
    ASSERT_EQ(aaa->GetPhaseRules(first.put()), S_OK);  // E2 has none and is skipped
    ASSERT_EQ(aaa->GetPhaseRules(second.put()), S_OK);
    ASSERT_EQ(recordsOf(first).size(), 3u);
    // The comparison is by address: the second call hands out the records made by the first, not
    // equal copies of them.
    EXPECT_EQ(recordsOf(first), recordsOf(second));
    // No rules at all is an empty list, not an error, and it replaces the three that the variable
    // held.
    ASSERT_EQ(bbb->GetPhaseRules(first.put()), S_OK);
    EXPECT_TRUE(recordsOf(first).empty());

    // This collection is fetched before the group is set and its rules exist already, so put_Group
    // has to reach records that were handed out earlier.
    ASSERT_EQ(aaa->GetPhaseRules(first.put()), S_OK);
    ASSERT_EQ(aaa->put_Group(7), S_OK);
    com::Ptr<IQzCollection> ids;
    ASSERT_EQ(aaa->GetSupportedApplicationIDs(ids.put()), S_OK);  // made after the group was set
    ASSERT_EQ(aaa->GetPhaseRules(second.put()), S_OK);
    // Three cases share one check: rules fetched before the group was set, the same rules fetched
    // after it, and application IDs that were first made afterwards and must take the group as
    // they are made.
    for (IQzCollection* c : {first.get(), second.get(), ids.get()})
        for (IDispatch* record : recordsOf(c))
            EXPECT_EQ(dynamic_cast<CInformation*>(static_cast<IUnknown*>(record))->group(), 7);
    int32_t group = 0;
    ASSERT_EQ(aaa->get_Group(&group), S_OK);
    EXPECT_EQ(group, 7);

    com::Ptr<IQzDetectionRule> rule, again;
    ASSERT_EQ(bbb->GetDetectionRule(rule.put()), S_OK);
    ASSERT_EQ(bbb->GetDetectionRule(again.put()), S_OK);
    // The single rule is kept in the same way as the lists: the second call answers with the same
    // object.
    EXPECT_EQ(rule.get(), again.get());
    QzDetectionModeEnum mode{};
    ASSERT_EQ(rule->get_DetectionMode(&mode), S_OK);
    EXPECT_EQ(mode, DETECTIONMODE_J1939_DDR_AM_DYNAMIC);
    // The second round shows that the failed first call left no half-made rule behind for a later
    // call to hand out.
    for (int i = 0; i < 2; ++i)  // no StaticAddresses: every call fails
        EXPECT_EQ(threadFailure(aaa->GetDetectionRule(rule.put())).chain,
                  (std::vector<std::string>{kNotAvailable, "CProductInfo::GetDetectionRule"}));
}

// A child record that cannot be made (no logger can be had for it) fails the call with
// E_OUTOFMEMORY and keeps none of the records made before it in that call.
TEST_F(MetadataProductInfo, AChildRecordThatCannotBeMadeKeepsNothing) {
    // Made before the temporary root takes over, so the product itself is complete and just the
    // making of its children runs into the missing logger.
    com::Ptr<CProductInfo> aaa = product("AAA");
    com::Ptr<IQzCollection> c;
    {
        testsupport::TempRoot root("metadata");  // everything but the logger
        for (const char* library :
             {"libambrel.so", "libpostlet.so", "libgaffel.so", "libkavo_xml.so"})
            ASSERT_EQ(testsupport::registerComponent(library), S_OK) << library;
        // Three kinds of child are tried, since each method builds its own set and has to drop it
        // on its own.
        EXPECT_EQ(aaa->GetPhaseRules(c.put()), E_OUTOFMEMORY);
        EXPECT_EQ(aaa->GetSupportedApplicationIDs(c.put()), E_OUTOFMEMORY);
        EXPECT_EQ(aaa->GetSupportedDataStructures(com::Bstr("PHASE1"), c.put()), E_OUTOFMEMORY);
    }
    // Clears the error that the failing calls above may have left on this thread.
    SetErrorInfo(0, nullptr);
    // Back under the normal root, the same product record gives full lists of 3, 2 and 2. Anything
    // kept from the failed calls would show as a wrong count or as another failure.
    ASSERT_EQ(aaa->GetPhaseRules(c.put()), S_OK);
    EXPECT_EQ(recordsOf(c).size(), 3u);
    ASSERT_EQ(aaa->GetSupportedApplicationIDs(c.put()), S_OK);
    EXPECT_EQ(recordsOf(c).size(), 2u);
    ASSERT_EQ(aaa->GetSupportedDataStructures(com::Bstr("PHASE1"), c.put()), S_OK);
    EXPECT_EQ(recordsOf(c).size(), 2u);
}

TEST_F(MetadataProductInfo, DataStructuresOfAPhaseOrOfTheDefault) {
    com::Ptr<CProductInfo> aaa = product("AAA");
    // Has to exist before the first call, as the check below relies on seeing the messages from
    // the start.
    MessageRecorder recorder;
    com::Ptr<IQzCollection> c, kept;
    // These are the default phase's records, held on to so that the fallbacks below can be
    // compared with them by address.
    ASSERT_EQ(aaa->GetSupportedDataStructures(com::Bstr("PHASE1"), kept.put()), S_OK);
    ASSERT_EQ(recordsOf(kept).size(), 2u);
    ASSERT_EQ(aaa->GetSupportedDataStructures(com::Bstr("PHASE2"), c.put()), S_OK);
    EXPECT_EQ(recordsOf(c).size(), 1u);
    // A failure that posts message 1 marks where the posts of the calls above would be.
    EXPECT_EQ(product("NOP")->get_PhasesSupported(c.put()), E_FAIL);
    // Another case, no phase, an unknown one, one without structures: message 3 each time,
    // and the default phase's records.
    for (const char* phase :
         {"phase1", static_cast<const char*>(nullptr), "PHASE9", "PHASE3", "PHASE9"}) {
        // The fallback succeeds, so the return value does not tell the caller that another phase's
        // structures came back; the message is the sign of it.
        ASSERT_EQ(aaa->GetSupportedDataStructures(com::Bstr(phase), c.put()), S_OK);
        EXPECT_EQ(recordsOf(c), recordsOf(kept));
    }
    // PHASE3's missing structures post the provider's message 1 before message 3.
    const std::vector<Seen> seen = recorder.waitFor(7);
    // Seven messages are expected: 1 from NOP, then 3 for "phase1", 3 for null, 3 for PHASE9, 1
    // and 3 for PHASE3, and 3 for PHASE9 again. A leading 1 proves that the calls for PHASE1 and
    // PHASE2 posted nothing, and the last 3 that a repeated phase is reported again.
    std::vector<int32_t> identifiers;
    for (const Seen& message : seen) identifiers.push_back(message.identifier);
    EXPECT_EQ(identifiers, (std::vector<int32_t>{1, 3, 3, 3, 1, 3, 3}));
    for (const Seen& message : seen) {
        if (message.identifier != MSG_DIAG_LOADING_DEFAULT_DATASTRUCTURE_DEFINITIONS) continue;
        EXPECT_EQ(message.originator, 24);
        EXPECT_EQ(message.severity, MSGSEV_INFORMATIONAL);
        // Posted without waiting for delivery, which is why the test waits for a number of
        // messages before looking at them.
        EXPECT_EQ(message.synchronous, 0);
        EXPECT_EQ(message.signature, "CProductInfo::GetSupportedDataStructures()");
    }
    // The borrowed pointer is put into a Ptr first, so a reference is held while the record is
    // asked for its other interface.
    com::Ptr<IQzDataStructure> plate =
        com::Ptr<IDispatch>(recordsOf(kept)[0]).as<IQzDataStructure>();
    com::Bstr s;
    ASSERT_EQ(plate->get_ParameterDefinition(s.out()), S_OK);
    EXPECT_EQ(text(s), "plate definition");
}

TEST_F(MetadataProductInfo, ListsAndParameterLocations) {
    com::Ptr<CProductInfo> aaa = product("AAA"), bbb = product("BBB");
    com::Ptr<IQzCollection> c;
    ASSERT_EQ(aaa->get_PhasesSupported(c.put()), S_OK);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{"PHASE1", "PHASE2", "PHASE3"}));
    // E2 belongs to this list even though it has no phase rules and adds nothing to GetPhaseRules.
    ASSERT_EQ(aaa->get_SupportedECM_IDs(c.put()), S_OK);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{"E1", "E2", "E3"}));

    struct Row {
        const char* group;
        const char* name;
        std::array<int32_t, 4> expected;
    };
    // The group is matched without regard to case, the name with it: "aaa_appl" finds its group,
    // while "SerialNumber" and "Serialnumber" are two parameters with different places.
    // "SERIALNUMBER" and the group "NONE" match nothing, which is still S_OK and leaves 11 to 14
    // in the four results.
    for (const Row& row : {Row{"aaa_appl", "SerialNumber", {4754, 2, 4, 4}},
                           Row{"AAA_APPL", "Serialnumber", {-1, 0, 0, 2}},
                           Row{"BBB_BOOT", "SerialNumber", {77, 1, 8, 1}},
                           Row{"AAA_APPL", "SERIALNUMBER", {11, 12, 13, 14}},
                           Row{"NONE", "SerialNumber", {11, 12, 13, 14}}}) {
        // Four different starting numbers, so an untouched result can be told from a written one,
        // and two swapped results would show.
        std::array<int32_t, 4> out{11, 12, 13, 14};
        ASSERT_EQ(bbb->GetParameterInfo(com::Bstr(row.group), com::Bstr(row.name), &out[0], &out[1],
                                        &out[2],
                                        reinterpret_cast<QzParameterDiscriminatorEnum*>(&out[3])),
                  S_OK)
            << row.group << " " << row.name;
        EXPECT_EQ(out, row.expected) << row.group << " " << row.name;
    }
    int32_t n = 0;
    // The fourth result is as necessary as the others: a null pointer for it fails the call. One
    // variable can serve for the first three because their values are not looked at.
    EXPECT_EQ(threadFailure(aaa->GetParameterInfo(com::Bstr("AAA_APPL"), com::Bstr("SerialNumber"),
                                                  &n, &n, &n, nullptr))
                  .chain,
              (std::vector<std::string>{kInvalidPointer, "CProductInfo::GetParameterInfo"}));
}

// A parameter group record's keys are read once for every later lookup; a read that fails
// keeps nothing, and the next lookup reads on from there.
TEST_F(MetadataProductInfo, ParameterLookupsReadTheKeysOnceAndKeepNothingOfAFailure) {
    com::Ptr<CProductInfo> bbb = product("BBB");
    // The defaults are what a lookup without a match looks like, S_OK and four untouched numbers,
    // so Answer{} is the expected answer for a miss.
    struct Answer {
        HRESULT hr = S_OK;
        std::array<int32_t, 4> place{11, 12, 13, 14};
        bool operator==(const Answer&) const = default;
    };
    const auto lookup = [&](const char* group, const char* name) {
        Answer a;
        a.hr = bbb->GetParameterInfo(com::Bstr(group), com::Bstr(name), &a.place[0],
                                     &a.place[1], &a.place[2],
                                     reinterpret_cast<QzParameterDiscriminatorEnum*>(&a.place[3]));
        return a;
    };
    // Breaks off the very first reading of the keys. The same lookup then has to find the full
    // answer, so the broken pass may not count as a finished one.
    counting->failNext(u"GroupID");
    EXPECT_EQ(lookup("AAA_APPL", "SerialNumber").hr, E_FAIL);
    EXPECT_EQ(lookup("AAA_APPL", "SerialNumber"), (Answer{S_OK, {4754, 2, 4, 4}}));
    // This failure comes later, when the keys have been read and the place of the matching
    // parameter is fetched. Just the code is checked, as the four results are not settled after a
    // failure.
    counting->failNext(u"PropertyLocation");
    EXPECT_EQ(lookup("BBB_BOOT", "SerialNumber").hr, E_FAIL);

    // Counted after both groups have been reached. The three lookups that follow, a repeat,
    // another parameter and a miss that has no match to stop at, must all do with the keys already
    // held.
    const int keysRead = counting->reads(u"GroupID");
    EXPECT_EQ(lookup("BBB_BOOT", "SerialNumber"), (Answer{S_OK, {77, 1, 8, 1}}));
    EXPECT_EQ(lookup("aaa_appl", "Serialnumber"), (Answer{S_OK, {-1, 0, 0, 2}}));
    EXPECT_EQ(lookup("AAA_APPL", "SERIALNUMBER"), Answer{});
    EXPECT_EQ(counting->reads(u"GroupID"), keysRead);
}

// A product without records of one kind: the methods that need them fail, and nothing of the
// call is kept (a second call reads again).
TEST_F(MetadataProductInfo, AProductWithoutRecordsOfAKind) {
    com::Ptr<CProductInfo> nop = product("NOP"), aaa = product("AAA");
    com::Ptr<IQzCollection> c;
    com::Ptr<IQzDetectionRule> rule;
    QzWriteMethodsEnum method{};
    com::Bstr s;
    // The calls are kept as functions because each row runs twice; they refer to the variables
    // above, which therefore have to outlive the table.
    struct Row {
        std::function<HRESULT()> call;
        const char* hop;
        const char* text;
    };
    // Two texts are told apart: kNotAvailable where the product has no record of the kind, and
    // kInvalidPointer where the caller gives no place for the result or the one group record
    // wanted is not found.
    const std::vector<Row> rows = {
        {[&] { return nop->get_DeviceProtocols(c.put()); }, "get_DeviceProtocols", kNotAvailable},
        {[&] { return nop->GetInstructionProtocols(DEVICE_PROTOCOL_J1939, c.put()); },
         "GetInstructionProtocols", kNotAvailable},
        {[&] { return nop->GetProductionWriteMethod(INSTRUCTION_PROTOCOL_MFPJ1939, &method); },
         "GetProductionWriteMethod", kNotAvailable},
        {[&] { return nop->get_PhasesSupported(c.put()); }, "get_PhasesSupported", kNotAvailable},
        {[&] { return nop->GetSupportedDataStructures(com::Bstr("PHASE1"), c.put()); },
         "GetSupportedDataStructures", kNotAvailable},
        {[&] { return nop->get_SupportedECM_IDs(c.put()); }, "get_SupportedECM_IDs", kNotAvailable},
        {[&] { return nop->GetPhaseRules(c.put()); }, "GetPhaseRules", kNotAvailable},
        {[&] { return nop->GetSupportedApplicationIDs(c.put()); }, "GetSupportedApplicationIDs",
         kNotAvailable},
        {[&] { return nop->GetDetectionRule(rule.put()); }, "GetDetectionRule", kNotAvailable},
        {[&] { return nop->get_DefaultPhase(s.out()); }, "get_DefaultPhase", kNotAvailable},
        {[&] { return nop->get_ByteOrder(nullptr); }, "get_ByteOrder", kInvalidPointer},
        // Every group is the application group: the boot group's record is not there.
        {[&] { return aaa->get_BootGroup(s.out()); }, "get_BootGroup", kInvalidPointer},
    };
    // A first call that kept an empty or partial result would let the second one succeed or fail
    // with another text; both must give the same chain.
    for (const Row& row : rows)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(failureOf(row.call).chain,
                      (std::vector<std::string>{row.text, std::string("CProductInfo::") + row.hop}))
                << row.hop;
}

// Many threads asking one record at once get one set of child records and one value each.
TEST_F(MetadataProductInfo, ThreadsShareOneRecord) {
    com::Ptr<CProductInfo> aaa = product("AAA");
    constexpr int kThreads = 6;
    // Holds the threads back until all six have arrived, so that their first calls really compete
    // for a record that has read nothing yet.
    std::latch start(kThreads);
    // Sized before the threads start: each thread writes just the element with its own number, so
    // no lock is needed and no element moves.
    std::vector<std::vector<IDispatch*>> rules(kThreads), structures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            com::Ptr<IQzCollection> c;
            int32_t n = 0;
            EXPECT_EQ(aaa->get_WordSize(&n), S_OK);
            QzByteOrderEnum order{};
            EXPECT_EQ(aaa->get_ByteOrder(&order), S_OK);
            EXPECT_EQ(aaa->GetPhaseRules(c.put()), S_OK);
            // The addresses remain comparable after the collection is replaced below, because the
            // product record keeps the rules it made.
            rules[t] = recordsOf(c);
            // Odd threads name the default phase and even ones an unknown phase that falls back to
            // it, so both ways must lead to the same records.
            EXPECT_EQ(
                aaa->GetSupportedDataStructures(com::Bstr(t % 2 ? "PHASE1" : "PHASE9"), c.put()),
                S_OK);
            structures[t] = recordsOf(c);
            // Sets the group while other threads may still be making children. Which number wins
            // depends on timing, so the final group is not checked.
            EXPECT_EQ(aaa->put_Group(t), S_OK);
        });
    // The results may be read only after every thread has ended.
    for (std::thread& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(rules[t], rules[0]);
        EXPECT_EQ(structures[t], structures[0]);
    }
    // One read for six threads: the value is fetched once and shared. WordSize is not counted
    // here, since aaa's zero is read again by each call.
    EXPECT_EQ(counting->reads(u"ByteOrder"), 1);
}

}  // namespace
}  // namespace metadata::test
