// The detection rule's mode and static addresses.
#include "detection_rule.h"

#include <vector>

#include "com/activation.h"
#include "vocabulary.h"

namespace metadata {

// Answers a product's detection mode and static addresses from elements handed in beforehand,
// reading them on demand and caching them under lock_. For the mode, non-empty text marks the
// cache as filled; for the addresses, a count above 0 does.
CDetectionRule::CDetectionRule()
    : CInformation(CLSID_QzDetectionRule, iidOf<IQzDetectionRule>()) {
    // Without a cache the rule still answers its mode; StaticAddresses then fails.
    com::createInstance("Halvard.QzCollection", staticAddresses_);
}

HRESULT CDetectionRule::get_DetectionMode(QzDetectionModeEnum* pDetectionMode) {
    return recordMethod(
        "CDetectionRule::get_DetectionMode",
        "STDMETHODIMP CDetectionRule::get_DetectionMode() QzDetectionModeEnum *pDetectionMode )",
        [&] {
            requireOut(pDetectionMode);
            std::lock_guard guard(lock_);
            if (modeText_.empty()) {
                com::Variant text = data().GetValue(modeItem_.get(), VT_BSTR);
                modeText_ = com::Bstr::copyOf(text.vt() == VT_BSTR ? text.get().bstrVal : nullptr);
                // An unknown word stores 0 beside its non-empty text, so it is not looked up
                // again.
                mode_ = QzDetectionModeEnum(
                    vocabulary::valueOfWord(vocabulary::kDetectionModes, modeText_.ansi()));
            }
            *pDetectionMode = mode_;
            return S_OK;
        });
}

// The caller holds lock_. All addresses are converted into a local vector first, so a failing
// element leaves the cache untouched.
void CDetectionRule::fillStaticAddressesLocked() {
    if (!staticAddressItems_) raiseInvalidPointer();
    int32_t count = 0;
    com::check(staticAddressItems_->get_Count(&count));
    std::vector<com::Variant> addresses;
    for (int32_t j = 0; j < count; ++j) {
        com::Variant item;
        com::check(staticAddressItems_->get_Item(com::Variant(j).get(), item.out()));
        // VT_I4 stops at the first non-digit: "33" gives 33, but "0x21" gives 0.
        addresses.push_back(data().GetValue(item.get(), vocabulary::kStaticAddress, VT_I4));
    }
    try {
        for (const com::Variant& address : addresses) com::check(staticAddresses_->Add(address.get()));
    } catch (...) {
        // If the third of three Adds failed, the two already stored would pass for a complete
        // cache on the next request.
        staticAddresses_->Clear();
        throw;
    }
}

HRESULT CDetectionRule::get_StaticAddresses(IQzCollection** pStaticAddresses) {
    std::lock_guard guard(lock_);
    return recordMethod(
        "CDetectionRule::get_StaticAddresses",
        "STDMETHODIMP CDetectionRule::get_StaticAddresses(IQzCollection **pStaticAddresses)", [&] {
            requireOut(pStaticAddresses);
            if (!staticAddresses_) raiseInvalidPointer();
            int32_t count = 0;
            com::check(staticAddresses_->get_Count(&count));
            if (count == 0) {
                fillStaticAddressesLocked();
                // The count from before the fill is still 0 and would give the first caller an
                // empty collection.
                com::check(staticAddresses_->get_Count(&count));
            }
            // Callers may change their collection without altering the cache.
            com::Ptr<IQzCollection> handedOut = com::create<IQzCollection>("Halvard.QzCollection");
            for (int32_t k = 0; k < count; ++k) {
                com::Variant address;
                com::check(staticAddresses_->get_Item(com::Variant(k).get(), address.out()));
                com::check(handedOut->Add(address.get()));
            }
            *pStaticAddresses = handedOut.detach();
            return S_OK;
        });
}

}  // namespace metadata
