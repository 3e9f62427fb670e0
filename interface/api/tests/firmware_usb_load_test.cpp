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

const fs::path kGoldens = fs::path(KAVO_TEST_DATA_DIR) / "firmware";
constexpr int32_t kSerial = 123;

// The firmware-load use of the USB family as the test gives it: the USB library's layer,
// opened on the simulated interface with channel 0 started.
class UsbLayerSource : public fw::LoaderLinkSource {
  public:
    explicit UsbLayerSource(fs::path libDir) : libDir_(std::move(libDir)) {}
    ~UsbLayerSource() override { drop(); }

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
        server_ = std::make_unique<usbsim::UsbSimServer>();
        usbsim::SimDeviceOptions device;
        device.productId = 0x150;
        device.serial = kSerial;
        server_->addDevice(device);
        ASSERT_TRUE(server_->start());

        PackageWriter p(root_ / "fw");
        p.application("kernel.bin", "KERNEL", true, 0x20000, 300, 1);
        p.application("diag.bin", "DIAG", false, 0x30000, 130, 2);
        p.blockStart(0x40000, 0x100);
        p.application("lp1.bin", "LP1", false, 0x41000, 50, 3);
        p.application("lp2.bin", "LP2", false, 0x42000, 121, 4);
        p.blockEnd();
        p.write("kavo1.cnf");
        std::ofstream(root_ / "fw" / "KUSB1.ini") << "[FIRMWARE]\nLoadConfig=kavo1.cnf\n";

        writeConfig(api_test::configText({{"A", {{"DEV", "Simulation=0\n"}}}}));
        useLibraryFolder();
        startActivated();
        ASSERT_EQ(0, KavoInit(&h_, "A", "DEV"));
        attach(kavolib::apiState().contexts[static_cast<size_t>(h_)]);
        fw::setLoaderLinkSource(kavolib::driver::kTypeUsb, source_);
    }
    void TearDown() override {
        fw::setLoaderLinkSource(kavolib::driver::kTypeUsb, nullptr);
        ApiTest::TearDown();
        sourceOwner_.reset();
        server_.reset();
    }
    // The device entry and firmware set a found USB interface would have (owned by the context).
    void attach(kavolib::KavoContext& context) {
        auto* device = static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
        device->name = strdup("KUSB1");
        device->virtName = strdup("KUSB1");
        device->altName = strdup("KUSB1");
        device->type = 0x150;
        device->u.usb.serialNumber = kSerial;
        auto* set = static_cast<TKavoFwSet*>(std::calloc(1, sizeof(TKavoFwSet)));
        set->path = strdup((root_ / "fw").c_str());
        set->type = 0x150;
        context.deviceInfo = device;
        context.firmwareSet = set;
    }
    int16_t load(int32_t mode) {
        PumpedClock::Pumping pumping(clock_.clock());
        return KavoLoad(h_, mode);
    }
    std::string log() const { return readText(root_ / "fw" / "KAVOLOAD.LOG"); }

    std::unique_ptr<usbsim::UsbSimServer> server_;
    std::unique_ptr<UsbLayerSource> sourceOwner_;
    UsbLayerSource* source_ = nullptr;
    PumpedClock clock_;
    int32_t h_ = -1;
};

TEST_F(FirmwareUsb, LoadsThePackageAndFindsItLoadedTheSecondTime) {
    ASSERT_EQ(0, load(3));
    EXPECT_EQ(readText(kGoldens / "first_load.log"), log());
    ASSERT_EQ(0, load(3));
    EXPECT_EQ(readText(kGoldens / "second_load.log"), log());
    EXPECT_EQ(2, source_->acquired);
    EXPECT_EQ(2, source_->released);

    size_t applications = 0;
    uint32_t started = 0;
    server_->update(0, [&](vci::Firmware& f) {
        applications = f.monitor().applications().size();
        started = f.monitor().started();
    });
    EXPECT_EQ(3u, applications);
    EXPECT_EQ(2u, started);

    int16_t state = -1;
    EXPECT_EQ(0, KavoCheckLoad(h_, &state));
    EXPECT_EQ(1, state) << "a local interface always asks to be loaded";
}

TEST_F(FirmwareUsb, WithoutTheFamilysUseNothingIsLoaded) {
    fw::setLoaderLinkSource(kavolib::driver::kTypeUsb, nullptr);
    EXPECT_EQ(21 + 9, load(3));
    EXPECT_FALSE(fs::exists(root_ / "fw" / "KAVOLOAD.LOG"));
}

}  // namespace
