// Items (class 10): one token of a module in a group: its value and desired value, reading and
// writing it, its type, units, features, usages and read settings, and its dependencies, which
// are listed with the dependency controller as they are handed out.
//
// Results are unsigned longs: yes/no answers and the decimal setting widened with their sign,
// counts and numbers without; HASVALUE, HASDESIREDVALUE and HASUSAGE push signed longs.
// CHECKREADDEPS and CHECKWRITEDEPS push a count of 0 when the library failed and left it
// unwritten.
#include "frame/value.h"
#include "reference_controllers.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {

// Class names for the trace: call gets one of them together with the handle and the member's name.
constexpr const char* kItem = "tvlItem";
constexpr const char* kValueObject = "tvlValue";

// A function that is one ItemCall: its argument, if any, and the kind of its result.
using Argument = Width;
struct Simple {
    uint16_t method;
    const char* funcId;
    ItemCall member;
    // The width dispatch pops for the argument, after the item handle; Argument::None marks a
    // function that takes the handle alone.
    Argument argument;
    int32_t kind;  // VALUE_TYPE_UNDEF: no result
};

// Searched before the switch in dispatch, so a method number listed here must not also be in
// kMethods: its case there would not be reached.
constexpr Simple kSimple[] = {
    {1, "FUNCID_TVLITEM_CANREAD", ItemCall::CanRead, Argument::None, frame::VALUE_TYPE_ULONG},
    {2, "FUNCID_TVLITEM_CANWRITE", ItemCall::CanWrite, Argument::None, frame::VALUE_TYPE_ULONG},
    {5, "FUNCID_TVLITEM_CLEARDESIREDVALUE", ItemCall::ClearDesiredValue, Argument::None,
     frame::VALUE_TYPE_ULONG},
    {7, "FUNCID_TVLITEM_GETDECIMAL", ItemCall::GetDecimal, Argument::None, frame::VALUE_TYPE_ULONG},
    {9, "FUNCID_TVLITEM_GETDESIREDVALUECOUNT", ItemCall::GetDesiredValueCount, Argument::None,
     frame::VALUE_TYPE_ULONG},
    {10, "FUNCID_TVLITEM_GETFEATURE", ItemCall::GetFeature, Argument::Short,
     frame::VALUE_TYPE_ULONG},
    {13, "FUNCID_TVLITEM_GETREADINTERVAL", ItemCall::GetReadInterval, Argument::None,
     frame::VALUE_TYPE_ULONG},
    {14, "FUNCID_TVLITEM_GETREADPRIORITY", ItemCall::GetReadPriority, Argument::None,
     frame::VALUE_TYPE_ULONG},
    {15, "FUNCID_TVLITEM_GETSET", ItemCall::GetSet, Argument::None, frame::VALUE_TYPE_ULONG},
    {17, "FUNCID_TVLITEM_GETTOKEN", ItemCall::GetToken, Argument::None, frame::VALUE_TYPE_ULONG},
    {19, "FUNCID_TVLITEM_GETUNITS", ItemCall::GetUnits, Argument::None, frame::VALUE_TYPE_ULONG},
    {20, "FUNCID_TVLITEM_GETUSAGE", ItemCall::GetUsage, Argument::Short, frame::VALUE_TYPE_ULONG},
    {22, "FUNCID_TVLITEM_HASDESIREDVALUE", ItemCall::HasDesiredValue, Argument::None,
     frame::VALUE_TYPE_LONG},
    {23, "FUNCID_TVLITEM_HASUSAGE", ItemCall::HasUsage, Argument::Short, frame::VALUE_TYPE_LONG},
    {24, "FUNCID_TVLITEM_HASVALUE", ItemCall::HasValue, Argument::None, frame::VALUE_TYPE_LONG},
    {25, "FUNCID_TVLITEM_INFEATURE", ItemCall::InFeature, Argument::Short,
     frame::VALUE_TYPE_ULONG},
    {27, "FUNCID_TVLITEM_NUMFEATURES", ItemCall::NumFeatures, Argument::None,
     frame::VALUE_TYPE_ULONG},
    {28, "FUNCID_TVLITEM_NUMUSAGES", ItemCall::NumUsages, Argument::None, frame::VALUE_TYPE_ULONG},
    {29, "FUNCID_TVLITEM_READ", ItemCall::Read, Argument::Long, frame::VALUE_TYPE_ULONG},
    {30, "FUNCID_TVLITEM_RESOLVEWRITEDEPS", ItemCall::ResolveWriteDeps, Argument::None,
     frame::VALUE_TYPE_ULONG},
    {32, "FUNCID_TVLITEM_SETREADPRIORITY", ItemCall::SetReadPriority, Argument::Short,
     frame::VALUE_TYPE_UNDEF},
    {33, "FUNCID_TVLITEM_WRITE", ItemCall::Write, Argument::None, frame::VALUE_TYPE_ULONG},
};

}  // namespace

