// Gorvin's interface object: the value stack of the frame, the eleven object controllers, the
// handle table they share and the two maps of the host-language extensions.
//
// onRun decodes a Run id into class (id >> 16) and method (id & 0xFFFF): class 0 is served
// here, classes 1 to 11 by their controllers (class 4 and classes above 11 answer 73). After
// every successful Run the RP1210A library's latched adapter error, if any, becomes Run's
// result: the port yields its resources and the function's results are cleared.
//
// Construction order of the controllers: configuration, port, system, module, group, array,
// item, dependency, value, relative time; destruction the other way round, so the system goes
// before the port and the port before the configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "controller.h"
#include "frame/plugin_interface.h"
#include "handle_table.h"
#include "reference_controllers.h"
#include "single_controllers.h"
#include "value_controllers.h"

namespace frame {
class CPluginConfig;
class CRp1210aController;
}  // namespace frame

class tvlArray;
class tvlGroup;
class tvlItem;
class tvlModule;

namespace gorvin {

class TvlLibrary;

class CTvlInterface : public frame::CPluginInterface {
  public:
    // config, log, trace and the RP1210A binding belong to the plug-in object.
    CTvlInterface(const frame::CPluginConfig& config, frame::CPluginLog* log,
                  frame::CPluginTrace* trace, frame::CRp1210aController& rp1210a,
                  TvlLibrary& tvl);
    ~CTvlInterface() override;

    // The configuration, port and system objects (those that exist are kept); false after
    // the failure's log line.
    bool create();
    // The RP1210A step of Init has reached this interface: from now on the after-run check
    // may ask the binding for adapter errors.
    void rememberAdministration() { administered_ = true; }

    TvlLibrary& tvl() const { return tvl_; }
    CTvlConfigController& configController() { return *config_; }
    CTvlPortController& portController() { return *port_; }
    CTvlSystemController& systemController() { return *system_; }
    CTvlModuleController& moduleController() { return *module_; }
    CTvlGroupController& groupController() { return *group_; }
    CTvlArrayController& arrayController() { return *array_; }
    CTvlItemController& itemController() { return *item_; }
    CTvlDependencyController& dependencyController() { return *dependency_; }
    CTvlValueController& valueController() { return *value_; }
    CTvlRelTimeController& relTimeController() { return *relTime_; }
    HandleTable& handles() { return handles_; }

    // Registrations: each lists the object with the controllers that take it (unless listed)
    // and answers its handle, 0 for none. An array goes to the array list, then the group list.
    uint32_t registerGroup(tvlGroup* group);
    uint32_t registerArray(tvlArray* array);
    uint32_t registerItem(tvlItem* item);
    // The group's items, one by one after its numItems, with their "\xA7:" trace lines.
    void registerItemsOf(tvlGroup* group);
    // The module's arrays likewise; `rebuild` writes the rebuild's form of the count lines.
    void registerArraysOf(tvlModule* module, bool rebuild);

    // The list rebuilds below the system's, each passing on to the next: the listed modules'
    // groups and arrays, the listed groups' items, the listed items' dependencies. `clear`
    // first empties the lists the rebuild fills and those after it.
    void rebuildModules(bool clear);
    void rebuildGroups(bool clear);
    void rebuildItems(bool clear);

  protected:
    void onRun(uint32_t functionId) override;
    int32_t afterRun() override;

  private:
    void dispatchQUILLETExtensions(uint16_t method);
    CController* controllerOf(uint32_t classNumber);
    void logLine(const char* line);

    TvlLibrary& tvl_;
    frame::CRp1210aController& rp1210a_;
    bool administered_ = false;
    HandleTable handles_;
    std::unique_ptr<CTvlConfigController> config_;
    std::unique_ptr<CTvlPortController> port_;
    std::unique_ptr<CTvlSystemController> system_;
    std::unique_ptr<CTvlModuleController> module_;
    std::unique_ptr<CTvlGroupController> group_;
    std::unique_ptr<CTvlArrayController> array_;
    std::unique_ptr<CTvlItemController> item_;
    std::unique_ptr<CTvlDependencyController> dependency_;
    std::unique_ptr<CTvlValueController> value_;
    std::unique_ptr<CTvlRelTimeController> relTime_;
    std::unordered_map<uint32_t, uint32_t> savedHandles_;
    std::unordered_map<uint32_t, uint32_t> savedValues_;
};

}  // namespace gorvin
