// Class 3: the communications library's configuration.
#include <algorithm>

#include "frame/plugin_config.h"
#include "gorvin_settings.h"
#include "single_controllers.h"
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {

constexpr const char* kConfigClass = "tvlConfig";

}  // namespace

// Reads only the data file path. The library's configuration is made by create(), and dispatch
// refuses to work as long as config_ is null.
CTvlConfigController::CTvlConfigController(CTvlInterface& face, const frame::CPluginConfig& config)
    : CController(face, "CTvlConfigController"),
      dataFilePath_(config.textValue(kTvlDataFilePath.section, kTvlDataFilePath.entry)) {}

// Deletes through the library, which is reached by way of the interface, so both must still exist
// when this controller goes.
CTvlConfigController::~CTvlConfigController() {
    if (config_ != nullptr) tvl().deleteConfig(config_);
}

// Can be called again: an existing configuration is kept and counts as success. When verify
// returns anything but 0, the new object is deleted and config_ goes back to null, so a later call
// starts afresh and dispatch reports the missing object meanwhile.
bool CTvlConfigController::create() {
    face().traceLine(kLevelCreate, "create tvlConfig-Object\n");
    if (config_ != nullptr) {
        face().traceLine(kLevelCreate, "tvlConfig-Object already exists\n");
        return true;
    }
    config_ = call(kConfigClass, "tvlConfig", [&] { return tvl().newConfig(dataFilePath_); });
    const int32_t status = call(kConfigClass, "verify", [&] { return tvl().verify(config_); });
    if (status == 0) return true;
    if (config_ != nullptr) tvl().deleteConfig(config_);
    config_ = nullptr;
    return false;
}

// Serves both directions; decrypt picks the one the library performs, while funcId and member only
// feed the trace.
void CTvlConfigController::scramble(bool decrypt, const char* funcId, const char* member) {
    std::vector<uint8_t> password = popBytes();
    runLine(funcId);
    ScrambledValue result =
        call(kConfigClass, member, [&] { return tvl().scramblePassword(config_, decrypt, password); });
    // Nothing is asked of the library here: the body reads the size already held in the result,
    // and the wrapper adds the tvlValue::getType lines to the trace.
    const size_t count = call("tvlValue", "getType", [&] { return size_t{result.typeSize}; });
    // The size may exceed the bytes at hand, so the smaller one wins: a typeSize of 40 with 32
    // bytes pushes 32.
    pushBytes(result.bytes.data(), std::min(count, result.bytes.size()));
}

void CTvlConfigController::dispatch(uint16_t method) {
    // Tested before the method number, so without a configuration even an unknown method is
    // answered with the missing object and not with an invalid function.
    if (config_ == nullptr) objectMissing();
    switch (method) {
        case 1:
            scramble(true, "FUNCID_TVLCFG_DECRYPTPASSWORD", "decryptPassword");
            return;
        case 2:
            scramble(false, "FUNCID_TVLCFG_ENCRYPTPASSWORD", "encryptPassword");
            return;
        case 8: {
            const uint16_t type = popShort();
            runLine("FUNCID_TVLCFG_SETSIMULATORTYPE");
            // Pushes nothing; the host gets no result from this method.
            call(kConfigClass, "setSimulatorType", [&] { tvl().setSimulatorType(config_, type); });
            return;
        }
        case 17: {
            const auto type = static_cast<int32_t>(popLong());
            runLine("FUNCID_TVLCFG_DLAISVALID");
            pushBoolean(call(kConfigClass, "dlaIsValid", [&] { return tvl().dlaIsValid(config_, type); }));
            return;
        }
        case 22: {
            const uint16_t language = popShort();
            runLine("FUNCID_TVLCFG_LANGISVALID");
            pushBoolean(
                call(kConfigClass, "langIsValid", [&] { return tvl().langIsValid(config_, language); }));
            return;
        }
        default:
            invalidFunction();
    }
}

}  // namespace gorvin
