// CModuleDetector: runs presence detection on the network the data link's protocol names and,
// when asked, identifies the devices found against the product criteria within a time budget.
//
// Contract
// - Built with the "J1939" and "J1708" networks (those that cannot be made are left out) and a
//   product-cache reference; destroyed, it releases both.
// - Detect: for type "All" the criteria become every supported product; then the network's
//   DetectPresence. A failure is logged and passed on unchanged.
// - Identify: takes the devices out of the collection and puts back those that match, posting
//   progress 104 or diagnostic 7 with lDeviceAddress for each; only the time each device takes
//   (on the performance counter) is charged to the budget. When the budget is spent with
//   devices left, diagnostic 8 and 0x800405B4 "Timeout specified is not enough for identifying
//   all detected devices.". A cancel between devices drops the rest without an error.
// - Match: the device's product identifier contains a criterion's (case-sensitive; an empty
//   one matches all); a device whose identifier cannot be read does not match.
// - Cancel may come from another thread: the flags are plain 32-bit stores and loads; the
//   running detection's protocol name is a copy kept under runningLock_, taken by Detect and
//   Cancel only for the copy (never across a call), so a configuration freed at the end of
//   its detection is never read by a late Cancel.
// - GetSupportedProductCriteria escapes the identifiers it writes into XML.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "caldata/collection.h"
#include "detection/scryden.h"
#include "kernel_services.h"
#include "product_cache.h"

namespace detection {

class CConfiguration;
class CDetectionCriteria;
class CDevicePool;
class CNetwork;

class CModuleDetector : public AssignMessageGroup {
  public:
    // The identification budget ran out with devices left.
    static constexpr HRESULT kIdentificationTimeout = kDetectionTimedOut;

    CModuleDetector();
    ~CModuleDetector() override;

    void SetMessageGroup(int32_t group) override;
    void Detect(CConfiguration& configuration, CDevicePool& pool);
    void Identify(CConfiguration& configuration, IQzCollection* devices, double budgetMs);
    bool Match(CDetectionCriteria& criteria, IQzDeviceInfo* device);
    void Cancel();
    void ResetCancel();
    std::string GetSupportedProductCriteria();

  private:
    // Publishes (or clears) the protocol of the detection under way for Cancel.
    void SetRunning(std::optional<std::string> protocol);

    std::mutex runningLock_;
    std::optional<std::string> runningProtocol_;  // guarded by runningLock_
    std::atomic<int32_t> cancel_{0};
    std::vector<CNetwork*> networks_;
    ProductCacheRef productCache_;
};

}  // namespace detection
