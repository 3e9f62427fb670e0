// The process-wide plug-in object, the shared Init steps, and the five exports. The exports
// live in this file so that every plug-in that defines its CPluginApp links them.
#include "frame/plugin_app.h"

#include <new>
#include <type_traits>

#include "frame/interface_exception.h"

namespace frame {
namespace {

// One plug-in object per loaded library, as the host expects.
CPluginApp* theApp = nullptr;

// Asking the plug-in object for its interface may throw, and the callers are C exports that no
// exception may leave. Both a missing object and a throw therefore become null, which Push, Pop
// and Run answer with kErrorGeneral and Init simply skips.
CPluginInterface* currentInterface() {
    try {
        return theApp != nullptr ? theApp->pluginInterface() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

CPluginApp::CPluginApp(PluginSettings settings) : settings_(std::move(settings)) {
    // The exports find the plug-in through this pointer alone; if a second object is constructed,
    // it takes over from the first.
    theApp = this;
}

CPluginApp::~CPluginApp() {
    // Only the registered object clears the pointer, so destroying an older one leaves its
    // successor reachable.
    if (theApp == this) theApp = nullptr;
    config_.reset();
    trace_.reset();
    log_.reset();
}

CPluginApp* CPluginApp::instance() {
    return theApp;
}

// The shared Init steps, ordered by need: the log comes first because the later steps report their
// failures to it, and the configuration precedes the trace, which takes its folder, level and
// switch from it. The first failing step's code is returned. Without a log there is nowhere to
// write, so that failure shows only in the code.
int32_t CPluginApp::initFiles(uint32_t hostVersion) {
    const PluginNames& names = settings_.names;
    if (!log_) {
        log_ = CPluginLog::create(names, loadedModuleDirectory(names.moduleName()));
        if (!log_) return sarabel::kErrorGeneral;
    }
    // A host older than or equal to the plug-in's limit passes: with a limit of 0x200, host 0x1FF
    // and 0x200 go on and 0x201 is refused.
    if (hostVersion > settings_.maxHostVersion) {
        log_->write(kAllLevels,
                    "ERROR: Invalid version: Reqired version is 0x%08X, plugin version is "
                    "0x%08X\n",
                    hostVersion, settings_.maxHostVersion);
        return sarabel::kErrorVersion;
    }
    if (int32_t result = initConfig(); result != 0) return result;
    return initTrace();
}

int32_t CPluginApp::initConfig() {
    // While a configuration is held, a further Init does not read the INI file again, so edits
    // made in between have no effect.
    if (config_) return 0;
    const std::string& member = settings_.configMember;
    try {
        config_ = std::make_unique<CPluginConfig>("SARABEL.INI", settings_.names.moduleName(), 1);
    } catch (const std::bad_alloc&) {
        log_->write(kAllLevels, "ERROR: Unable to create configuration (%s == NULL)\n",
                    member.c_str());
        return sarabel::kErrorGeneral;
    }
    if (!config_->parseTemplate(settings_.configTemplate)) {
        log_->write(kAllLevels, "ERROR: Unable to create configuration (create() failed)\n");
        return sarabel::kErrorGeneral;
    }
    if (!config_->read()) {
        log_->write(kAllLevels, "ERROR: Unable to read configuration\n");
        return sarabel::kErrorGeneral;
    }
    return 0;
}

int32_t CPluginApp::initTrace() {
    // On a further Init the trace keeps its folder, level and switch; it only gets a fresh header
    // before its next line.
    if (trace_) {
        trace_->setSetting(TRACE_HEADER_PENDING, 1);
        return 0;
    }
    try {
        trace_ = std::make_unique<CPluginTrace>(settings_.names);
    } catch (const std::bad_alloc&) {
        log_->write(kAllLevels, "ERROR: Unable to create tracer (%s == NULL)\n",
                    settings_.traceMember.c_str());
        return sarabel::kErrorGeneral;
    }
    const ConfigPosition& path = settings_.tracePath;
    // Settings are found by position in the template, so reordering template lines means changing
    // the ConfigPosition values with them.
    if (!trace_->create(config_->textValue(path.section, path.entry))) {
        log_->write(kAllLevels, "ERROR: Unable to create tracer (create(...) failed)\n");
        return sarabel::kErrorGeneral;
    }
    const ConfigPosition& level = settings_.traceLevel;
    const ConfigPosition& on = settings_.trace;
    uint32_t mask = static_cast<uint32_t>(config_->numericValue(level.section, level.entry));
    // The level is a bit mask, and one of its bits also switches the tick prefix on. Since numeric
    // values stop at the 32-bit signed limits, "0xFFFFFFFF" gives the mask 0x7FFFFFFF, while "-1"
    // sets all 32 bits.
    trace_->setLevelMask(mask);
    trace_->setSetting(TRACE_TICK_PREFIX, (mask & kTickPrefixLevelBit) != 0);
    // Enabled last, so the first line written already follows the mask and prefix set above.
    trace_->setSetting(TRACE_ENABLED, config_->numericValue(on.section, on.entry) != 0);
    return 0;
}

}  // namespace frame

using frame::currentInterface;

extern "C" {

__attribute__((visibility("default"))) int32_t sarabelPlugInEntry() {
    return -1;
}

__attribute__((visibility("default"))) int32_t sarabelPlugInInit(uint32_t hostVersion) {
    frame::CPluginApp* app = frame::CPluginApp::instance();
    if (app == nullptr) return sarabel::kErrorGeneral;
    try {
        // A push's trace lines wait for the next entry call, and Init is one: they are written
        // here so that they come before anything Init traces.
        if (frame::CPluginInterface* face = currentInterface()) face->releaseHeldPush();
        return app->init(hostVersion);
    } catch (...) {
        return sarabel::kErrorGeneral;
    }
}

__attribute__((visibility("default"))) int32_t sarabelPlugInPush(int32_t typeCode, const void* data,
                                                                 int32_t length) {
    frame::CPluginInterface* face = currentInterface();
    // hostPush, hostPop and hostRun turn their own failures into codes, so these three exports
    // need no try block, unlike Init.
    return face ? face->hostPush(typeCode, data, length) : sarabel::kErrorGeneral;
}

__attribute__((visibility("default"))) int32_t sarabelPlugInPop(int32_t typeCode, void* buffer,
                                                                int32_t* length) {
    frame::CPluginInterface* face = currentInterface();
    return face ? face->hostPop(typeCode, buffer, length) : sarabel::kErrorGeneral;
}

__attribute__((visibility("default"))) int32_t sarabelPlugInRun(uint32_t functionId) {
    frame::CPluginInterface* face = currentInterface();
    return face ? face->hostRun(functionId) : sarabel::kErrorGeneral;
}

}  // extern "C"

// Tie the exports to the function types that an add-in's entry points are also held by; a changed
// parameter or return type stops the build instead of breaking calls made through those pointers.
static_assert(std::is_same_v<decltype(&sarabelPlugInEntry), sarabel::EntryFunction>);
static_assert(std::is_same_v<decltype(&sarabelPlugInInit), sarabel::InitFunction>);
static_assert(std::is_same_v<decltype(&sarabelPlugInPush), sarabel::PushFunction>);
static_assert(std::is_same_v<decltype(&sarabelPlugInPop), sarabel::PopFunction>);
static_assert(std::is_same_v<decltype(&sarabelPlugInRun), sarabel::RunFunction>);
