// CQzYorl: the coclass `QzYorl` ("Halvard.QzYorl"), the transfer service; see transfer/yorl.h
// for what a client sees.
//
// Contract
// - ExecuteDownload: progress 50, the image server checked (54), the device server checked
//   (55), the job read, the calibration object built by the factory with its processes, the
//   check that an initialisation succeeded (53), then the calibration's download; 100 on
//   success. ExecuteUpload: 101, the job read (only the thirteen upload scenario words), 53,
//   the device server checked (55), the calibration's upload; 103 on success. A failure is
//   returned as its HRESULT with the method's hop on the chain, and leaves the objects of the
//   attempt in place for a later Cancel; the next Execute call replaces them.
// - A transfer whose calibration object was cancelled returns E_ABORT "The calibration
//   transfer was canceled." (whatever the calibration answered or raised; a failure is logged),
//   without the closing message.
// - Cancel from another thread: when an initialisation has succeeded, the calibration object
//   of the last job is told to stop and progress 60 follows (also when nothing runs);
//   before that S_OK and nothing else.
// - The calibration pointer is replaced by the transferring thread while a Cancel may be
//   looking at it: calibrationLock_ guards that pointer alone, never held while a transfer or
//   a message runs. Everything else belongs to the thread that calls Execute.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/assign_msg_group.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "metadata/metadata.h"
#include "transfer/yorl.h"

namespace kernel {
class CatchSite;
}

namespace transfer {

class CCalibration;
class CConfigurationSetting;

class CQzYorl : public com::Object<CQzYorl, IQzYorl, IQzAssignMsgGroup,
                                   com::SupportErrorInfo<IQzYorl, IQzAssignMsgGroup>> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_QzYorl,     "Halvard.QzYorl.1",
                                              "Halvard.QzYorl", "Halvard QzYorl Class",
                                              "Both",           LIBID_QzLYorlLib};

    CQzYorl();

    // IQzYorl
    HRESULT IsProductSupported(BSTR ProductID, VARIANT* bSupported) override;
    HRESULT ExecuteDownload(IQzAmbrel* pAmbrelSource, IQzAmbrel* pAmbrelDestination,
                            BSTR xmlConfiguration) override;
    HRESULT ExecuteUpload(IQzAmbrel* pAmbrelSource, BSTR calFilePath, BSTR xmlString) override;
    HRESULT Cancel() override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

  protected:
    ~CQzYorl();
    HRESULT finalConstruct();
    void finalRelease();

  private:
    enum class Kind { Download, Upload };

    template <class Body>
    HRESULT method(const kernel::CatchSite& site, const char* signature, Body&& body);
    void YorlInternalInitialization(BSTR job, Kind kind, IQzAmbrel* source, IQzAmbrel* destination);
    void YorlInitializeCheck();
    void CheckCalDataImage(IQzAmbrel* server);
    void CheckCalDataDevice(IQzAmbrel* server);
    // The calibration's transfer step; E_ABORT is raised instead of its result or its failure
    // when the calibration was cancelled meanwhile.
    template <class Step>
    HRESULT transfer(const CCalibration& calibration, Step&& step);
    void replaceCalibration(std::unique_ptr<CCalibration> calibration);
    void progress(int32_t identifier, std::u16string_view text, MsgProgressTypeEnum type) const;
    void log(std::u16string_view text, int32_t line) const;
    [[noreturn]] void refuseInput(std::u16string_view reason, std::u16string_view text,
                                  const char* function, const char* raised, int32_t line);

    std::unique_ptr<CCalibration> calibration_;  // replaced under calibrationLock_
    std::unique_ptr<CConfigurationSetting> configuration_;
    std::atomic<bool> initialised_{false};
    std::atomic<int32_t> group_{0};
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgFactory> messageFactory_;
    com::Ptr<IQzMetaData> metadata_;
    std::mutex calibrationLock_;
};

}  // namespace transfer
