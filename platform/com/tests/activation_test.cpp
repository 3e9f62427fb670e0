// Activation against the sample component library: by ProgID from the build tree's registry
// store (registered by the build, read here only), and registration into a fresh install root.
#include "com/activation.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

#include "com/connection_point.h"
#include "com/error_info.h"
#include "com/module.h"
#include "com/task_memory.h"
#include "object_fakes.h"
#include "sample/sample_interfaces.h"
#include "testsupport/child_process.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "win/error.h"
#include "win/install_root.h"
#include "win/library.h"
#include "win/registry.h"

namespace {

using com::Ptr;

// Whether this process has made the sample's singleton (which keeps its library loaded).
bool singletonMade = false;

// Uses the build tree's registry store, where the build registered the sample library.
class BuildRegistered : public ::testing::Test {
  protected:
    // Lives as long as the test object, so the lookups in a test body use that store.
    testsupport::BuildRootScope buildRoot_;
};

// Both ProgIDs must lead to the same class, while the way back from the CLSID gives only the
// versioned one.
TEST_F(BuildRegistered, SampleIsCreatedByProgIdAndCalledThroughItsVtable) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"Kavo.Sample", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sample);
    ASSERT_EQ(CLSIDFromProgID(u"Kavo.Sample.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sample);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Sample, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Kavo.Sample.1");  // the versioned ProgID
    // The text was allocated with the task allocator and belongs to the caller.
    CoTaskMemFree(progId);

    Ptr<ISample> sample;
    ASSERT_EQ(com::createInstance("Kavo.Sample", sample), S_OK);
    int32_t sum = 0;
    EXPECT_EQ(sample->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(sample->Add(2, 3, nullptr), E_POINTER);
}

TEST_F(BuildRegistered, SampleAnswersIDispatchByName) {
    Ptr<IDispatch> sample = com::create<IDispatch>("Kavo.Sample");
    // The method is called Add in the interface; asking for it in lower case shows that the lookup
    // ignores case.
    LPOLESTR name = const_cast<LPOLESTR>(u"add");
    DISPID id = 0;
    ASSERT_EQ(sample->GetIDsOfNames(IID_NULL, &name, 1, LCID_ENGLISH_US, &id), S_OK);
    VARIANT args[2];
    // DISPPARAMS holds arguments last to first, so args[1] is the first argument, 40, and args[0]
    // the second, 2.
    args[1].vt = VT_I4;
    args[1].lVal = 40;
    args[0].vt = VT_I4;
    args[0].lVal = 2;
    DISPPARAMS params{args, nullptr, 2, 0};
    com::Variant result;
    ASSERT_EQ(sample->Invoke(id, IID_NULL, LCID_ENGLISH_US, DISPATCH_METHOD, &params, result.ptr(),
                             nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.get().lVal, 42);
}

TEST_F(BuildRegistered, AFailedCallLeavesErrorInformationForTheCaller) {
    Ptr<ISample> sample = com::create<ISample>("Kavo.Sample");
    com::Bstr text("the module did not answer");
    EXPECT_EQ(sample->Fail(text), E_INVALIDARG);
    Ptr<ISupportErrorInfo> support = sample.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<ISample>()), S_OK);
    try {
        // The failing call is repeated so that its error information is set right before
        // com::check turns it into an exception carrying the text, source and interface.
        com::check(sample->Fail(text), sample, iidOf<ISample>());
        // Reached only when com::check does not throw; without it the test would pass with no
        // exception at all.
        FAIL() << "no exception";
    } catch (const com::ComError& error) {
        EXPECT_EQ(error.hr(), E_INVALIDARG);
        EXPECT_EQ(error.description().ansi(), "the module did not answer");
        EXPECT_EQ(error.source().ansi(), "Kavo.Sample.1");
        EXPECT_EQ(error.guid(), iidOf<ISample>());
    }
}

