// CAdjustmentProcess: the base of the steps that run around the transfer of a calibration
// (before it: save parameters, read header records, check compatibility, read the data plate;
// after it: restore, write header records, update the data plate and the audit trail).
//
// The calibration object runs its processes in list order: before the transfer
// SetCalibrationMode, SetMsgGroup, then PreProcess; after a successful transfer PostProcess
// (which sees the mode and group set before PreProcess). A failing HRESULT stops the phase; a
// process may also raise, and the calibration's phase appends its hop. A phase this base does
// not override does nothing and answers S_OK.
//
// Cancel may come from another thread at any time: the flag is atomic, set once and never
// cleared, and a process tests it between its own steps. Everything else belongs to the
// thread that runs the transfer.
//
// A process made with a configuration keeps it without owning it, holds group 0, mode 7 and
// type 0 until told otherwise, and has the process's message factory and logger (a failed
// creation is raised). The default constructor has none of them, for processes that set
// them up themselves. Only the audit-trail process is given its type, so that the calibration
// object can find it in its list.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"

namespace transfer {

class CConfigurationSetting;

// The calibration mode before the factory has set one.
inline constexpr int32_t kCalibrationModeUnset = 7;

class CAdjustmentProcess {
  public:
    CAdjustmentProcess();
    explicit CAdjustmentProcess(CConfigurationSetting* configuration);
    virtual ~CAdjustmentProcess();
    CAdjustmentProcess(const CAdjustmentProcess&) = delete;
    CAdjustmentProcess& operator=(const CAdjustmentProcess&) = delete;

    virtual void SetMsgGroup(int32_t group);
    virtual HRESULT PreProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination);
    virtual HRESULT PostProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination);
    virtual void SetCalibrationMode(int32_t mode);
    virtual void Cancel();

    void SetProcessType(int32_t type) { processType_ = type; }
    int32_t GetProcessType() const { return processType_; }

  protected:
    int32_t group() const { return group_; }
    int32_t calibrationMode() const { return calibrationMode_; }
    CConfigurationSetting* configuration() const { return configuration_; }
    IQzMsgFactory* messageFactory() const { return messageFactory_.get(); }
    IQzLog* logger() const { return logger_.get(); }
    bool cancelled() const { return cancelled_.load(); }
    // A note of the module programming to the log (level 0, category 512) under the process's
    // source name; nothing without a logger.
    void logProgramming(std::string_view text, std::string_view fileName, int32_t line) const;

  private:
    int32_t group_ = 0;
    int32_t calibrationMode_ = kCalibrationModeUnset;
    CConfigurationSetting* configuration_ = nullptr;
    com::Ptr<IQzMsgFactory> messageFactory_;
    com::Ptr<IQzLog> logger_;
    std::atomic<bool> cancelled_{false};
    int32_t processType_ = 0;
};

}  // namespace transfer
