// Relative times (class 1): records of the library's tvlRelTime layout that the host creates,
// sets, reads, normalises and destroys; their handles are the values' relative-time arguments.
#include <memory>

#include "frame/value.h"
#include "tvl_interface.h"
#include "tvl_library.h"
#include "value_controllers.h"

namespace gorvin {
namespace {
constexpr const char* kRelTime = "tvlRelTime";
}

CTvlRelTimeController::CTvlRelTimeController(CTvlInterface& face, HandleTable& table)
    : CListController(face, "CTvlRelTimeController", table) {}

// Frees the records still in the list, since each was allocated by the create call and the list
// holds bare pointers. The list is emptied afterwards so that no entry is left pointing at a
// deleted record.
CTvlRelTimeController::~CTvlRelTimeController() {
    for (void* object : objects()) delete static_cast<RelTime*>(object);
    clear();
}

void CTvlRelTimeController::dispatch(uint16_t method) {
    switch (method) {
        case 1: {
            const auto seconds = static_cast<int32_t>(popLong());
            const auto milliseconds = static_cast<int16_t>(popShort());
            runLine("FUNCID_TVLRELT_CREATE");
            callLine(kRelTime, 0, "tvlRelTime");
            // The unique_ptr owns the record while add() runs, so an exception there would free
            // it. Once add() has returned, release() leaves the record to the list, from where
            // destroy or the destructor deletes it.
            auto record = std::make_unique<RelTime>(RelTime{seconds, milliseconds});
            const uint32_t handle = add(record.get(), record.get());
            record.release();
            returnLine(kRelTime, "tvlRelTime");
            pushLong(handle);
            return;
        }
        case 2: {
            const uint32_t handle = popLong();
            runLine("FUNCID_TVLRELT_DESTROY");
            noFunctionLine(kRelTime, handle, "destroy");
            // Taking the handle off the list before the delete keeps later calls from reaching the
            // freed record.
            delete static_cast<RelTime*>(removeFromList(handle));
            return;
        }
        case 3: {
            const uint32_t handle = popLong();
            RelTime& time = relTime(handle);
            runLine("FUNCID_TVLRELT_NORMALIZE");
            callLine(kRelTime, handle, "normalize");
            tvl().normalize(time);
            returnLine(kRelTime, "normalize");
            return;
        }
        case 4: {
            // The handle comes off the stack first, then the seconds, then the milliseconds, so
            // the host pushes them in the reverse order.
            const uint32_t handle = popLong();
            const auto seconds = static_cast<int32_t>(popLong());
            const auto milliseconds = static_cast<int16_t>(popShort());
            RelTime& time = relTime(handle);
            runLine("FUNCID_TVLRELT_SET");
            noFunctionLine(kRelTime, handle, "set");
            time = {seconds, milliseconds};
            return;
        }
        case 5: {
            const uint32_t handle = popLong();
            const RelTime& time = relTime(handle);
            runLine("FUNCID_TVLRELT_GET");
            noFunctionLine(kRelTime, handle, "get");
            // Milliseconds go out first so that the seconds end up on top, the order in which
            // create and set take them. The 16-bit value is widened with its sign: -5 goes out as
            // 0xFFFFFFFB.
            pushLong(static_cast<uint32_t>(int32_t{time.milliseconds}));
            pushLong(static_cast<uint32_t>(time.seconds));
            return;
        }
        default:
            invalidFunction();
    }
}

}  // namespace gorvin
