// CCalDownload: the calibration download component. It stores the job's parameters in its
// settings record, answers which ECM types it serves, picks the calibrator of the stored ECM
// type for each CalibrateECM and runs it on the calling thread, and keeps the list of
// parameters the last successful calibration could not put back.
//
// The events reach the client through the one connection point, fired by the calibrator (and,
// for Wend 4.5 modules, by the message manager's delivery thread while the transfer runs). The
// object's methods take no lock: the client must not set parameters while a calibration runs.
//
// The communications library's configuration file a calibration records is deleted when that
// calibration ends, so no copy of it stays on disk for the object's life.
#pragma once

#include <cstdint>

#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "download/cal_download.h"
#include "download/cal_download_events.h"
#include "download/calibration_settings.h"
#include "download/com_i18n.h"

namespace download {

class CCalDownload : public com::Object<CCalDownload, ICalDownload,
                                        com::SupportErrorInfo<ICalDownload>,
                                        com::ConnectionPoints<_ICalDownloadEvents>>,
                     public CComI18n {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_CalDownload,   "Dovrel.CalDownload.1", "Dovrel.CalDownload",
        "CalDownload Class", "Free",                 LIBID_DOVRELLib};
    static constexpr bool aggregatable = true;

    HRESULT IsECMSupported(VARIANT varECMType, VARIANT* pVarSupported) override;
    HRESULT SetParameter(BSTR bstrParameterName, VARIANT varParameterValue) override;
    HRESULT CalibrateECM() override;
    HRESULT GetUnrestoredParameters(BSTR* pBstrUnRestoredParameters) override;

    const CCalibrationSettings& settings() const { return settings_; }

  protected:
    ~CCalDownload() override = default;

  private:
    CCalibrationSettings settings_;
    com::Bstr unrestoredParameters_;
};

// The alias's registration: the same class, another identity.
inline constexpr com::ClassInfo kYorlCalDownloadInfo{
    CLSID_YorlCalDownload,   "Dovrel.YorlCalDownload.1", "Dovrel.YorlCalDownload",
    "YorlCalDownload Class", "Both",                     LIBID_DOVRELLib};

}  // namespace download
