// The global interface table: one per process, where an interface pointer is kept under a
// 32-bit cookie so that any thread can fetch it.
//
// Contract
// - Made by CoCreateInstance(CLSID_StdGlobalInterfaceTable) or com::globalInterfaceTable();
//   every creation gives the same table.
// - RegisterInterfaceInGlobal asks the object for `riid` and keeps that reference under a new
//   cookie (never 0, never reused while registered); a null object or cookie pointer gives
//   E_INVALIDARG, an object without the interface its QueryInterface result.
// - GetInterfaceFromGlobal asks the kept interface for `riid` (so the caller gets its own
//   reference); an unknown cookie gives E_INVALIDARG.
// - RevokeInterfaceFromGlobal releases the kept reference; an unknown cookie gives
//   E_INVALIDARG.
// - Apartments are not modelled, so no marshalling happens: every thread gets the same pointer.
//   What is still registered when the process ends is not released.
#pragma once

#include "com/ptr.h"

struct IGlobalInterfaceTable : IUnknown {
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, uint32_t* pdwCookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(uint32_t dwCookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(uint32_t dwCookie, REFIID riid, void** ppv) = 0;

  protected:
    ~IGlobalInterfaceTable() = default;
};
KAVO_DECLARE_IID(IGlobalInterfaceTable, "00000146-0000-0000-C000-000000000046");

inline constexpr CLSID CLSID_StdGlobalInterfaceTable =
    com::makeGuid("00000323-0000-0000-C000-000000000046");

namespace com {

// The process's table (not AddRef'd: it lives as long as the process).
IGlobalInterfaceTable* globalInterfaceTable();

}  // namespace com