TEST_F(BuildRegistered, EventsReachAnAdvisedSink) {
    Ptr<ISample> sample = com::create<ISample>("Kavo.Sample");
    using Sink = com::testing::RecordingSink<_ISampleEvents>;
    Ptr<Sink> sink = com::make<Sink>();
    Ptr<IConnectionPoint> point;
    ASSERT_EQ(sample.as<IConnectionPointContainer>()->FindConnectionPoint(iidOf<_ISampleEvents>(),
                                                                          point.put()),
              S_OK);
    uint32_t cookie = 0;
    // The cookie identifies this connection and is needed again for Unadvise.
    ASSERT_EQ(point->Advise(sink.as<IUnknown>(), &cookie), S_OK);
    // The name is set before firing because the sink records it together with the value.
    sample->put_Name(com::Bstr("wheel"));
    ASSERT_EQ(sample->Fire(9), S_OK);
    EXPECT_EQ(sink->values, (std::vector<int32_t>{9}));
    EXPECT_EQ(sink->names, (std::vector<std::string>{"wheel"}));
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    // Fired after Unadvise: the sink must still hold just the one value from before.
    sample->Fire(10);
    EXPECT_EQ(sink->values.size(), 1u);
}

TEST_F(BuildRegistered, SingletonGivesTwoThreadsOneObject) {
    // Set before the object is made, because LibraryReportsWhetherItCanBeUnloaded must then skip
    // its S_OK expectation when both tests run in one process.
    singletonMade = true;
    Ptr<ISampleCounter> a, b;
    // The barrier lets both threads go at the same moment, so that they compete to create the
    // singleton.
    std::barrier start(2);
    std::thread first([&] {
        start.arrive_and_wait();
        EXPECT_EQ(com::createInstance("Kavo.SampleCounter", a), S_OK);
    });
    std::thread second([&] {
        start.arrive_and_wait();
        EXPECT_EQ(com::createInstance("Kavo.SampleCounter", b), S_OK);
    });
    // Both threads write to locals of this function, so they must have finished before a and b are
    // read.
    first.join();
    second.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.get(), b.get());
    int32_t x = 0, y = 0;
    a->Next(&x);
    b->Next(&y);
    // Consecutive numbers from two pointers show that they share one counter; its starting value
    // does not matter, since other tests may have advanced it.
    EXPECT_EQ(y, x + 1);
    Ptr<ISampleCounter> refused;
    EXPECT_EQ(
        CoCreateInstance(CLSID_SampleCounter, a, CLSCTX_ALL, iidOf<IUnknown>(), refused.putVoid()),
        CLASS_E_NOAGGREGATION);
}

