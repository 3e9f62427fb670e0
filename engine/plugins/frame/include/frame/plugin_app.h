// The process-wide plug-in object behind the five exports, and the first steps of Init that
// every plug-in shares: its log beside the library, the host version check, its configuration
// from the host's INI file and its trace.
//
// A plug-in defines exactly one object of a class derived from CPluginApp at namespace scope
// (constructed when the library is loaded, destroyed when it is unloaded). Linking that class
// brings in the exports sarabelPlugInEntry, -Init, -Push, -Pop and -Run, which call it:
// Entry answers -1; Init calls init(); Push, Pop and Run return 73 without a trace while
// pluginInterface() has no interface object, and otherwise run its hostPush, hostPop and
// hostRun. No exception leaves an export.
//
// Each Init keeps what an earlier Init made, even when that Init failed after making it: the
// configuration is read only once, and a later Init only sets the trace's header pending.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/plugin_config.h"
#include "frame/plugin_interface.h"
#include "frame/plugin_names.h"
#include "frame/trace_file.h"

namespace frame {

// A (section, entry) position in a configuration template.
struct ConfigPosition {
    size_t section = 0;
    size_t entry = 0;
};

struct PluginSettings {
    PluginNames names;
    uint32_t maxHostVersion = 0;
    std::vector<std::string> configTemplate;
    // How the plug-in names its configuration and trace members in its Init messages
    // ("m_pluginConfig", "m_pluginTrace").
    std::string configMember = "m_pluginConfig";
    std::string traceMember = "m_pluginTrace";
    // The keys Init reads for the trace: its directory, on/off and the level mask (bit 15
    // switches the tick prefix on).
    ConfigPosition tracePath;
    ConfigPosition trace;
    ConfigPosition traceLevel;
};

inline constexpr uint32_t kTickPrefixLevelBit = 0x8000;

class CPluginApp {
  public:
    CPluginApp(const CPluginApp&) = delete;
    CPluginApp& operator=(const CPluginApp&) = delete;

    // The plug-in object of this library; nullptr outside its lifetime.
    static CPluginApp* instance();

    // sarabelPlugInInit: 0 or a host error code.
    virtual int32_t init(uint32_t hostVersion) = 0;
    // The interface object, or nullptr while Init has not made it.
    virtual CPluginInterface* pluginInterface() = 0;

    CPluginLog* log() const { return log_.get(); }
    CPluginConfig* config() const { return config_.get(); }
    CPluginTrace* trace() const { return trace_.get(); }
    const PluginSettings& settings() const { return settings_; }

  protected:
    explicit CPluginApp(PluginSettings settings);
    // Derived classes destroy their interface object first; the configuration, the trace and
    // the log go afterwards, in that order.
    virtual ~CPluginApp();

    // Init's steps up to the trace: 0, or 73 / 74 after the log line (73 without any line
    // when the log cannot be made: the plug-in's module is not loaded under its name).
    int32_t initFiles(uint32_t hostVersion);

  private:
    int32_t initConfig();
    int32_t initTrace();

    PluginSettings settings_;
    std::unique_ptr<CPluginLog> log_;
    std::unique_ptr<CPluginTrace> trace_;
    std::unique_ptr<CPluginConfig> config_;
};

}  // namespace frame
