// What the bus tests share: a node on the PEAK stand-in's net (reset for each test), or a client
// of the RP1210A vendor stand-in, and a tool-side WnxDevice of the real device control on the
// same bus. The clock is manual and kept
// moving at the pace of real time (the address claim and the J1939 transfers need time to
// pass); the requests' waits are long against the node, which answers at once.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "device/mfp_request.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/peak_binding.h"
#include "ecmsim/rp1210_binding.h"
#include "kernel/dictionary.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "testsupport/thread_error.h"
#include "vornmodule/peak_bus.h"

namespace ecmsim::testing {

inline constexpr char kNet[] = "EcmsimNet";
inline constexpr int32_t kRequestTimeoutMs = 10000;
// The session module detection opens with: tool context parameter 5A = 06 E8, level 1.
inline constexpr char kSession[] =
    "<Session><SessionContextData><Parameter><ParamID>5A</ParamID><ParamData>06E8</ParamData>"
    "</Parameter></SessionContextData><VornSessionConfiguration><EncryptionLevel>1"
    "</EncryptionLevel></VornSessionConfiguration></Session>";
inline constexpr char kDetectAddresses[] =
    "<Scryden><Type>DeviceAddress</Type><Timeout type=\"DeviceAddress\">300</Timeout></Scryden>";

// The device configuration of a tool at F9 talking to `node` on the net.
inline std::string peakLink(uint8_t node = 0x00) {
    return peakDeviceConfiguration(kNet, node);
}

inline std::string errorText() {
    return testsupport::takeThreadError().description;
}

inline Bytes bytesOf(IQzRequest* request) {
    com::Variant data;
    Bytes bytes;
    if (SUCCEEDED(request->get_ReqData(data.out()))) com::variantToBytes(data.get(), bytes);
    return bytes;
}

inline com::Variant byteArray(const Bytes& bytes) {
    com::Variant data;
    com::byteArrayVariant(bytes, data.out());
    return data;
}

class BusTest : public ::testing::Test {
  protected:
    explicit BusTest(const NodeOptions& options = {}) : node_(options) {}
    // Puts the node on the net and opens the tool's device to it.
    void start() {
        binding_ = std::make_unique<PeakBinding>(node_, kNet);
        openDevice(peakLink(node_.options().address));
    }
    // Makes the node a client of the vendor stand-in and opens the tool's device on it.
    // With `password` (J1708: the old protocol's restricted commands use it).
    void startOnRp1210(const std::string& password = {}) {
        vendor_.emplace(kVendorLibrary);
        binding_ = std::make_unique<Rp1210Binding>(node_);
        openDevice(rp1210DeviceConfiguration(kVendorLibrary,
                                             node_.options().link == moduledouble::Link::J1939,
                                             node_.options().address),
                   password);
    }
    void openDevice(const std::string& configuration, const std::string& password = {}) {
        device_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        ASSERT_TRUE(device_);
        if (!password.empty()) device_->put_Password(com::Bstr(password));
        ASSERT_EQ(device_->Open(com::Bstr(configuration)), S_OK) << errorText();
    }
    ~BusTest() override {
        if (device_) device_->Close();
        device_ = nullptr;
        binding_.reset();
        if (vendor_) vendor_->reset();
    }

    // The tool's device connects its secured session as the one module detection opens.
    HRESULT connect() {
        auto context = com::create<IQzDictionary>("Halvard.Dictionary");
        com::Variant key(int32_t{0x5A});
        com::Variant value = byteArray({0x06, 0xE8});
        context->Add(key.ptr(), value.ptr());
        return device_.as<IQzVornSession>()->Connect(
            context.get(), com::Bstr("<VornSessionConfiguration><EncryptionLevel>1"
                                     "</EncryptionLevel></VornSessionConfiguration>"));
    }
    // The request processed on the tool's device: its HRESULT (S_OK also for a request whose
    // status is not REQUEST_SUCCESS).
    HRESULT process(IQzRequest* request) { return device_->Process(request); }
    static tagRequestStatusEnum statusOf(IQzRequest* request) {
        tagRequestStatusEnum status{};
        request->get_ReqStatus(&status);
        return status;
    }

    // The first module that module detection finds over addresses through the tool's device
    // (the session given for secured modules); none when it finds nothing.
    com::Ptr<IQzDeviceInfo> detectFirst() {
        auto scryden = com::create<IQzScryden>("Halvard.Scryden");
        if (!scryden) return nullptr;
        com::Ptr<IQzCollection> found;
        const HRESULT hr =
            scryden->Detect(device_.as<IUnknown>().get(), com::Bstr(peakLink()),
                            com::Bstr(kDetectAddresses), com::Bstr(kSession), found.put());
        EXPECT_TRUE(SUCCEEDED(hr) || (hr & 0xFFFF) == 1460) << errorText();
        com::Variant item;
        if (!found || FAILED(found->get_Item(com::Variant(int32_t{0}).get(), item.out())) ||
            item.vt() != VT_DISPATCH)
            return nullptr;
        return com::Ptr<IDispatch>(item.get().pdispVal).as<IQzDeviceInfo>();
    }

    com::Ptr<IQzRequest> read(tagMfpReadTypeEnum type, int32_t nameOrAddress, int32_t offset,
                              int32_t length) {
        auto r = com::create<IQzMfpReadRequest>("Halvard.MfpReadRequest");
        r->put_ReadType(type);
        if (type == MFP_GET_DATA_BY_ADDR)
            r->put_Address(nameOrAddress);
        else
            r->put_ReadName(nameOrAddress);
        r->put_ReadOffset(offset);
        r->put_ReqDataLength(length);
        r->put_Timeout(kRequestTimeoutMs);
        r->put_ReqData(byteArray(Bytes(size_t(length))).get());
        return r.as<IQzRequest>();
    }
    com::Ptr<IQzRequest> write(tagMfpWriteTypeEnum type, int32_t nameOrAddress, int32_t offset,
                               const Bytes& data) {
        auto w = com::create<IQzMfpWriteRequest>("Halvard.MfpWriteRequest");
        w->put_WriteType(type);
        if (type == MFP_WRITE_DATA_BY_ADDR)
            w->put_Address(nameOrAddress);
        else
            w->put_WriteName(nameOrAddress);
        w->put_WriteOffset(offset);
        w->put_WriteMethod(MFP_WRITE_AUTOMATIC);
        w->put_ReqDataLength(int32_t(data.size()));
        w->put_ReqData(byteArray(data).get());
        w->put_Timeout(kRequestTimeoutMs);
        return w.as<IQzRequest>();
    }
    com::Ptr<IQzRequest> command(tagMfpCommandEnum number) {
        auto c = com::create<IQzMfpCommandRequest>("Halvard.MfpCommandRequest");
        c->put_Command(number);
        c->put_ReqDataLength(0);
        c->put_Timeout(kRequestTimeoutMs);
        return c.as<IQzRequest>();
    }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    vornmodule::testing::PeakBus bus_;
    EcmNode node_;
    // The vendor stand-in's record, emptied before and after a test on it.
    struct VendorRecord : testsupport::OutsideLibrary {
        explicit VendorRecord(const char* name) : OutsideLibrary(name) {
            bind(reset, "vendorReset");
            reset();
        }
        void (*reset)();
    };
    std::optional<VendorRecord> vendor_;
    std::unique_ptr<NodeBinding> binding_;
    com::Ptr<IQzWnxDevice> device_;
};

}  // namespace ecmsim::testing
