// Hemlar's plug-in object: the frame's files, then the interface object with its RP1210A
// binding and HUX controller. Unloading the library destroys the interface first (its client
// and worker, then the RP1210A library), then the configuration, the trace and the log.
#include <new>

#include "dreb_interface.h"
#include "frame/plugin_app.h"
#include "hemlar_settings.h"
#include "hux_trace.h"

namespace hemlar {

frame::PluginSettings hemlarSettings() {
    frame::PluginSettings s;
    s.names = frame::PluginNames{"HEMLAR", "CInterface"};
    s.maxHostVersion = kMaxHostVersion;
    // A "#" line opens a section and the keys below it count from 0, which is how the
    // ConfigPosition constants find them: Simulation is the ninth key of the second section, hence
    // {1, 8}. Inserting or moving a key here shifts those after it, so the constants must change
    // with it.
    s.configTemplate = {
        "#Configuration",
        "TracePath           = s, .",
        "#HUX",
        "DataFilePath        = s, .",
        "PortNo              = i, 0",
        "DLAType             = i, 2",
        "RP1210AProtocol     = i, 0",
        "RP1210ADllName      = s, Kestrum",
        "RP1210ADeviceId     = i, 0",
        "WNXProtocol         = i, 0",
        "InfoInterval        = i, 500",
        "Simulation          = i, 0",
        "SimEcuSupported     = i, 0",
        "SimProgTime         = i, 20000",
        "SimTrace            = i, 0",
        "Trace               = i, 0",
        "TraceLevel          = i, 0xFFFFFFFF",
        "Dialog              = i, 0",
    };
    s.configMember = "m_drebConfig";
    s.traceMember = "m_drebTrace";
    s.tracePath = kTracePath;
    s.trace = kTrace;
    s.traceLevel = kTraceLevel;
    return s;
}

namespace {

class CHemlarApp : public frame::CPluginApp {
  public:
    CHemlarApp() : CPluginApp(hemlarSettings()) {}
    // The interface keeps raw pointers to the base's configuration, log and trace, so it must go
    // while they still exist.
    ~CHemlarApp() override { interface_.reset(); }

    int32_t init(uint32_t hostVersion) override {
        // Comes first because the lines below already write to the trace.
        if (int32_t result = initFiles(hostVersion); result != 0) return result;
        trace()->write(kLevelInterface, "create Interface\n");
        // A repeated init keeps the existing interface, with its controller and client, and counts
        // as success.
        if (interface_) {
            trace()->write(kLevelInterface, "Interface already exists\n");
            return 0;
        }
        try {
            interface_ = std::make_unique<CDrebInterface>(config(), log(), trace());
        } catch (const std::bad_alloc&) {
            // Written to log and trace directly, since there is no interface whose reportError
            // could do it.
            const char* line = "ERROR: Unable to create interface (m_interface == NULL)\n";
            log()->write(frame::kAllLevels, "%s", line);
            trace()->write(frame::kAllLevels, "%s", line);
            return sarabel::kErrorGeneral;
        }
        if (interface_->create() != 0) {
            // Reported before the reset, as the interface itself writes the line. After the reset
            // pluginInterface() gives null again and a later init starts afresh.
            interface_->reportError("ERROR: Unable to create interface (create() failed)\n");
            interface_.reset();
            return sarabel::kErrorGeneral;
        }
        trace()->write(kLevelInterface, "Interface successfully created\n");
        return 0;
    }
    // Null until init has succeeded; the object stays owned here, so callers must not delete it.
    frame::CPluginInterface* pluginInterface() override { return interface_.get(); }

  private:
    std::unique_ptr<CDrebInterface> interface_;
};

// Constructed when the library is loaded, which reads no file settings yet: that waits for init.
CHemlarApp theApp;

}  // namespace
}  // namespace hemlar