// The inner object is found by querying the outer one, and its own QueryInterface leads back to
// the outer, so clients see a single object.
TEST_F(BuildRegistered, AggregatedInnerIsReachedThroughTheOuterUnknown) {
    Ptr<ISampleCounter> outer = com::create<ISampleCounter>("Kavo.SampleOuter");
    Ptr<ISampleInner> inner = outer.as<ISampleInner>();
    ASSERT_TRUE(inner);
    int32_t value = 0;
    EXPECT_EQ(inner->get_Value(&value), S_OK);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(inner->OuterNext(&value), S_OK);  // the inner calls back into its outer object
    EXPECT_EQ(value, 101);
    // Two different interface pointers count as the same object because both yield the outer's
    // IUnknown.
    EXPECT_TRUE(com::sameObject(inner, outer));
    EXPECT_EQ(inner.as<ISampleCounter>().get(), outer.get());

    // Aggregation needs a class that allows it and a request for IUnknown.
    Ptr<IUnknown> refused;
    EXPECT_EQ(
        CoCreateInstance(CLSID_Sample, outer, CLSCTX_ALL, iidOf<IUnknown>(), refused.putVoid()),
        CLASS_E_NOAGGREGATION);
    // This class can be aggregated, but the outer object needs the inner's own IUnknown to control
    // its lifetime, so a request for another interface is refused.
    EXPECT_EQ(CoCreateInstance(CLSID_SampleInner, outer, CLSCTX_ALL, iidOf<ISampleInner>(),
                               refused.putVoid()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(BuildRegistered, BadInputGivesThePlatformsCodes) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Kavo.NoSuchThing", &clsid), CO_E_CLASSSTRING);
    // This key path belongs to the registered sample class, yet it is not a ProgID and must not be
    // accepted as one.
    EXPECT_EQ(CLSIDFromProgID(u"CLSID\\{6A1F3C20-2B7E-4C55-9A40-1D2E3F405161}", &clsid),
              CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"Kavo.Sample", nullptr), E_INVALIDARG);
    LPOLESTR progId = nullptr;
    // A well-formed CLSID that is not registered, so both lookups fail on the missing class and
    // not on the format.
    const CLSID unknown = com::makeGuid("0B7D1E60-0040-4F00-8000-00000000F001");
    EXPECT_EQ(ProgIDFromCLSID(unknown, &progId), REGDB_E_CLASSNOTREG);
    Ptr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, iidOf<IUnknown>(), object.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, iidOf<IUnknown>(), nullptr),
              E_POINTER);
    // The class exists here but does not implement the interface, which must be told apart from an
    // unregistered class.
    EXPECT_EQ(
        CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, iidOf<IFakeBase>(), object.putVoid()),
        E_NOINTERFACE);
    // com::create reports failure by throwing, where com::createInstance returns the code.
    EXPECT_THROW(com::create<ISample>("Kavo.NoSuchThing"), com::ComError);
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

