// The interfaces of the sample component library, shared by the library and the tests that
// create its classes by ProgID.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/interface_parent.h"

namespace sample {
enum ShapeKind : int32_t { ShapeCircle = 1, ShapeSquare = 2 };
}

// The sample's default dual interface.
struct ISample : IDispatch {
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    // Fails with E_INVALIDARG and error information whose description is `text`.
    virtual HRESULT Fail(BSTR text) = 0;
    // Fires _ISampleEvents::Changed(value, Name) to every advised sink.
    virtual HRESULT Fire(int32_t value) = 0;
    // Doubles *value in place and returns the old value.
    virtual HRESULT Twice(int32_t* value, int32_t* old) = 0;
    virtual HRESULT get_Kind(sample::ShapeKind* kind) = 0;

  protected:
    ~ISample() = default;
};
KAVO_DECLARE_IID(ISample, "6A1F3C10-2B7E-4C55-9A40-1D2E3F405161");
KAVO_DISPATCH_TABLE(ISample, com::method<&ISample::Add>("Add", 1),
                    com::get<&ISample::get_Name>("Name", 2),
                    com::put<&ISample::put_Name>("Name", 2), com::method<&ISample::Fail>("Fail", 3),
                    com::method<&ISample::Fire>("Fire", 4),
                    com::methodByRef<&ISample::Twice>("Twice", 5),
                    com::get<&ISample::get_Kind>("Kind", 6));

// The sample's event interface (a dispatch interface: sinks are called through Invoke).
struct _ISampleEvents : IDispatch {
  protected:
    ~_ISampleEvents() = default;
};
KAVO_DECLARE_IID(_ISampleEvents, "6A1F3C11-2B7E-4C55-9A40-1D2E3F405161");
constexpr DISPID DISPID_SAMPLE_CHANGED = 1;

// Process-wide counter (a singleton class).
struct ISampleCounter : IUnknown {
    virtual HRESULT Next(int32_t* value) = 0;

  protected:
    ~ISampleCounter() = default;
};
KAVO_DECLARE_IID(ISampleCounter, "6A1F3C12-2B7E-4C55-9A40-1D2E3F405161");

// The interface of the class that other classes aggregate.
struct ISampleInner : IUnknown {
    virtual HRESULT get_Value(int32_t* value) = 0;
    // The outer object's next count: the inner object asks its controlling unknown for
    // ISampleCounter.
    virtual HRESULT OuterNext(int32_t* value) = 0;

  protected:
    ~ISampleInner() = default;
};
KAVO_DECLARE_IID(ISampleInner, "6A1F3C13-2B7E-4C55-9A40-1D2E3F405161");

inline constexpr CLSID CLSID_Sample = com::makeGuid("6A1F3C20-2B7E-4C55-9A40-1D2E3F405161");
inline constexpr CLSID CLSID_SampleCounter = com::makeGuid("6A1F3C21-2B7E-4C55-9A40-1D2E3F405161");
inline constexpr CLSID CLSID_SampleInner = com::makeGuid("6A1F3C22-2B7E-4C55-9A40-1D2E3F405161");
inline constexpr CLSID CLSID_SampleOuter = com::makeGuid("6A1F3C23-2B7E-4C55-9A40-1D2E3F405161");
inline constexpr GUID LIBID_Sample = com::makeGuid("6A1F3C2F-2B7E-4C55-9A40-1D2E3F405161");