// Looks the method up in kSimple first and handles it there completely. Otherwise kMethods decides
// whether the number exists, and the switch pops what else the function needs, makes the library
// call and pushes the results. Each path looks its objects up before it writes the run line and
// calls the library.
void CTvlItemController::dispatch(uint16_t method) {
    TvlLibrary& library = tvl();
    for (const Simple& f : kSimple) {
        if (f.method != method) continue;
        // The handle is popped before the argument. Swapping these two lines would take the
        // argument for the handle.
        const uint32_t handle = popLong();
        const uint32_t argument = popInteger(f.argument);
        auto* item = static_cast<tvlItem*>(getObject(handle));
        runLine(f.funcId);
        // The member's enum value is the index into kItemCallNames, so that array has to keep the
        // order of ItemCall, or the trace names the wrong member.
        const int32_t result =
            call(kItem, handle, kItemCallNames[static_cast<size_t>(f.member)],
                 [&] { return library.itemCall(item, f.member, argument); });
        // The cast keeps the 32 bits and the kind says how the host reads them: a result of -1 is
        // 4294967295 as VALUE_TYPE_ULONG and -1 as VALUE_TYPE_LONG. SETREADPRIORITY has
        // VALUE_TYPE_UNDEF and pushes nothing.
        if (f.kind != frame::VALUE_TYPE_UNDEF) pushLong(f.kind, static_cast<uint32_t>(result));
        return;
    }
    static constexpr const char* kFuncIds[] = {
        "FUNCID_TVLITEM_CHECKREADDEPS", "FUNCID_TVLITEM_CHECKWRITEDEPS",
        "FUNCID_TVLITEM_DEPENDENCY",    "FUNCID_TVLITEM_GETDESIREDVALUE",
        "FUNCID_TVLITEM_GETGROUP",      "FUNCID_TVLITEM_GETPRECISION",
        "FUNCID_TVLITEM_GETTYPE",       "FUNCID_TVLITEM_GETVALUE",
        "FUNCID_TVLITEM_NUMDEPENDENCIES", "FUNCID_TVLITEM_SETDESIREDVALUE"};
    // Runs parallel to kFuncIds: the position found here picks the name there. Method 18 is at
    // position 6, which is FUNCID_TVLITEM_GETTYPE. A new method needs an entry at the same place
    // in both arrays and a case in the switch.
    static constexpr uint16_t kMethods[] = {3, 4, 6, 8, 11, 12, 18, 21, 26, 31};
    size_t which = 0;
    while (which < std::size(kMethods) && kMethods[which] != method) ++which;
    // The code below relies on invalidFunction not returning: with which at the end,
    // kFuncIds[which] would lie outside the array, and the default case would take the number for
    // 31. The test stands before the first pop, so an unknown number takes nothing from the stack
    // here.
    if (which == std::size(kMethods)) invalidFunction();

    // The item handle comes off the stack first for each of these methods; index and value handle
    // follow in their own cases.
    const uint32_t handle = popLong();
    switch (method) {
        case 3:
        case 4: {
            auto* item = static_cast<tvlItem*>(getObject(handle));
            runLine(kFuncIds[which]);
            // The handle goes along only for the trace; the item is already looked up. Method 4
            // asks for the write dependencies, 3 for the read dependencies.
            return checkDeps(handle, item, method == 4);
        }
        case 6: {
            const uint16_t index = popShort();
            auto* item = static_cast<tvlItem*>(getObject(handle));
            runLine(kFuncIds[which]);
            tvlDependency* dependency =
                call(kItem, handle, "dependency", [&] { return library.dependency(item, index); });
            // add returns the id the dependency already has when it is listed, so asking twice for
            // the same index gives the same handle as long as the library returns the same object.
            // A null dependency is not listed and gives 0.
            pushLong(dependency != nullptr
                         ? face().dependencyController().add(dependency, dependency)
                         : 0);
            return;
        }
        case 8:
        case 21:
            // getValue pops the value handle and writes the run line itself, so nothing else may
            // be popped here. Method 8 is the desired value, 21 the current one.
            return getValue(handle, method == 8);
        case 11: {
            auto* item = static_cast<tvlItem*>(getObject(handle));
            runLine(kFuncIds[which]);
            // idOf gives the group the same number on each request, but counts no list for it. If
            // the group is still unlisted when an outermost rebuild scope ends, the number is
            // forgotten and the next request gets a new one.
            tvlGroup* group = call(kItem, handle, "getGroup", [&] { return library.getGroup(item); });
            // Not listed: the handle serves class 7 only when the group is listed there.
            pushLong(group != nullptr ? face().handles().idOf(group) : 0);
            return;
        }
        case 12: {
            auto* item = static_cast<tvlItem*>(getObject(handle));
            runLine(kFuncIds[which]);
            const double precision =
                call(kItem, handle, "getPrecision", [&] { return library.getPrecision(item); });
            pushReal(frame::VALUE_TYPE_DOUBLE, precision);
            return;
        }
        case 18: {
            auto* item = static_cast<tvlItem*>(getObject(handle));
            runLine(kFuncIds[which]);
            const ValueType type =
                call(kItem, handle, "getType", [&] { return library.getType(item); });
            // Two results, the type code first and its size second. The host takes them in this
            // order.
            pushLong(static_cast<uint32_t>(type.type));
            pushLong(type.size);
            return;
        }
        case 26: {
            auto* item = static_cast<tvlItem*>(getObject(handle));
            runLine(kFuncIds[which]);
            pushLong(call(kItem, handle, "numDependencies",
                          [&] { return library.numDependencies(item); }));
            return;
        }
        // Only numbers from kMethods get this far, so what has no case of its own is 31. A number
        // added to kMethods without a case would end up here and be run as SETDESIREDVALUE.
        default: {  // 31
            const uint32_t valueHandle = popLong();
            auto* item = static_cast<tvlItem*>(getObject(handle));
            // Item and value are both looked up before the run line and the call, the item first,
            // so with two bad handles the item's is met first.
            const tvlValue* value = face().valueController().value(valueHandle);
            runLine(kFuncIds[which]);
            const int32_t status = call(kItem, handle, "setDesiredValue",
                                        [&] { return library.setDesiredValue(item, value); });
            pushLong(static_cast<uint32_t>(status));
            return;
        }
    }
}

