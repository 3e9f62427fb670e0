/*
 * Carries a numbered host call to either the trace extension or the HUX controller, then settles
 * which error the host gets to see. create() has to succeed before the first call, because it
 * makes the controller that onRun and afterRun dereference unchecked. The controller also stores
 * the pending adapter error, so an error fetched after one call can still decide the result of a
 * later one.
 */
#include "dreb_interface.h"

#include "frame/interface_exception.h"
#include "frame/plugin_config.h"
#include "frame/trace_file.h"
#include "hemlar_settings.h"
#include "hux_client.h"
#include "hux_controller.h"
#include "hux_status.h"
#include "hux_trace.h"

namespace hemlar {
namespace {

constexpr uint32_t kClassExtensions = 0;
constexpr uint32_t kClassHux = 1;
constexpr uint32_t kWriteTraceEntry = 1;
constexpr uint32_t kLevelAdapterError = 15;

}  // namespace

CDrebInterface::CDrebInterface(frame::CPluginConfig* config, frame::CPluginLog* log,
                               frame::CPluginTrace* trace)
    : CPluginInterface(frame::PluginNames{"HEMLAR", "CInterface"}, log, trace), config_(config) {}

CDrebInterface::~CDrebInterface() = default;

void CDrebInterface::reportError(const std::string& line) {
    // The log may be null here. The line goes through "%s" because it can hold loader text, where
    // a percent sign would otherwise be read as a format.
    if (log() != nullptr) log()->write(frame::kAllLevels, "%s", line.c_str());
    traceLine(frame::kAllLevels, "%s", line.c_str());
}

int32_t CDrebInterface::create() {
    traceLine(kLevelInterface, "create RP1210a-Controller\n");
    if (config_->numericValue(kSimulation.section, kSimulation.entry) == 0) {
        std::string error;
        // A failed bind returns before the controller exists, so the object is unusable and its
        // creator has to drop it.
        if (!rp1210a_.bind(config_->textValue(kRp1210aDllName.section, kRp1210aDllName.entry),
                           config_->filePath(), error)) {
            reportError(error);
            return sarabel::kErrorGeneral;
        }
    }
    traceLine(kLevelInterface, "RP1210a-Controller successfully created\n");
    traceLine(kLevelInterface, "create HUX-Controller\n");
    controller_ = std::make_unique<CHuxController>(*this, *config_);
    traceLine(kLevelInterface, "HUX-Controller successfully created\n");
    return 0;
}

void CDrebInterface::onRun(uint32_t functionId) {
    // The upper 16 bits select the class and the lower 16 the function: 0x00010005 is function 5
    // of class 1, and 0x00000001 is the trace extension.
    uint32_t objectClass = functionId >> 16;
    uint32_t function = functionId & 0xFFFF;
    if (objectClass == kClassExtensions)
        dispatchQUILLETExtensions(function);
    else if (objectClass == kClassHux)
        controller_->dispatch(function);
    else
        throw frame::CInterfaceException(sarabel::kErrorGeneral,
                                         "Exception (CDrebInterface::onRun): Invalid Object ID");
}

void CDrebInterface::dispatchQUILLETExtensions(uint32_t function) {
    if (function != kWriteTraceEntry)
        throw frame::CInterfaceException(
            sarabel::kErrorGeneral,
            "Exception (CDrebInterface::dispatchQUILLETExtensions): Invalid function");
    // Popped only after the function number was accepted, so a refused call leaves its argument on
    // the stack.
    std::string text = frame::CStringValue(popArgument()).asText();
    traceLine(12, "Run FUNCID_QUILLETEXT_WRITE_TRACE_ENTRY (Controller::dispatch)\n");
    traceLine(frame::kAllLevels, "EXTERNAL ENTRY: %s\n", text.c_str());
}

bool CDrebInterface::namesSecret(const std::string& pushedText) const {
    return isSecretParameter(pushedText.c_str());
}

int32_t CDrebInterface::adapterError() {
    // A simulated run never bound the library, so it is not asked.
    if (config_->numericValue(kSimulation.section, kSimulation.entry) != 0) return 0;
    return rp1210a_.adminGetError();
}

// The library hands each error out once, so it is kept pending until a status decides: a
// success drops it, a busy or dialog status keeps it, any other status makes it Run's result.
int32_t CDrebInterface::afterRun() {
    // Only a non-zero reading is stored: a later reading of 0 must not wipe an error kept through
    // a busy poll. If one poll reads 7 while busy, Run gives 0; if the next reads 0 with a failure
    // status, Run returns 7.
    if (int32_t error = adapterError(); error != 0) controller_->setPendingAdapterError(error);
    int32_t pending = controller_->pendingAdapterError();
    uint32_t status = controller_->status();
    if (status == HUX_OK) {
        controller_->setPendingAdapterError(0);
        return 0;
    }
    if (status == HUX_BUSY || status == HUX_DIALOG_REQUIRED) {
        if (pending != 0)
            traceLine(kLevelAdapterError, "SARABEL ERROR CODE %d (ignored)\n", pending);
        return 0;
    }
    // A failure status without an adapter error still leaves Run's result at 0 and the stack
    // untouched.
    if (pending == 0) return 0;
    traceLine(kLevelAdapterError, "SARABEL ERROR CODE %d\n", pending);
    // Cleared before returning, so the next call does not report the same error again.
    controller_->setPendingAdapterError(0);
    clearStack();
    return pending;
}

}  // namespace hemlar
