// The device under the data server a secured module of the communications library hands out:
// it names its link by the configuration it is made with, notes the operations of the
// secured-session requests it is given and answers them done. Everything else fails
// (E_NOTIMPL).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/object.h"
#include "com/ptr.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"

namespace download::test {

class OperationDevice : public com::Object<OperationDevice, IQzWnxDevice> {
  public:
    explicit OperationDevice(std::string configuration) : configuration_(std::move(configuration)) {}

    std::vector<uint32_t> operations() {
        std::lock_guard guard(lock_);
        return operations_;
    }

    HRESULT Process(IQzRequest* request) override {
        auto data = com::Ptr<IQzRequest>(request).as<IQzVornRequestData>();
        if (!data) return E_NOINTERFACE;
        tagQzVornRequestDataStruct record{};
        if (HRESULT hr = data->get_VornData(&record); FAILED(hr)) return hr;
        VariantClear(&record.data);
        std::lock_guard guard(lock_);
        operations_.push_back(record.operationID);
        return S_OK;
    }
    HRESULT get_Password(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Password(BSTR) override { return E_NOTIMPL; }
    HRESULT get_State(tagDeviceStateEnum*) override { return E_NOTIMPL; }
    HRESULT Open(BSTR) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT get_DeviceConfiguration(BSTR* configuration) override {
        *configuration = com::Bstr(configuration_).detach();
        return S_OK;
    }
    HRESULT get_DeviceInfo(BSTR*) override { return E_NOTIMPL; }

  protected:
    ~OperationDevice() = default;

  private:
    const std::string configuration_;
    std::mutex lock_;
    std::vector<uint32_t> operations_;
};

}  // namespace download::test
