// KavoLoad end to end on a USB interface: the export, the local loader and its load log, the
// USB library's layer in process over the simulated USB driver, and the interface emulator's
// system-mode monitor behind it. The second load finds everything on the interface.
#include <cstdlib>
#include <cstring>

#include "admin/api_state.h"
#include "api_fixture.h"
#include "driver/driver_state.h"
#include "firmware/layer_loader_link.h"
#include "firmware_fixture.h"
#include "hollen/dev_info.h"
#include "layers/device_layer.h"
#include "layers/layer_profile.h"
#include "layers/usb_transport.h"
#include "usbsim/usb_sim.h"
#include "win/sync.h"

namespace {

using namespace firmware_test;
namespace fw = kavolib::firmware;

// Runs KavoLoad against a simulated USB interface and compares the load log with golden texts.
// FirmwareUsb registers UsbLayerSource in place of the USB family's link source, so a load that
// takes the use opens a device layer on the simulated driver, and giving it back closes that
// layer; two counters record both. The driver, the context's interface and the opened layer have
// to agree on this serial number. The registration is kept per family outside the fixture, so
// TearDown has to undo it.
constexpr int32_t kSerial = 123;

// The firmware-load use of the USB family as the test gives it: the USB library's layer,
// opened on the simulated interface with channel 0 started.
class UsbLayerSource : public fw::LoaderLinkSource {
  public:
    explicit UsbLayerSource(fs::path libDir) : libDir_(std::move(libDir)) {}
    ~UsbLayerSource() override { drop(); }

    // Opens the layer and returns a link that calls it through a plain pointer. The source stays
    // the owner, so the link must not be used after release or after another acquire, which
    // replaces layer_. When the open fails the result is null and handle_ stays 0, which tells
    // drop to skip stop and close.
    std::unique_ptr<fw::LoaderLink> acquire(kavolib::KavoContext&) override {
        ++acquired;
        layer_ = std::make_unique<layers::DeviceLayer>(
            layers::travetProfile(), std::make_shared<layers::usb::UsbTransport>(), libDir_);
        handle_ = layer_->openKavoHw(0x150, kSerial);
        if (handle_ == 0) return nullptr;
        events_ = layers::CommEventSet{};
        events_.count = 1;
        events_.pairs[0] = {win::createEvent(false, false), win::createEvent(true, false)};
        layer_->startCommunication(handle_, &events_);
        layers::DeviceLayer* layer = layer_.get();
        fw::LayerCalls calls;
        calls.write = [layer](int32_t h, int32_t ch, int32_t total, const uint8_t* d, int32_t n, uint32_t f) {
            return layer->writeData(h, ch, total, d, n, int32_t(f));
        };
        calls.read = [layer](int32_t h, int32_t ch, uint8_t* b, int32_t n) { return layer->readData(h, ch, b, n); };
        calls.control = [layer](int32_t h, const layers::ControlCommandRecord* r) {
            return layer->controlCommand(h, r);
        };
        return std::make_unique<fw::LayerLoaderLink>(std::move(calls), handle_, events_.pairs[0].data,
                                                     events_.pairs[0].second);
    }
    void release(kavolib::KavoContext&) override {
        ++released;
        drop();
    }
    int32_t acquired = 0, released = 0;

  private:
    // Stop and close need both the layer and the handle, so they come first; the events go last
    // because the layer was given them when communication started. Everything is cleared on the
    // way, so the destructor can run this again after a release without effect.
    void drop() {
        if (layer_ && handle_) {
            layer_->stopCommunication(handle_);
            layer_->closeKavo(handle_);
        }
        layer_.reset();
        handle_ = 0;
        for (auto& pair : events_.pairs) {
            if (pair.data) win::closeHandle(pair.data);
            if (pair.second) win::closeHandle(pair.second);
            pair = {};
        }
    }
    fs::path libDir_;
    std::unique_ptr<layers::DeviceLayer> layer_;
    int32_t handle_ = 0;
    layers::CommEventSet events_;
};

class FirmwareUsb : public api_test::ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        fs::create_directories(root_ / "usblib");
        sourceOwner_ = std::make_unique<UsbLayerSource>(root_ / "usblib");
        source_ = sourceOwner_.get();
        ASSERT_TRUE(server_ = startUsbDriver(kSerial));

        writeUsbPackage(root_ / "fw");

