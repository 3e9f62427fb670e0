// CDetectionRule: how the modules of one product are found on J1939 (its DetectionMode element
// and its StaticAddresses elements), made by the product record; see metadata/records.h for
// what its callers see.
//
// The rule stands for no element of its own: the product record gives it the DetectionMode
// element (setModeItem) and the collection of StaticAddresses elements (setStaticAddressItems).
// The mode is read on the first request and kept (read again while its text reads empty); a
// text that names none of the four modes gives 0. The static addresses are read once into a
// cache and every request gets a new collection of its own; a read that fails part of the way
// keeps nothing, so the next request reads them all again. Both values are read under the
// rule's one lock.
#pragma once

#include <mutex>

#include "com/error_info.h"
#include "information.h"
#include "metadata/records.h"

namespace metadata {

class CDetectionRule : public com::Object<CDetectionRule, IQzDetectionRule,
                                          com::SupportErrorInfo<IQzDetectionRule>>,
                       public CInformation {
  public:
    static HRESULT CreateInstance(CDetectionRule** record) { return createRecord(record); }

    void setModeItem(const VARIANT& item) { modeItem_ = com::Variant(item); }
    void setStaticAddressItems(IQzCollection* items) { staticAddressItems_ = items; }

    HRESULT get_DetectionMode(QzDetectionModeEnum* pDetectionMode) override;
    HRESULT get_StaticAddresses(IQzCollection** pStaticAddresses) override;

  protected:
    CDetectionRule();
    ~CDetectionRule() override = default;

  private:
    void fillStaticAddressesLocked();

    std::mutex lock_;
    QzDetectionModeEnum mode_{};
    com::Bstr modeText_;
    // Made with the rule; null when no collection could be made then.
    com::Ptr<IQzCollection> staticAddresses_;
    com::Variant modeItem_;
    com::Ptr<IQzCollection> staticAddressItems_;
};

}  // namespace metadata
