// What the data access tests share: an install root of their own with the components the data
// access creates (the module double's Vorn request among them), a module double with its
// device, the calibration data server at a level, a calibration image with blocks, a bare block
// list, sets of requests with their items' results, and the error a failed member left on the
// thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "caldata/collection.h"
#include "caldata/sets_of_requests.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/assign_msg_group.h"
#include "module_double/module_double.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace image::test {

using Bytes = std::vector<uint8_t>;

inline com::Variant bytesVariant(const Bytes& bytes) {
    com::Variant v;
    com::byteArrayVariant(bytes, v.out());
    return v;
}

inline Bytes bytesIn(const com::Variant& v) {
    Bytes out;
    com::variantToBytes(v.get(), out);
    return out;
}

// Whether any record of the thread's error chain holds `text` (the error is taken off).
inline bool chainHolds(const std::string& text) {
    const testsupport::ThreadError error = testsupport::takeThreadError();
    return std::any_of(error.chain.begin(), error.chain.end(), [&](const auto& record) {
        return record.description.find(text) != std::string::npos;
    });
}

// A bare block list: another object's block list, without its image.
class BareBlockList
    : public com::Object<BareBlockList, IQzBinaryDataList, IQzAssignMsgGroup> {
  public:
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzAssignMsgGroup>>;
    void wrap(com::Ptr<IQzBinaryDataList> inner) { inner_ = std::move(inner); }

    HRESULT get_ImageCount(int32_t* count) override { return inner_->get_ImageCount(count); }
    HRESULT get_CurrentImage(IQzBinaryData** image) override {
        return inner_->get_CurrentImage(image);
    }
    HRESULT SetCurrentImageByIndex(int32_t index) override {
        return inner_->SetCurrentImageByIndex(index);
    }
    HRESULT SetCurrentImageByLocation(int32_t location, int32_t offset) override {
        return inner_->SetCurrentImageByLocation(location, offset);
    }
    HRESULT ClearImages() override { return inner_->ClearImages(); }
    HRESULT GetImage(int32_t index, IQzBinaryData** image) override {
        return inner_->GetImage(index, image);
    }
    HRESULT PutImage(int32_t index, IQzBinaryData* image) override {
        return inner_->PutImage(index, image);
    }
    HRESULT AddImage(IQzBinaryData* image) override { return inner_->AddImage(image); }
    HRESULT GetDataValues(int32_t location, int32_t offset, int32_t length,
                          VARIANT* values) override {
        return inner_->GetDataValues(location, offset, length, values);
    }
    HRESULT WriteDataValues(int32_t location, int32_t offset, int32_t length,
                            VARIANT* values) override {
        return inner_->WriteDataValues(location, offset, length, values);
    }
    HRESULT get_Group(int32_t* group) override {
        *group = -1;
        return S_OK;
    }
    HRESULT put_Group(int32_t) override { return S_OK; }

  protected:
    ~BareBlockList() = default;

  private:
    com::Ptr<IQzBinaryDataList> inner_;
};

class HarnixTest : public ::testing::Test {
  protected:
    HarnixTest() {
        for (const char* library :
             {"libharnix.so", "libbrastle.so", "liblumbrix.so", "libmoduledouble.so",
              "libgaffel.so", "libpostlet.so", "libspoorlog.so", "libkavo_xml.so", "libambrel.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    }

    // A new data access.
    static com::Ptr<IQzHarnix> newHarnix() { return com::create<IQzHarnix>("Halvard.QzHarnix"); }

    // The calibration data server with the level in the one-element configuration its clients
    // give. A level it refuses stays its configuration all the same (put Configuration then
    // answers `accepted`), and the data access reads whatever is stored.
    static com::Ptr<IQzAmbrel> dataServer(const std::string& level, HRESULT accepted = S_OK) {
        auto server = com::create<IQzAmbrel>("Halvard.QzAmbrel");
        EXPECT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>" + level + "</Wend_Level>")),
                  accepted)
            << level;
        SetErrorInfo(0, nullptr);
        return server;
    }

    HRESULT useDevice(moduledouble::ModuleDouble& module) {
        return harnix->put_DataSource(module.device().as<IDispatch>().get());
    }

    // A calibration image with one block of `length` counting bytes at `address`.
    static com::Ptr<IQzBinImage> image(uint32_t address, uint32_t length) {
        auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
        EXPECT_EQ(image->AddNewImage(int32_t(address), int32_t(length)), S_OK);
        Bytes bytes(length);
        for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(i);
        com::Variant data = bytesVariant(bytes);
        EXPECT_EQ(image.as<IQzBinaryDataList>()->WriteDataValues(int32_t(address), 0,
                                                                 int32_t(length), data.ptr()),
                  S_OK);
        return image;
    }

    HRESULT read(tagQzAddressingMode mode, int32_t location, int32_t offset, int32_t size,
                 IQzAmbrel* server, Bytes* out = nullptr) {
        com::Variant data;
        const HRESULT hr = harnix->ReadData(mode, location, offset, size, 1, 0, server, data.out());
        if (out) *out = bytesIn(data);
        return hr;
    }
    HRESULT write(tagQzAddressingMode mode, int32_t location, int32_t offset, const Bytes& bytes,
                  IQzAmbrel* server, tagQzWriteMethod method = WRITE_AUTOMATIC) {
        return harnix->WriteData(mode, location, offset, 1, 0, server, bytesVariant(bytes).get(),
                                 method);
    }

    // A set request whose items hold `requests`; the items are handed back too.
    com::Ptr<IQzRequest> setOf(const std::vector<com::Ptr<IQzRequest>>& requests,
                               std::vector<com::Ptr<IQzSetItem>>& items) {
        auto collection = com::create<IQzCollection>("Halvard.QzCollection");
        for (const auto& request : requests) {
            auto item = com::create<IQzSetItem>("Halvard.QzSetItem");
            EXPECT_EQ(item->put_request(request.as<IUnknown>().get()), S_OK);
            EXPECT_EQ(collection->Add(com::Variant(item.as<IDispatch>().get()).get()), S_OK);
            items.push_back(item);
        }
        auto set = com::create<IQzSetRequest>("Halvard.QzSetRequest");
        EXPECT_EQ(set->put_Requests(collection.get()), S_OK);
        return set.as<IQzRequest>();
    }
    static std::pair<HRESULT, std::string> resultOf(const com::Ptr<IQzSetItem>& item) {
        HRESULT result = S_OK;
        com::Bstr text;
        item->get_Result(&result);
        item->get_ResultText(text.out());
        return {result, text.ansi()};
    }
    static tagRequestStatusEnum statusOf(IQzRequest* request) {
        tagRequestStatusEnum status{};
        request->get_ReqStatus(&status);
        return status;
    }

    testsupport::TempRoot root{"harnix"};
    com::Ptr<IQzHarnix> harnix;
};

}  // namespace image::test
