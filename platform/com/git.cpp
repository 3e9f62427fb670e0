// The process's global interface table.
#include "com/git.h"

#include <map>
#include <mutex>

namespace com {
namespace {

// One per process, never destroyed: what is registered when the process ends stays so.
class GlobalInterfaceTable final : public IGlobalInterfaceTable {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == iidOf<IUnknown>() || riid == iidOf<IGlobalInterfaceTable>()) {
            *ppv = static_cast<IGlobalInterfaceTable*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The table lives as long as the process, so references are not counted and the results are
    // fixed non-zero numbers.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, uint32_t* pdwCookie) override {
        if (!pUnk || !pdwCookie) return E_INVALIDARG;
        *pdwCookie = 0;
        void* asked = nullptr;
        // The query runs before the lock is taken, as it calls into the caller's object, which may
        // itself use this table.
        HRESULT hr = pUnk->QueryInterface(riid, &asked);
        if (FAILED(hr)) return hr;
        std::lock_guard guard(lock_);
        uint32_t cookie = lastCookie_;
        // Cookie 0 is skipped, as are cookies still in use after the counter wraps: from
        // 0xFFFFFFFF it steps to 0, then 1, and on to 2 if 1 is taken.
        do {
            ++cookie;
        } while (cookie == 0 || entries_.count(cookie));
        lastCookie_ = cookie;
        // adopt takes over the reference QueryInterface gave, so no further AddRef is needed.
        entries_[cookie] = Ptr<IUnknown>::adopt(static_cast<IUnknown*>(asked));
        *pdwCookie = cookie;
        return S_OK;
    }
    HRESULT RevokeInterfaceFromGlobal(uint32_t dwCookie) override {
        // Locals are destroyed in reverse order, so this must be declared before the guard for the
        // unlock to come first.
        Ptr<IUnknown> released;  // released outside the lock
        std::lock_guard guard(lock_);
        auto it = entries_.find(dwCookie);
        if (it == entries_.end()) return E_INVALIDARG;
        released = std::move(it->second);
        entries_.erase(it);
        return S_OK;
    }
    HRESULT GetInterfaceFromGlobal(uint32_t dwCookie, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        Ptr<IUnknown> kept;
        {
            std::lock_guard guard(lock_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end()) return E_INVALIDARG;
            // The copy holds its own reference, so a revoke on another thread can't free the
            // object during the query below.
            kept = it->second;
        }
        return kept->QueryInterface(riid, ppv);
    }

  private:
    std::mutex lock_;
    std::map<uint32_t, Ptr<IUnknown>> entries_;
    uint32_t lastCookie_ = 0;
};

}  // namespace

IGlobalInterfaceTable* globalInterfaceTable() {
    static auto* table = new GlobalInterfaceTable();
    return table;
}

}  // namespace com
