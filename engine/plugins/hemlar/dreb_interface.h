// CDrebInterface: Hemlar's interface object on the frame's value stack (messages name it
// "CInterface"). It owns the RP1210A binding and the HUX controller; Run dispatches class 0
// (the one host-language extension, WRITE_TRACE_ENTRY) and class 1 (the controller), and the
// after-run check turns a latched adapter error next to a failure status into Run's result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame/plugin_interface.h"
#include "frame/rp1210a_controller.h"

namespace frame {
class CPluginConfig;
}

namespace hemlar {

class CHuxController;

class CDrebInterface : public frame::CPluginInterface {
  public:
    CDrebInterface(frame::CPluginConfig* config, frame::CPluginLog* log,
                   frame::CPluginTrace* trace);
    ~CDrebInterface() override;

    // The RP1210A binding (unless simulating) and the controller: 0 or 73.
    int32_t create();

    const frame::CPluginConfig& config() const { return *config_; }
    // A line in the log and the trace at every level.
    void reportError(const std::string& line);

  protected:
    void onRun(uint32_t functionId) override;
    int32_t afterRun() override;
    // A PASSWORD parameter's value (any case) is hidden from the trace of its push.
    bool namesSecret(const std::string& pushedText) const override;

  private:
    void dispatchQUILLETExtensions(uint32_t function);
    int32_t adapterError();

    frame::CPluginConfig* config_;
    frame::CRp1210aController rp1210a_;
    std::unique_ptr<CHuxController> controller_;
};

}  // namespace hemlar
