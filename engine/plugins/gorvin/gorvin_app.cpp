// Gorvin's plug-in object: the frame's files, then the interface object with the
// communications library's configuration, port and system, then the RP1210A administration.
// Unloading the library destroys the interface first (system, port, configuration), then the
// plug-in's configuration, trace and log, and frees the RP1210A library last.
#include <new>

#include "frame/rp1210a_controller.h"
#include "gorvin_settings.h"
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {

// The RP1210A binding sits in a base before the frame's, so unloading frees the RP1210A
// library last, after the configuration, the trace and the log.
struct Rp1210aBinding {
    frame::CRp1210aController rp1210a_;
};

class CGorvinApp : private Rp1210aBinding, public frame::CPluginApp {
  public:
    CGorvinApp() : CPluginApp(gorvinSettings()) {}
    ~CGorvinApp() override { interface_.reset(); }

    int32_t init(uint32_t hostVersion) override {
        if (int32_t result = initFiles(hostVersion); result != 0) return result;
        if (int32_t result = initInterface(); result != 0) return result;
        return administer();
    }
    frame::CPluginInterface* pluginInterface() override { return interface_.get(); }

  private:
    int32_t fail(const char* line) {
        log()->write(frame::kAllLevels, "%s", line);
        return sarabel::kErrorGeneral;
    }

    int32_t initInterface() {
        trace()->write(kLevelCreate, "create TvlInterface-Object\n");
        if (interface_) {
            trace()->write(kLevelCreate, "TvlInterface-Object already exists\n");
            return 0;
        }
        try {
            interface_ =
                std::make_unique<CTvlInterface>(*config(), log(), trace(), rp1210a_, tvlLibrary());
        } catch (const std::bad_alloc&) {
            return fail("ERROR: Unable to create plugin-interface (m_tvlInterface == NULL)\n");
        }
        // The interface stays even when its library objects failed: a later Init keeps it.
        if (!interface_->create())
            return fail("ERROR: Unable to create plugin-interface (create() failed)\n");
        return 0;
    }

    // Without simulation, the RP1210A library named by the settings is bound (in the
    // plug-in's folder, then on the library path) and told the host's INI file.
    int32_t administer() {
        interface_->rememberAdministration();
        trace()->write(kLevelCreate, "create CRp1210aController-Object\n");
        const PortSettings& port = interface_->portController().settings();
        if (port.simulation != 0) return 0;
        std::string error;
        if (!rp1210a_.bind(port.rp1210aDllName, config()->filePath(), error))
            return fail(error.c_str());
        return 0;
    }

    std::unique_ptr<CTvlInterface> interface_;
};

CGorvinApp theApp;

}  // namespace
}  // namespace gorvin
