// The device pool of a detection component.
#include "device_pool.h"

#include "com/activation.h"
#include "com/com_error.h"
#include "com/variant.h"

namespace detection {

CDevicePool::CDevicePool() {
    // Every slot is filled up front, so AddDetected and GetDevice can hand out an object without
    // checking for null.
    for (com::Ptr<CDeviceInfo>& device : devices_) device = com::make<CDeviceInfo>();
}

CDevicePool::~CDevicePool() = default;

com::Ptr<CDeviceInfo> CDevicePool::AddDetected(uint32_t address) {
    if (address >= kAddresses) throw com::ComError(E_INVALIDARG);
    std::lock_guard guard(lock_);
    // The map holds a plain pointer; the reference that keeps the object alive is the one in
    // `devices_`. Recording the same address twice leaves one entry, so the count does not grow.
    detected_[address] = devices_[address].get();
    return devices_[address];
}

com::Ptr<CDeviceInfo> CDevicePool::FindDetected(uint32_t address) {
    std::lock_guard guard(lock_);
    auto found = detected_.find(address);
    return found == detected_.end() ? nullptr : com::Ptr<CDeviceInfo>(found->second);
}

int32_t CDevicePool::GetDetectedCount() {
    std::lock_guard guard(lock_);
    return int32_t(detected_.size());
}

com::Ptr<IQzCollection> CDevicePool::GetCollection() {
    com::Ptr<IQzCollection> collection = com::create<IQzCollection>("Halvard.QzCollection");
    std::lock_guard guard(lock_);
    for (const auto& [address, device] : detected_) {
        com::Ptr<IDispatch> item(static_cast<IQzDeviceInfo2*>(device));
        collection->Add(com::Variant(item.get()).get());
    }
    return collection;
}

void CDevicePool::Reset() {
    std::lock_guard guard(lock_);
    // Only the slots found last time are replaced. This may delete the old objects, leaving the
    // map's pointers stale until the clear below, so both steps must stay under one lock.
    for (const auto& [address, device] : detected_) devices_[address] = com::make<CDeviceInfo>();
    detected_.clear();
}

com::Ptr<CDeviceInfo> CDevicePool::GetDevice(uint32_t address) {
    if (address >= kAddresses) return nullptr;
    std::lock_guard guard(lock_);
    return devices_[address];
}

}  // namespace detection
