// CCalDownload: the supported types, one calibration, and the list it leaves (see
// cal_download.h). SetParameter is in cal_download_parameters.cpp.
//
// No method sets error information; a failure is told only by the HRESULT and, during a
// calibration, by the calibrator's events.
#include "cal_download.h"

#include <memory>

#include "calibrate_ecm.h"
#include "calibrator_selection.h"
#include "data_plate.h"
#include "download/ui_feedback.h"

namespace download {

HRESULT CCalDownload::IsECMSupported(VARIANT varECMType, VARIANT* pVarSupported) {
    if (!pVarSupported) return E_POINTER;
    VARIANT type;
    VariantInit(&type);
    if (FAILED(VariantChangeType(&type, &varECMType, 0, VT_UI4))) return E_INVALIDARG;
    // The answer is 1 or 0 even as a VT_BOOL, and takes the caller's variant type.
    VARIANT answer;
    VariantInit(&answer);
    answer.vt = VT_BOOL;
    answer.boolVal = IsSupportedEcmType(type.ulVal) ? 1 : 0;
    HRESULT hr = VariantChangeType(&answer, &answer, 0, pVarSupported->vt);
    if (SUCCEEDED(hr)) hr = VariantCopy(pVarSupported, &answer);
    VariantClear(&answer);
    return hr;
}

HRESULT CCalDownload::CalibrateECM() {
    CProxy_ICalDownloadEvents events(connectionPoint<_ICalDownloadEvents>());
    CUIFeedback feedback(&events);
    HRESULT result = S_OK;
    try {
        const CalibratorClass kind = CalibratorClassOf(settings_.GetEcmType());
        if (kind == CalibratorClass::None) return E_INVALIDARG;
        std::unique_ptr<CCalibrateEcm> calibrator;
        try {
            calibrator = MakeCalibrator(kind, &settings_, &feedback);
        } catch (...) {
            return E_FAIL;
        }
        // A family this build does not hold serves no type yet.
        if (!calibrator) return E_INVALIDARG;
        calibrator->Run();
        if (calibrator->failed()) {
            result = E_FAIL;
        } else {
            com::Bstr unrestored;
            calibrator->dataPlate().GetUnrestoredText(unrestored.out());
            unrestoredParameters_ = std::move(unrestored);
        }
        calibrator.reset();
    } catch (...) {
        result = E_UNEXPECTED;
    }
    // The library's configuration the calibration recorded is not kept past it.
    settings_.DeleteTempFile();
    return result;
}

HRESULT CCalDownload::GetUnrestoredParameters(BSTR* pBstrUnRestoredParameters) {
    if (!pBstrUnRestoredParameters) return E_POINTER;
    *pBstrUnRestoredParameters = com::Bstr::copyOf(unrestoredParameters_.get()).detach();
    return S_OK;
}

}  // namespace download
