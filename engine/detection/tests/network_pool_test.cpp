// The device pool, the process-wide network registry, the device base's hold on its network
// and configuration, and the byte-order conversion.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "com/variant.h"
#include "detection_fakes.h"
#include "detection_fixtures.h"
#include "module_detector.h"

namespace detection::test {
namespace {

class DetectionRegistry : public DetectionTest {
  protected:
    // The protocol name becomes an element name, and Detect picks the network by it; J1939 and
    // J1708 have a fake one here, CAN has none.
    ConfigurationRef configuration(const char* protocol = "J1939") {
        return ConfigurationRef(new CConfiguration(
            nullptr,
            std::string("<wnxDeviceConfiguration><protocol><") + protocol + "/></protocol>"
                "</wnxDeviceConfiguration>",
            "", "<Scryden/>"));
    }

    FakeNetwork::Registration networks_;
};

// The pointers carry no reference: each item gives up its own at the end of the loop body, so they
// stay valid only while something else keeps the devices, and serve for comparing.
std::vector<IDispatch*> itemsOf(IQzCollection* collection) {
    std::vector<IDispatch*> out;
    int32_t count = 0;
    EXPECT_EQ(collection->get_Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        com::Variant item;
        EXPECT_EQ(collection->get_Item(com::Variant(i).get(), item.out()), S_OK);
        EXPECT_EQ(item.vt(), VT_DISPATCH);
        out.push_back(item.get().pdispVal);
    }
    return out;
}

// The way to IDispatch goes through one fixed interface, so that a device gives the same pointer
// as in the collection and the two can be compared by address.
IDispatch* dispatchOf(const com::Ptr<CDeviceInfo>& device) {
    return static_cast<IQzDeviceInfo2*>(device.get());
}

TEST_F(DetectionRegistry, ThePoolListsWhatWasFoundInAddressOrderAndResetRenewsOnlyThat) {
    CDevicePool pool;
    for (uint32_t address : {5u, 0u, 17u}) pool.AddDetected(address);
    EXPECT_EQ(pool.GetDetectedCount(), 3);
    EXPECT_EQ(itemsOf(pool.GetCollection().get()),
              (std::vector<IDispatch*>{dispatchOf(pool.GetDevice(0)), dispatchOf(pool.GetDevice(5)),
                                       dispatchOf(pool.GetDevice(17))}));
    EXPECT_EQ(pool.FindDetected(5).get(), pool.GetDevice(5).get());
    EXPECT_FALSE(pool.FindDetected(6));

    // GetDevice gives an object for 6 although nothing was found there. Both references are held
    // across Reset: were the old device 5 freed, its successor could get the same address and the
    // inequality below would mean nothing.
    const com::Ptr<CDeviceInfo> found = pool.GetDevice(5), notFound = pool.GetDevice(6);
    pool.Reset();
    EXPECT_EQ(pool.GetDetectedCount(), 0);
    EXPECT_FALSE(pool.FindDetected(5));
    EXPECT_NE(pool.GetDevice(5).get(), found.get());  // the caller's object lives on
    EXPECT_EQ(pool.GetDevice(6).get(), notFound.get());
    EXPECT_EQ(thrownBy([&] { pool.AddDetected(255); }).hr, E_INVALIDARG);
    EXPECT_FALSE(pool.GetDevice(255));
}

TEST_F(DetectionRegistry, DetectorsShareTheNetworksAndTheLastOneDeletesThem) {
    auto first = std::make_unique<CModuleDetector>();
    auto second = std::make_unique<CModuleDetector>();
    EXPECT_EQ(FakeNetwork::live(), 2);
    // Each successful Create adds a hold on the network that the caller must give back with
    // Release, here twice.
    CNetwork* j1939 = CNetwork::Create("J1939");
    EXPECT_EQ(j1939, CNetwork::Create("J1939"));
    j1939->Release();
    j1939->Release();
    first.reset();
    EXPECT_EQ(FakeNetwork::live(), 2);
    second.reset();
    EXPECT_EQ(FakeNetwork::live(), 0);
}

TEST_F(DetectionRegistry, ANameHasOneNetworkAndAnUnknownNameNone) {
    CNetwork* network = CNetwork::Create("J1708");
    // The constructor throws, so the new expression frees the memory itself and no second network
    // is counted; the one Release below brings the number back to 0.
    Failure failure = thrownBy([] { new FakeNetwork("J1708"); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.chain, (std::vector<std::string>{"Network object already exists."}));
    network->Release();

    failure = thrownBy([] { CNetwork::Create("CAN"); });
    EXPECT_EQ(failure.hr, E_INVALIDARG);
    EXPECT_EQ(failure.chain, (std::vector<std::string>{"Invalid input to method"}));
    EXPECT_EQ(FakeNetwork::live(), 0);
}

// What a network's own constructor makes, told apart from the test's fakes.
class OwnJ1939Network : public FakeNetwork {
  public:
    OwnJ1939Network() : FakeNetwork("J1939") {}
    static CNetwork* make() { return new OwnJ1939Network; }
};

TEST_F(DetectionRegistry, AnEndedRegistrationPutsBackTheConstructorsItReplaced) {
    // Which constructor makes the network of a name: "own", "fake", or "none" when it has none.
    auto makerOf = [](const char* name) -> std::string {
        CNetwork* network = nullptr;
        if (thrownBy([&] { network = CNetwork::Create(name); }).hr != S_OK) return "none";
        // The own network is itself a FakeNetwork, so only a cast to the derived class tells them
        // apart; it has to come before Release, which may delete the object.
        const bool own = dynamic_cast<OwnJ1939Network*>(network) != nullptr;
        network->Release();
        return own ? "own" : "fake";
    };
    CNetwork::RegisterConstructor("J1939", OwnJ1939Network::make);
    {
        // Takes the place of both constructors for a while. At its end J1939 goes back to the own
        // one registered just before, not to the fixture's.
        FakeNetwork::Registration fakes;
        EXPECT_EQ(makerOf("J1939"), "fake");
    }
    EXPECT_EQ(makerOf("J1939"), "own");
    EXPECT_EQ(makerOf("J1708"), "fake");  // the fixture's, which stood before the inner one
    EXPECT_EQ(FakeNetwork::live(), 0);
}

TEST_F(DetectionRegistry, TheLastDeviceOfANetworkDeletesIt) {
    ConfigurationRef config = configuration("J1708");
    // The device takes a hold on the J1708 network and on the configuration; the network goes when
    // the device is deleted.
    auto device = std::make_unique<FakeDevice>(7, *config.get());
    {
        CModuleDetector detector;
        EXPECT_EQ(FakeNetwork::live(), 2);
    }
    EXPECT_EQ(FakeNetwork::live(), 1);  // the J1708 network, held by the device
    // AddRef returns the new count, which makes it a way to read it; the Release after it takes
    // the extra reference back.
    EXPECT_EQ(config->AddRef(), 3);     // the test's, the device's and this one
    config->Release();
    device.reset();
    EXPECT_EQ(FakeNetwork::live(), 0);
}

TEST_F(DetectionRegistry, DetectRecordsWhatTheProtocolsNetworkFinds) {
    CModuleDetector detector;
    CDevicePool pool;
    FakeNetwork::found() = {9, 3};
    ConfigurationRef config = configuration("J1939");
    detector.Detect(*config.get(), pool);
    EXPECT_EQ(pool.GetDetectedCount(), 2);
    EXPECT_TRUE(pool.FindDetected(3));

    ConfigurationRef other = configuration("CAN");
    EXPECT_EQ(thrownBy([&] { detector.Detect(*other.get(), pool); }).hr, E_INVALIDARG);
}

// A cancel from another thread while detections come and go: each detection's configuration is
// freed as soon as its Detect returns, and the cancel must never read it after that.
using DetectionCancelThreads = DetectionRegistry;

TEST_F(DetectionCancelThreads, ACancelRacingTheEndOfADetectionReadsNoFreedConfiguration) {
    CModuleDetector detector;
    CDevicePool pool;
    std::atomic<bool> detecting{true};
    std::thread canceller([&] {
        // No expectation is checked in this loop: a read of a freed configuration would show as a
        // crash or in a memory checker.
        while (detecting.load()) {
            detector.Cancel();
            detector.ResetCancel();
        }
    });
    for (int round = 0; round < 1000; ++round) {
        // Dropped at the end of each round, right after Detect; the protocols take turns so that
        // both networks are raced.
        ConfigurationRef config = configuration(round % 2 == 0 ? "J1939" : "J1708");
        detector.Detect(*config.get(), pool);
    }
    // Must come before join, or the loop in the other thread would never end.
    detecting = false;
    canceller.join();
}

TEST(DetectionThreads, ModulesRecordedOnAnotherThreadAreSeenByTheDetectingThread) {
    testsupport::BuildRootScope root;
    CDevicePool pool;
    std::thread receiver([&] {
        for (uint32_t address = 0; address < 100; ++address) pool.AddDetected(address);
    });
    // May run before or after address 0 is recorded: recording must mark the object that GetDevice
    // gives and never put another in its place.
    const com::Ptr<CDeviceInfo> first = pool.GetDevice(0);
    while (pool.GetDetectedCount() < 100) {
        const com::Ptr<CDeviceInfo> found = pool.FindDetected(0);
        EXPECT_TRUE(!found || found.get() == first.get());
    }
    receiver.join();
    int32_t listed = 0;
    EXPECT_EQ(pool.GetCollection()->get_Count(&listed), S_OK);
    EXPECT_EQ(listed, 100);
}

TEST(DetectionByteOrder, ReversesUnlessTheOrdersAgreeAndRefusesOtherSizes) {
    struct Row {
        uint32_t value, size, from, mask, to, result;
    };
    // From 1 to 2, the lowest size bytes are reversed and the rest cut off: for size 3, the bytes
    // 22 33 44 become 0x00443322. With equal orders they keep their order but are still cut, so
    // 0x11223344 at size 2 gives 0x3344.
    for (const Row& row : {Row{0x11223344, 4, 1, 0, 2, 0x44332211},
                           Row{0x11223344, 3, 1, 0, 2, 0x00443322},
                           Row{0x1234, 2, 1, 0, 2, 0x3412}, Row{0xAB, 1, 1, 0, 2, 0xAB},
                           Row{0x11223344, 2, 1, 1, 1, 0x3344},
                           Row{0x11223344, 4, 2, 0, 2, 0x11223344}})
        EXPECT_EQ(ConvertByteOrder(row.value, row.size, row.from, row.mask, row.to), row.result)
            << std::hex << row.value << " " << row.size;
    for (uint32_t size : {0u, 5u}) {
        try {
            ConvertByteOrder(1, size, 1, 0, 2);
            ADD_FAILURE() << size;
        } catch (HRESULT hr) {
            EXPECT_EQ(hr, E_INVALIDARG);
        }
    }
}

}  // namespace
}  // namespace detection::test
