// The interface of the calibration download component ("Dovrel.CalDownload", libdovrel) and
// the identities of its type library. The events it fires are in download/cal_download_events.h.
//
// ICalDownload (dual; DISPIDs IsECMSupported 1, SetParameter 2, CalibrateECM 3,
// GetUnrestoredParameters 4):
// - IsECMSupported answers whether the component can calibrate an ECM type, in the variant type
//   the caller's answer variant holds on entry;
// - SetParameter sets one job parameter by name (case does not matter);
// - CalibrateECM runs one calibration with the parameters set, on the calling thread;
// - GetUnrestoredParameters gives the parameters the last calibration that did not fail could
//   not put back ("token," texts), null when there were none.
// No method sets error information.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

struct ICalDownload : IDispatch {
    virtual HRESULT IsECMSupported(VARIANT varECMType, VARIANT* pVarSupported) = 0;
    virtual HRESULT SetParameter(BSTR bstrParameterName, VARIANT varParameterValue) = 0;
    virtual HRESULT CalibrateECM() = 0;
    virtual HRESULT GetUnrestoredParameters(BSTR* pBstrUnRestoredParameters) = 0;

  protected:
    ~ICalDownload() = default;
};
KAVO_DECLARE_IID(ICalDownload, "D0981E63-275F-11D4-98C7-0004ACAE1471");
// The answer of IsECMSupported goes in and out: its type on entry is the answer's type.
KAVO_DISPATCH_TABLE(ICalDownload,
                    com::methodByRef<&ICalDownload::IsECMSupported>("IsECMSupported", 1),
                    com::method<&ICalDownload::SetParameter>("SetParameter", 2),
                    com::method<&ICalDownload::CalibrateECM>("CalibrateECM", 3),
                    com::method<&ICalDownload::GetUnrestoredParameters>("GetUnrestoredParameters",
                                                                        4));

namespace download {

inline constexpr GUID LIBID_DOVRELLib = com::makeGuid("D0981E57-275F-11D4-98C7-0004ACAE1471");
inline constexpr CLSID CLSID_CalDownload = com::makeGuid("D0981E64-275F-11D4-98C7-0004ACAE1471");
// An alias of CalDownload: the same class under a second identity.
inline constexpr CLSID CLSID_YorlCalDownload =
    com::makeGuid("4EFD3A2F-76E9-4780-80D9-3575DC6ED7D8");

}  // namespace download
