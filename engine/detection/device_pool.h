// CDevicePool: one device-information object per network address (0 to 254; 255, the J1939
// global address, has none) and the record of which addresses the current detection found.
//
// Contract
// - The 255 objects are made when the pool is built, one reference each held by the pool.
// - The detected map is locked: a network's receive handler records modules on the data-link
//   thread while the detecting thread reads them.
// - AddDetected / FindDetected hand out the object with one reference for the caller; an
//   address above 254 is E_INVALIDARG for AddDetected and not found for FindDetected.
// - GetCollection lists the detected objects in ascending address order.
// - Reset gives every address found last time a fresh object and empties the map; objects of
//   the previous detection that callers still hold stay alive and unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "caldata/collection.h"
#include "com/ptr.h"
#include "device_info.h"

namespace detection {

class CDevicePool {
  public:
    static constexpr uint32_t kAddresses = 255;

    CDevicePool();
    virtual ~CDevicePool();
    CDevicePool(const CDevicePool&) = delete;
    CDevicePool& operator=(const CDevicePool&) = delete;

    com::Ptr<CDeviceInfo> AddDetected(uint32_t address);
    com::Ptr<CDeviceInfo> FindDetected(uint32_t address);
    int32_t GetDetectedCount();
    com::Ptr<IQzCollection> GetCollection();
    void Reset();
    // The object of an address whether found or not; null above 254.
    com::Ptr<CDeviceInfo> GetDevice(uint32_t address);

  private:
    std::mutex lock_;
    std::array<com::Ptr<CDeviceInfo>, kAddresses> devices_;  // guarded by lock_
    std::map<uint32_t, CDeviceInfo*> detected_;               // guarded by lock_
};

}  // namespace detection