// One library function serves both directions: write selects the check and has to agree with the
// member name in the trace. The caller has popped the handle and written the run line, so this
// makes the call and pushes its two results.
void CTvlItemController::checkDeps(uint32_t handle, tvlItem* item, bool write) {
    uint16_t count = 0;
    const int32_t status =
        call(kItem, handle, write ? "checkWriteDeps" : "checkReadDeps",
             [&] { return tvl().checkDeps(item, write, count); });
    pushCheck(status, count);
}

// Reads into a value object the host already owns a handle for. The number itself is not pushed,
// only the library's status; the host gets the number from the value object afterwards.
void CTvlItemController::getValue(uint32_t handle, bool desired) {
    const uint32_t valueHandle = popLong();
    auto* item = static_cast<tvlItem*>(getObject(handle));
    tvlValue* value = face().valueController().value(valueHandle);
    runLine(desired ? "FUNCID_TVLITEM_GETDESIREDVALUE" : "FUNCID_TVLITEM_GETVALUE");
    // Reset first, so the value takes the item's type.
    call(kValueObject, valueHandle, "reset", [&] { tvl().reset(value); });
    // The reset above is not undone when this fails, so a failing status does not mean that the
    // value object is as it was before the call.
    const int32_t status = call(kItem, handle, desired ? "getDesiredValue" : "getValue",
                                [&] { return tvl().getValue(item, desired, value); });
    pushLong(static_cast<uint32_t>(status));
}

}  // namespace gorvin
