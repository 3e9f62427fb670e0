// Arrays (class 9): sizes, dimensions and indexes of a module's arrays, and the search of an
// item's value along one dimension. Sizes and indexes are 16 bits, pushed zero-extended.
#include <iterator>

#include "reference_controllers.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {
constexpr const char* kArray = "tvlArray";
}

// Works in three stages: the method number is checked, the arguments are popped, and the array is
// looked up and the library called. A bad handle therefore throws only after the method's whole
// argument list has left the stack.
void CTvlArrayController::dispatch(uint16_t method) {
    // Methods 2, 5 and 10 are gaps.
    static constexpr const char* kFuncIds[] = {
        nullptr,
        "FUNCID_TVLARR_GETARRAYSIZE",
        nullptr,
        "FUNCID_TVLARR_GETINDEX",
        "FUNCID_TVLARR_GETLINEARINDEX",
        nullptr,
        "FUNCID_TVLARR_MAXDIMENSION",
        "FUNCID_TVLARR_MAXINDEX",
        "FUNCID_TVLARR_NEXTINDEX",
        "FUNCID_TVLARR_NEXTLINEARINDEX",
        nullptr,
        "FUNCID_TVLARR_SEARCH",
        "FUNCID_TVLARR_SETINDEX",
        "FUNCID_TVLARR_SETLINEARINDEX",
    };
    // The size test must come first, because the second test indexes the table. Methods 0, 2, 5,
    // 10 and those above 13 end here before an argument is popped.
    if (method >= std::size(kFuncIds) || kFuncIds[method] == nullptr) invalidFunction();
    const uint32_t handle = popLong();
    // The array is looked up once every argument is popped.
    tvlArray* array = nullptr;
    TvlLibrary& library = tvl();
    // Captures by reference, so the array pointer set inside is the one the caller's body passes
    // to the library, although each body is written before the lookup takes place. Cases must pop
    // all their arguments before calling it, since an unknown handle throws out of getObject.
    auto run = [&](const char* member, auto&& body) {
        array = static_cast<tvlArray*>(getObject(handle));
        runLine(kFuncIds[method]);
        return call(kArray, handle, member, body);
    };
    switch (method) {
        case 1:
            pushLong(run("getArraySize", [&] { return library.getArraySize(array); }));
            return;
        case 3: {
            // Only the low 16 bits count, so an argument of 0x10002 selects dimension 2.
            const uint16_t dimension = popShort();
            pushLong(run("getIndex", [&] { return library.getIndex(array, dimension); }));
            return;
        }
        case 4:
            pushLong(run("getLinearIndex", [&] { return library.getLinearIndex(array); }));
            return;
        case 6:
            pushLong(run("maxDimension", [&] { return library.maxDimension(array); }));
            return;
        case 7: {
            const uint16_t dimension = popShort();
            pushLong(run("maxIndex", [&] { return library.maxIndex(array, dimension); }));
            return;
        }
        case 8: {
            const uint16_t dimension = popShort();
            const int32_t status = run("nextIndex", [&] { return library.nextIndex(array, dimension); });
            // The status keeps its bit pattern in the cast: -1 reaches the host as 0xFFFFFFFF.
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        case 9: {
            const int32_t status =
                run("nextLinearIndex", [&] { return library.nextLinearIndex(array); });
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        case 11: {
            // The search does not go through run, because the value's handle must be resolved as
            // well. That happens between the Run line and the call line, so a throw from the value
            // lookup leaves a Run line in the trace without a "==>" line after it.
            const uint32_t token = popLong();
            const uint32_t valueHandle = popLong();
            const uint16_t dimension = popShort();
            array = static_cast<tvlArray*>(getObject(handle));
            runLine(kFuncIds[method]);
            const tvlValue* value = face().valueController().value(valueHandle);
            const int32_t status = call(kArray, handle, "search", [&] {
                return library.search(array, token, value, dimension);
            });
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        case 12: {
            // The index is popped before the dimension, the same order in which setIndex takes
            // them. Both are plain 16-bit numbers, so a swap would compile unnoticed.
            const uint16_t index = popShort();
            const uint16_t dimension = popShort();
            const int32_t status =
                run("setIndex", [&] { return library.setIndex(array, index, dimension); });
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        // The check at the top lets no other number through to this branch. A method added to the
        // table needs its own case, or it would run as setLinearIndex.
        default: {  // 13
            const uint16_t linear = popShort();
            const int32_t status =
                run("setLinearIndex", [&] { return library.setLinearIndex(array, linear); });
            pushLong(static_cast<uint32_t>(status));
            return;
        }
    }
}

}  // namespace gorvin
