// Class 0: the functions that extend the host's job language: saving and restoring handles
// and numbers under a key for the life of the interface, and a line of the job in the trace.
// A restored handle is not checked here; the controller that gets it checks it.
#include <memory>

#include "frame/interface_exception.h"
#include "frame/trace_file.h"
#include "frame/value.h"
#include "trace_levels.h"
#include "tvl_interface.h"

namespace gorvin {
namespace {

uint32_t popLong(frame::CPluginInterface& face) {
    return frame::CLongValue(face.popArgument()).value();
}

uint32_t lookUp(const std::unordered_map<uint32_t, uint32_t>& map, uint32_t key) {
    auto found = map.find(key);
    return found != map.end() ? found->second : 0;
}

}  // namespace

void CTvlInterface::dispatchQUILLETExtensions(uint16_t method) {
    auto runLine = [this](const char* name) {
        traceLine(kLevelRun, "Run %s (Controller::dispatch)\n", name);
    };
    switch (method) {
        case 1: {
            const uint32_t key = popLong(*this);
            const uint32_t handle = popLong(*this);
            runLine("FUNCID_QUILLETEXT_SAVE_HANDLE");
            savedHandles_[key] = handle;
            return;
        }
        case 2: {
            const uint32_t key = popLong(*this);
            runLine("FUNCID_QUILLETEXT_RESTORE_HANDLE");
            pushResult(std::make_unique<frame::CLongValue>(frame::VALUE_TYPE_ULONG,
                                                           lookUp(savedHandles_, key)));
            return;
        }
        case 3: {
            const uint32_t key = popLong(*this);
            const uint32_t value = popLong(*this);
            runLine("FUNCID_QUILLETEXT_SAVE_VALUE");
            savedValues_[key] = value;
            return;
        }
        case 4: {
            const uint32_t key = popLong(*this);
            runLine("FUNCID_QUILLETEXT_RESTORE_VALUE");
            pushResult(std::make_unique<frame::CLongValue>(frame::VALUE_TYPE_LONG,
                                                           lookUp(savedValues_, key)));
            return;
        }
        case 5: {
            frame::CStringValue text(popArgument());
            runLine("FUNCID_QUILLETEXT_WRITE_TRACE_ENTRY");
            traceLine(frame::kAllLevels, "EXTERNAL ENTRY: %s\n", text.asText().c_str());
            return;
        }
        default:
            throw frame::CInterfaceException(
                sarabel::kErrorGeneral,
                "Exception (CTvlInterface::dispatchQUILLETExtensions): Invalid function");
    }
}

}  // namespace gorvin
