// A device-control stand-in for the detection tests: it answers DeviceConfiguration with the
// text it was given and fails everything else.
#pragma once

#include <string>

#include "com/bstr.h"
#include "com/object.h"
#include "device/wnx_device.h"

namespace detection::test {

class FakeWnxDevice : public com::Object<FakeWnxDevice, IQzWnxDevice> {
  public:
    explicit FakeWnxDevice(std::string configuration) : configuration_(std::move(configuration)) {}

    HRESULT get_DeviceConfiguration(BSTR* configuration) override {
        *configuration = com::Bstr(configuration_).detach();
        return S_OK;
    }
    HRESULT get_Password(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Password(BSTR) override { return E_NOTIMPL; }
    HRESULT get_State(tagDeviceStateEnum*) override { return E_NOTIMPL; }
    HRESULT Open(BSTR) override { return E_NOTIMPL; }
    HRESULT Process(IQzRequest*) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT get_DeviceInfo(BSTR*) override { return E_NOTIMPL; }

  protected:
    ~FakeWnxDevice() = default;

  private:
    std::string configuration_;
};

}  // namespace detection::test
