// A counting IDispatch for the automation type tests: counts references and QueryInterface
// calls, answers IUnknown always and IDispatch when `dispatchable`, and gives `value` as its
// default property. It lives on the test's stack; the counts are checked, never a delete.
#pragma once

#include "com/automation.h"
#include "com/variant.h"

namespace com::testing {

struct CountingDispatch : IDispatch {
    int refs = 1;
    int queries = 0;
    bool dispatchable = true;
    int32_t value = 7;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == iidOf<IUnknown>() || (dispatchable && riid == iidOf<IDispatch>())) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
    HRESULT GetTypeInfoCount(uint32_t* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS*, VARIANT* result,
                   EXCEPINFO*, uint32_t*) override {
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || result == nullptr)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_I4;
        result->lVal = value;
        return S_OK;
    }
};

}  // namespace com::testing
