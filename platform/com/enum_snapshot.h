// The enumerator behind IEnumVARIANT, IEnumConnections and IEnumConnectionPoints: it walks a
// snapshot of items taken when it was made; clones share the snapshot. An enumerator made with
// an owner keeps it referenced, and so do its clones, so the object enumerated lives as long
// as they do.
//
// Traits name the interface, the caller's item type (`Out`), the kept item type (`Kept`) and
// how a kept item is handed out (`copyOut`, which gives the caller its own reference or copy).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "com/object.h"

namespace com::detail {

template <class Traits>
class SnapshotEnum : public Object<SnapshotEnum<Traits>, typename Traits::Interface> {
    using Interface = typename Traits::Interface;
    using Out = typename Traits::Out;
    using Items = std::vector<typename Traits::Kept>;

  public:
    explicit SnapshotEnum(std::shared_ptr<const Items> items, std::size_t position = 0,
                          Ptr<IUnknown> owner = nullptr)
        : items_(std::move(items)), owner_(std::move(owner)), position_(position) {}

    HRESULT Next(uint32_t celt, Out* out, uint32_t* fetched) override {
        if (fetched) *fetched = 0;
        if ((celt && !out) || (!fetched && celt > 1)) return E_POINTER;
        std::lock_guard guard(lock_);
        uint32_t given = 0;
        while (given < celt && position_ < items_->size()) {
            HRESULT hr = Traits::copyOut((*items_)[position_], out[given]);
            if (FAILED(hr)) return hr;
            ++given;
            ++position_;
        }
        if (fetched) *fetched = given;
        return given == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t celt) override {
        std::lock_guard guard(lock_);
        std::size_t left = items_->size() - position_;
        position_ += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard guard(lock_);
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        std::size_t position;
        {
            std::lock_guard guard(lock_);
            position = position_;
        }
        Ptr<SnapshotEnum> copy;
        HRESULT hr = create(copy, items_, position, owner_);
        if (SUCCEEDED(hr)) *ppEnum = copy.detach();
        return hr;
    }

    static HRESULT make(Items items, Interface** ppEnum, IUnknown* owner = nullptr) {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        Ptr<SnapshotEnum> made;
        HRESULT hr = create(made, std::make_shared<const Items>(std::move(items)), std::size_t{0},
                            Ptr<IUnknown>(owner));
        if (SUCCEEDED(hr)) *ppEnum = made.detach();
        return hr;
    }

  protected:
    ~SnapshotEnum() = default;

  private:
    std::shared_ptr<const Items> items_;
    const Ptr<IUnknown> owner_;
    std::mutex lock_;
    std::size_t position_;
};

}  // namespace com::detail
