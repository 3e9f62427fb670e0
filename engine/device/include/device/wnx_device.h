// IQzWnxDevice: a client's handle on one data-link device. Open takes the device configuration
// (an XML text), Process runs one request or a set of requests on the open device, Close ends
// the device; the properties give the password handed to the library, the state, the
// configuration last opened and the device information.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "device/request.h"

enum tagDeviceStateEnum : int32_t {
    BRASTLE_OPEN = 1,
    BRASTLE_CLOSE = 2,
    BRASTLE_PROCESSING = 3,
    BRASTLE_UNINITIALIZE = 4,
};

// Dual; DISPIDs 1 to 7 in slot order (a property's get and put share one).
struct IQzWnxDevice : IDispatch {
    virtual HRESULT get_Password(BSTR* password) = 0;
    virtual HRESULT put_Password(BSTR password) = 0;
    virtual HRESULT get_State(tagDeviceStateEnum* state) = 0;
    virtual HRESULT Open(BSTR configuration) = 0;
    virtual HRESULT Process(IQzRequest* request) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_DeviceConfiguration(BSTR* configuration) = 0;
    virtual HRESULT get_DeviceInfo(BSTR* information) = 0;

  protected:
    ~IQzWnxDevice() = default;
};
KAVO_DECLARE_IID(IQzWnxDevice, "BAD58356-C7B8-11D5-9FF6-FFFFFF000000");
KAVO_DISPATCH_TABLE(IQzWnxDevice, com::get<&IQzWnxDevice::get_Password>("Password", 1),
                    com::put<&IQzWnxDevice::put_Password>("Password", 1),
                    com::get<&IQzWnxDevice::get_State>("State", 2),
                    com::method<&IQzWnxDevice::Open>("Open", 3),
                    com::method<&IQzWnxDevice::Process>("Process", 4),
                    com::method<&IQzWnxDevice::Close>("Close", 5),
                    com::get<&IQzWnxDevice::get_DeviceConfiguration>("DeviceConfiguration", 6),
                    com::get<&IQzWnxDevice::get_DeviceInfo>("DeviceInfo", 7));
