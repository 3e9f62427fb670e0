// Test doubles of the object-model tests: a hand-written object that counts every AddRef,
// Release and QueryInterface it receives, and an event sink that records what it is fired.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/interface_parent.h"
#include "com/object.h"

struct IFakeBase : IUnknown {
    virtual int32_t base() = 0;

  protected:
    ~IFakeBase() = default;
};
KAVO_DECLARE_IID(IFakeBase, "0B7D1E60-0001-4F00-8000-00000000F001");

struct IFakeDerived : IFakeBase {
    virtual int32_t derived() = 0;

  protected:
    ~IFakeDerived() = default;
};
KAVO_DECLARE_IID(IFakeDerived, "0B7D1E60-0002-4F00-8000-00000000F001");
KAVO_DECLARE_INTERFACE_PARENT(IFakeDerived, IFakeBase);

struct IFakeOther : IUnknown {
    virtual int32_t other() = 0;

  protected:
    ~IFakeOther() = default;
};
KAVO_DECLARE_IID(IFakeOther, "0B7D1E60-0003-4F00-8000-00000000F001");

namespace com::testing {

// What a CountingObject was asked and whether it is gone. The test keeps it, so it reads the
// counts without touching the object, which may already be deleted.
struct CallCounts {
    int32_t refs = 0;
    int32_t addRefs = 0;
    int32_t releases = 0;
    int32_t queries = 0;
    bool destroyed = false;
};

// Counts calls into `counts` (a record of its own when none is given); answers IUnknown and
// IFakeBase; deletes itself on the last Release.
class CountingObject final : public IFakeBase {
  public:
    explicit CountingObject(CallCounts* counts = nullptr) : counts_(counts ? *counts : own_) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        ++counts_.queries;
        if (!ppv) return E_POINTER;
        if (riid == iidOf<IUnknown>() || riid == iidOf<IFakeBase>()) {
            *ppv = static_cast<IFakeBase*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        ++counts_.addRefs;
        return ULONG(++counts_.refs);
    }
    ULONG Release() override {
        ++counts_.releases;
        int32_t left = --counts_.refs;
        if (left == 0) {
            counts_.destroyed = true;
            delete this;
        }
        return ULONG(left);
    }
    int32_t base() override { return 1; }

  private:
    ~CountingObject() = default;
    CallCounts own_;
    CallCounts& counts_;
};

// Implements the dispatch-based event interface `Source` and records every call of its
// event 1, Changed(int32_t value, BSTR name).
template <class Source>
class RecordingSink : public com::Object<RecordingSink<Source>, Source> {
  public:
    using dispatchMap = com::DispatchOf<RecordingSink>;
    HRESULT Changed(int32_t value, BSTR name) {
        std::lock_guard guard(lock);
        values.push_back(value);
        names.push_back(com::bstrToAnsi(name));
        return S_OK;
    }
    std::mutex lock;
    std::vector<int32_t> values;
    std::vector<std::string> names;

  protected:
    ~RecordingSink() = default;
};

}  // namespace com::testing

template <class Source>
struct com::DispatchTableOf<com::testing::RecordingSink<Source>> {
    static constexpr bool defined = true;
    static const com::DispatchTable& get() {
        using Sink = com::testing::RecordingSink<Source>;
        static const com::DispatchTable table =
            com::makeDispatchTable<Sink>(com::method<&Sink::Changed>("Changed", 1));
        return table;
    }
};
