// The phase rule's three values.
#include "phase_rule.h"

#include "vocabulary.h"

namespace metadata {

// Serves both text getters: the caller passes the cache member and the child element it stands
// for. The two must belong together, since the first text read under one name is what later calls
// return. The pointer is checked before the lock is taken or the element read.
HRESULT CPhaseRule::text(const kernel::CatchSite& site, const char* signature, BSTR* out,
                         com::Bstr& cache, std::u16string_view child) {
    return recordMethod(site, signature, [&] {
        requireOut(out);
        std::lock_guard guard(cacheLock_);
        if (cache.empty()) cache = readText(child);
        *out = cache.copy();
        return S_OK;
    });
}

HRESULT CPhaseRule::get_Phase(BSTR* pbstrPhase) {
    return text("CPhaseRule::get_Phase", "STDMETHODIMP CPhaseRule::get_Phase(BSTR *pbstrPhase)",
                pbstrPhase, phase_, vocabulary::kPhase);
}

HRESULT CPhaseRule::get_ECM_ID(BSTR* bstrECM_ID) {
    return text("CPhaseRule::get_ECM_ID", "STDMETHODIMP CPhaseRule::get_ECM_ID(BSTR *bstrECM_ID)",
                bstrECM_ID, ecmId_, vocabulary::kECM_ID);
}

HRESULT CPhaseRule::get_Version(VARIANT* pVersion) {
    return recordMethod(
        "CPhaseRule::get_Version", "STDMETHODIMP CPhaseRule::get_Version(VARIANT *pVersion)", [&] {
            requireOut(pVersion);
            std::lock_guard guard(cacheLock_);
            // VT_EMPTY marks a version not read yet, so a version of 0 that arrives as VT_I4 is
            // kept and not read again.
            if (version_.vt() == VT_EMPTY)
                version_ = data().GetValue(item().get(), vocabulary::kVersion, VT_I4);
            // An [out] VARIANT is written, not cleared: a VT_I4 owns nothing.
            *pVersion = version_.get();
            return S_OK;
        });
}

}  // namespace metadata
