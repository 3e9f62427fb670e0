/*
 * Ties the object controllers to the frame's Run cycle. The constructor only builds them, and
 * create() then makes the configuration, port and system objects in that order. For a Run, onRun
 * picks the controller by the id's upper half and passes on the lower half, and afterRun decides
 * whether the results stay or give way to an adapter error. The controllers from module to
 * relative time share one handle table, so a handle made by one can be looked up by another.
 * afterRun throws until rememberAdministration() has been called.
 */
#include "tvl_interface.h"

#include <iterator>

#include "frame/interface_exception.h"
#include "frame/rp1210a_controller.h"
#include "frame/trace_file.h"
#include "gorvin_settings.h"
#include "trace_levels.h"
#include "tvl_library.h"

namespace gorvin {

CTvlInterface::CTvlInterface(const frame::CPluginConfig& config, frame::CPluginLog* log,
                             frame::CPluginTrace* trace, frame::CRp1210aController& rp1210a,
                             TvlLibrary& tvl)
    : CPluginInterface(gorvinSettings().names, log, trace),
      tvl_(tvl),
      rp1210a_(rp1210a),
      config_(std::make_unique<CTvlConfigController>(*this, config)),
      port_(std::make_unique<CTvlPortController>(*this, config)),
      system_(std::make_unique<CTvlSystemController>(*this, "CTvlSystemController")),
      module_(std::make_unique<CTvlModuleController>(*this, handles_)),
      group_(std::make_unique<CTvlGroupController>(*this, handles_)),
      array_(std::make_unique<CTvlArrayController>(*this, handles_)),
      item_(std::make_unique<CTvlItemController>(*this, handles_)),
      dependency_(std::make_unique<CTvlDependencyController>(*this, handles_)),
      value_(std::make_unique<CTvlValueController>(*this, handles_)),
      relTime_(std::make_unique<CTvlRelTimeController>(*this, handles_)) {}

CTvlInterface::~CTvlInterface() {
    // The controllers go while tvl_ and handles_ still exist, because their destructors may need
    // both: the value controller's deletes its remaining library values here.
    savedValues_.clear();
    savedHandles_.clear();
    relTime_.reset();
    value_.reset();
    dependency_.reset();
    item_.reset();
    array_.reset();
    group_.reset();
    module_.reset();
    system_.reset();
    port_.reset();
    config_.reset();
}

void CTvlInterface::logLine(const char* line) {
    // The line goes through "%s", so a percent sign in it is not taken as a format. Without a log
    // the line is dropped.
    if (log() != nullptr) log()->write(frame::kAllLevels, "%s", line);
}

bool CTvlInterface::create() {
    traceLine(kLevelInterface, "Init (Interface)\n");
    traceLine(kLevelCreate, "create Controller-Objects (Interface)\n");
    if (!config_->create()) {
        logLine("ERROR: Unable to create tvlConfigController object\n");
        return false;
    }
    if (!port_->create()) {
        logLine("ERROR: Unable to create tvlPortController object\n");
        return false;
    }
    // The system is created on the port's object, so the port step must have succeeded before this
    // one.
    if (!system_->create(port_->object())) {
        logLine("ERROR: Unable to create tvlSystemController object\n");
        return false;
    }
    return true;
}

CController* CTvlInterface::controllerOf(uint32_t classNumber) {
    // The position is the class number of the Run id, not the construction order, so moving an
    // entry redirects host calls. With twelve entries, 11 is the last valid class.
    CController* controllers[] = {nullptr,       relTime_.get(), value_.get(),  config_.get(),
                                  nullptr,       port_.get(),    system_.get(), group_.get(),
                                  module_.get(), array_.get(),   item_.get(),   dependency_.get()};
    return classNumber < std::size(controllers) ? controllers[classNumber] : nullptr;
}

void CTvlInterface::onRun(uint32_t functionId) {
    // For example, id 0x0002002D gives class 2 and method 45, which the value controller serves.
    const uint32_t classNumber = functionId >> 16;
    const auto method = static_cast<uint16_t>(functionId & 0xFFFF);
    if (classNumber == 0) {
        dispatchQUILLETExtensions(method);
        return;
    }
    CController* controller = controllerOf(classNumber);
    if (controller == nullptr)
        throw frame::CInterfaceException(sarabel::kErrorGeneral,
                                         "Exception (CTvlInterface::onRun): Invalid Object ID");
    controller->dispatch(method);
}

int32_t CTvlInterface::afterRun() {
    // An Init that stopped before its RP1210A step left nothing to ask; one whose RP1210A
    // library did not bind has no adapter errors to report. Neither Run may pass as clean.
    if (!administered_)
        throw frame::CInterfaceException(
            sarabel::kErrorGeneral,
            "Exception (CTvlInterface::afterRun): RP1210a administration is missing");
    // In simulation the adapter is not asked, so this test must stay ahead of the check for the
    // loaded library.
    if (port_->settings().simulation != 0) return 0;
    if (!rp1210a_.loaded())
        throw frame::CInterfaceException(
            sarabel::kErrorGeneral,
            "Exception (CTvlInterface::afterRun): 'adminGetStatus' is not bound");
    const int32_t error = rp1210a_.adminGetError();
    if (error == 0) return 0;
    traceLine(kLevelAdapterError, "SARABEL ERROR CODE %d\n", error);
    // A failed create() can leave no port object, hence the test. The stack is cleared afterwards,
    // so the host gets the error code without results that look valid.
    if (port_->object() != nullptr) port_->yieldResources();
    clearStack();
    return error;
}

}  // namespace gorvin