TEST_F(BuildRegistered, LibraryReportsWhetherItCanBeUnloaded) {
    Ptr<ISample> sample = com::create<ISample>("Kavo.Sample");
    // This extra load keeps the library mapped, so the function pointer fetched from it stays
    // valid after the sample object is gone.
    win::ModuleHandle module = win::loadLibrary(KAVO_SAMPLE_COMPONENT);
    ASSERT_NE(module, nullptr);
    auto canUnload =
        reinterpret_cast<DllCanUnloadNowFunction>(win::getProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    // The living sample object must prevent unloading; releasing it below removes that reason.
    EXPECT_EQ(canUnload(), S_FALSE);
    sample.reset();
    // The singleton keeps the library in use for the rest of the process, so S_OK can be expected
    // only if no test has made it.
    if (!singletonMade) {
        EXPECT_EQ(canUnload(), S_OK);
    }
    // Drops the test's own load so that CoFreeUnusedLibraries is free to unload the library;
    // canUnload must not be called from here on.
    win::freeLibrary(module);
    CoFreeUnusedLibraries();
    // Whether or not it was unloaded, creating again loads what is needed.
    EXPECT_TRUE(com::create<ISample>("Kavo.Sample"));
}

// The first call on a thread gives S_OK and a nested one S_FALSE. The new thread gets S_OK
// although this one is already initialised, which shows that the count is not shared.
TEST(Initialise, IsCountedPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    std::thread other([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
    other.join();
    // One call for each of the two successful initialisations. Only when the count is back at zero
    // does the next call give S_OK again.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

// Registration into an install root of the test's own.
class Registration : public ::testing::Test {
  protected:
    // An empty name reads the key's default value. The result is "<missing>" both for an absent
    // key and for a key without that value.
    static std::string value(const std::string& key, const std::string& name = "") {
        return testsupport::classesRootValue(key, name);
    }

    testsupport::TempRoot temp{"com-registration"};
    // Initialised from `temp`, so it must stay declared after it.
    std::filesystem::path root = temp.path();
};

TEST_F(Registration, RegisterWritesTheClassKeysAndUnregisterRemovesThem) {
    const std::string clsid = "{6A1F3C20-2B7E-4C55-9A40-1D2E3F405161}";
    CLSID found;
    // The class must be unknown at first; otherwise the checks below could pass on keys that were
    // already there.
    EXPECT_EQ(CLSIDFromProgID(u"Kavo.Sample", &found), CO_E_CLASSSTRING);
    ASSERT_EQ(testsupport::registerComponent(KAVO_SAMPLE_COMPONENT), S_OK);

    EXPECT_EQ(value("Kavo.Sample"), "Kavo Sample Class");
    EXPECT_EQ(value("Kavo.Sample\\CLSID"), clsid);
    EXPECT_EQ(value("Kavo.Sample\\CurVer"), "Kavo.Sample.1");
    EXPECT_EQ(value("Kavo.Sample.1\\CLSID"), clsid);
    EXPECT_EQ(value("CLSID\\" + clsid), "Kavo Sample Class");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\ProgID"), "Kavo.Sample.1");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\VersionIndependentProgID"), "Kavo.Sample");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\Programmable"), "<missing>");  // a key, no value
    // Since value() cannot tell a bare key from an absent one, the key is opened to prove that it
    // exists.
    win::RegKey programmable;
    EXPECT_EQ(win::RegKey::open(win::RegHive::ClassesRoot, "CLSID\\" + clsid + "\\Programmable",
                                programmable),
              win::ERROR_SUCCESS);
    // The registered path is expected in canonical form, so the build's path is resolved the same
    // way before comparing.
    EXPECT_EQ(std::filesystem::path(value("CLSID\\" + clsid + "\\InprocServer32")),
              std::filesystem::canonical(KAVO_SAMPLE_COMPONENT));
    EXPECT_EQ(value("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(value("CLSID\\" + clsid + "\\TypeLib"), "{6A1F3C2F-2B7E-4C55-9A40-1D2E3F405161}");
    // Activation now works from the keys just written in this root.
    EXPECT_TRUE(com::create<ISample>("Kavo.Sample"));

    // A ProgID that meanwhile names another class stays.
    win::RegKey taken;
    // Points the versioned ProgID at a foreign class, as if another component had taken the name
    // over.
    win::RegKey::create(win::RegHive::ClassesRoot, "Kavo.Sample.1\\CLSID", taken);
    taken.setString("", "{0B7D1E60-0041-4F00-8000-00000000F001}");
    ASSERT_EQ(testsupport::unregisterComponent(KAVO_SAMPLE_COMPONENT), S_OK);
    EXPECT_EQ(value("CLSID\\" + clsid), "<missing>");
    // This ProgID still named the sample class and is removed, while the one taken over keeps its
    // foreign CLSID.
    EXPECT_EQ(value("Kavo.Sample\\CLSID"), "<missing>");
    EXPECT_EQ(value("Kavo.Sample.1\\CLSID"), "{0B7D1E60-0041-4F00-8000-00000000F001}");
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, iidOf<IUnknown>(),
                               com::Ptr<IUnknown>().putVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(Registration, ToolRegistersALibraryByPath) {
    // The tool inherits the test's root through $KAVO_ROOT.
    ASSERT_EQ(testsupport::runProgram({KAVO_REGSVR, KAVO_SAMPLE_COMPONENT}).exitCode, 0);
    // The tool registers the whole library, so checking another of its classes is enough to show
    // that it ran in this root.
    EXPECT_EQ(value("Kavo.SampleCounter\\CLSID"), "{6A1F3C21-2B7E-4C55-9A40-1D2E3F405161}");
    ASSERT_EQ(testsupport::runProgram({KAVO_REGSVR, "/u", KAVO_SAMPLE_COMPONENT}).exitCode, 0);
    EXPECT_EQ(value("Kavo.SampleCounter\\CLSID"), "<missing>");
    // Without a library path the tool must report failure through its exit code.
    EXPECT_NE(testsupport::runProgram({KAVO_REGSVR}).exitCode, 0);
}

}  // namespace