        writeConfig(api_test::configText({{"A", {{"DEV", "Simulation=0\n"}}}}));
        useLibraryFolder();
        startActivated();
        ASSERT_EQ(0, KavoInit(&h_, "A", "DEV"));
        attachUsbInterface(kavolib::apiState().contexts[static_cast<size_t>(h_)], root_ / "fw", kSerial);
        // The family's own source has to be read before the next line replaces it, or TearDown
        // would have nothing to put back.
        familySource_ = fw::loaderLinkSource(kavolib::driver::kTypeUsb);
        fw::setLoaderLinkSource(kavolib::driver::kTypeUsb, source_);
    }
    // The base teardown runs while the test's source and the simulated driver still exist. The
    // source goes before the server because its destructor may still close a layer that talks to
    // that driver.
    void TearDown() override {
        fw::setLoaderLinkSource(kavolib::driver::kTypeUsb, familySource_);
        ApiTest::TearDown();
        sourceOwner_.reset();
        server_.reset();
    }
    int16_t load(int32_t mode) {
        PumpedClock::Pumping pumping(clock_.clock());
        return KavoLoad(h_, mode);
    }
    std::string log() const { return readFile(root_ / "fw" / "KAVOLOAD.LOG"); }

    std::unique_ptr<usbsim::UsbSimServer> server_;
    std::unique_ptr<UsbLayerSource> sourceOwner_;
    UsbLayerSource* source_ = nullptr;
    fw::LoaderLinkSource* familySource_ = nullptr;  // the USB family's own, put back after
    PumpedClock clock_;
    int32_t h_ = -1;
};

TEST_F(FirmwareUsb, LoadsThePackageAndFindsItLoadedTheSecondTime) {
    ASSERT_EQ(0, load(3));
    EXPECT_EQ(readFile(kGoldens / "first_load.log"), log());
    ASSERT_EQ(0, load(3));
    EXPECT_EQ(readFile(kGoldens / "second_load.log"), log());
    EXPECT_EQ(2, source_->acquired);
    EXPECT_EQ(2, source_->released);

    EXPECT_EQ(std::make_pair(size_t(3), uint32_t(2)), monitorCounts(*server_))
        << "three applications, started once per load";

    int16_t state = -1;
    EXPECT_EQ(0, KavoCheckLoad(h_, &state));
    EXPECT_EQ(1, state) << "a local interface always asks to be loaded";
}

// The Bluetooth interfaces that keep their connection after a load: the use is taken and not
// given back. The test's source stands in for the Bluetooth family's (same box behind it).
TEST_F(FirmwareUsb, BluetoothTypesThatKeepTheirConnectionAreNotReleased) {
    struct Case {
        uint16_t type;
        int32_t released;
    };
    const Case cases[] = {{0x151, 0}, {0x161, 0}, {0x221, 0}, {0x160, 1}, {0x150, 1}};
    kavolib::KavoContext& context = kavolib::apiState().contexts[static_cast<size_t>(h_)];
    fw::LoaderLinkSource* bluetooth = fw::loaderLinkSource(kavolib::driver::kTypeBluetooth);
    // SetUp has already registered source_ for the USB family, so from here on it serves both
    // families, and the counters see the use whichever of the two a type belongs to.
    fw::setLoaderLinkSource(kavolib::driver::kTypeBluetooth, source_);
    for (const Case& c : cases) {
        context.deviceInfo->type = c.type;
        source_->acquired = source_->released = 0;
        load(3);
        EXPECT_EQ(1, source_->acquired) << std::hex << c.type;
        EXPECT_EQ(c.released, source_->released) << std::hex << c.type;
        // Where the load kept the connection, the test gives it back itself, so the next type
        // starts with the layer closed. The counters are reset at the top of the pass.
        if (!c.released) source_->release(context);
    }
    fw::setLoaderLinkSource(kavolib::driver::kTypeBluetooth, bluetooth);
}

TEST_F(FirmwareUsb, WithoutTheFamilysUseNothingIsLoaded) {
    fw::setLoaderLinkSource(kavolib::driver::kTypeUsb, nullptr);
    // The caller sees 30, nine above the inner number 21. The interpreter's errors are shifted by
    // the same step, for example 11 to 20.
    EXPECT_EQ(21 + 9, load(3));
    EXPECT_FALSE(fs::exists(root_ / "fw" / "KAVOLOAD.LOG"));
}

}  // namespace
