// The device base: what every module reader holds.
#include "device.h"

#include "configuration.h"
#include "network.h"

namespace detection {

CDevice::CDevice(uint32_t deviceAddress, CConfiguration& configuration)
    : deviceAddress_(deviceAddress), configuration_(&configuration) {
    CKernelServices::Trace("CDevice::CDevice(unsigned long deviceAddress,CConfiguration& configuration)",
                           __FILE__, __LINE__);
    configuration_->AddRef();
    try {
        network_ = CNetwork::Create(configuration_->GetProtocol());
    } catch (...) {
        configuration_->Release();
        throw;
    }
}

CDevice::~CDevice() {
    CKernelServices::Trace("CDevice::~CDevice()", __FILE__, __LINE__);
    configuration_->Release();
    network_->Release();
    deviceOpenConfiguration_.clear();
    deviceControl_.reset();
}

void CDevice::SetMessageGroup(int32_t group) {
    CKernelServices::Trace("void CDevice::SetMessageGroup(unsigned long messageGroup)", __FILE__,
                           __LINE__);
    AssignMessageGroup::SetMessageGroup(group);
}

}  // namespace detection
