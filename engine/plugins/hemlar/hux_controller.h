// CHuxController: the twelve functions of class 1 that run a calibration download for the
// host. Each pops its arguments, works on the current client (none before the first
// INITIALIZE and after END: functions 3 to 12 then push the status unchanged) and pushes its
// status (and results). The status stays for the after-run check of the interface.
//
// A client's worker that did not end within END's 125 ms is left running, holding the
// plug-in's library, so an unload never waits for it: the plug-in goes when its last worker
// has ended. Its handle is kept: at the process's exit, whose destructors run whatever the
// holds, the plug-in waits for it before the libraries it uses go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/thread.h"

namespace frame {
class CPluginConfig;
class CValue;
}  // namespace frame

namespace hemlar {

class CDrebInterface;
class CHuxClient;

class CHuxController {
  public:
    CHuxController(CDrebInterface& owner, const frame::CPluginConfig& config);
    ~CHuxController();
    CHuxController(const CHuxController&) = delete;
    CHuxController& operator=(const CHuxController&) = delete;

    // Function 1..12; any other throws 76.
    void dispatch(uint32_t function);

    uint32_t status() const { return status_; }
    int32_t pendingAdapterError() const { return pendingAdapterError_; }
    void setPendingAdapterError(int32_t error) { pendingAdapterError_ = error; }

  private:
    void initialize();
    void end();
    void setParameterNumber(uint32_t function);
    // A parameter's value; a secret one's dump shows only its kind.
    frame::CValue& popValue(bool secret);
    void setParameterString();
    void isEcuSupported();
    void startCalibration();
    void getProgressInfo();
    void waitForCalibrationEnd();
    void getDialogInfo();
    void setDialogEnd();
    // The connection and simulator parameters of INITIALIZE; false at the first refusal.
    bool sendShort(const char* traceName, const char* name, int32_t key);
    bool sendLong(const char* traceName, const char* name, int32_t key);
    bool sendText(const char* traceName, const char* name, const std::string& key);

    // Ends the current client, if any, within 125 ms; a worker still running is left running
    // and its handle kept.
    void dropClient();

    void pushStatus();
    void traceRun(const char* name);
    int32_t setting(size_t section, size_t entry) const;

    CDrebInterface& owner_;
    const frame::CPluginConfig& config_;
    std::unique_ptr<CHuxClient> client_;
    // Workers of ended clients left running; those that have ended are let go.
    std::vector<win::Thread> abandonedWorkers_;
    uint32_t status_ = 1;
    int32_t pendingAdapterError_ = 0;
};

}  // namespace hemlar
