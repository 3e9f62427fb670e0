// Modules (class 8): populating a module, its groups and arrays, desired values, write
// dependencies, the data-link timeout and tries, writing.
//
// The module list is the system controller's; these functions only look modules up in it.
// Arrays and groups the functions hand out are listed as they come (an array also as a group);
// POPULATE lists the module's arrays whatever its status, for the library keeps those it made
// before a failure. Clearing, depopulating and removing run the module rebuild, so handles of
// objects gone from the library answer 73.
//
// Call and return lines carry the member's parentheses, its arguments and its result.
#include <algorithm>
#include <iterator>
#include <string>

#include "frame/value.h"
#include "reference_controllers.h"
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {

// What happens to the handle lists after the library call and before the result is pushed. Success
// means a result of 0. RebuildAlways is used for the calls that have no result to test, such as
// CLEARARRAYS; RebuildOnSuccess leaves the lists alone when REMOVEARRAY fails.
enum class ModuleAfter : uint8_t {
    Nothing,
    ListArraysOnSuccess,
    ListArraysAlways,
    RebuildAlways,
    RebuildOnSuccess
};
// How the result is pushed and written in the return line: not at all, as a signed number
// in an unsigned long, as an unsigned number, or as a signed long.
enum class ModuleResult : uint8_t { None, Status, Unsigned, SignedLong };

// A function that is one ModuleCall. `argumentName` stands for the argument in the return
// line; without one the lines show "()".
struct ModuleRow {
    uint16_t method;
    const char* funcId;
    ModuleCall member;
    // The width popped for the argument. It goes together with argumentName: a row with
    // Width::None has no name, and the lines then show empty parentheses.
    Width argument;
    const char* argumentName;
    ModuleResult result;
    ModuleAfter after;
};

// Searched before kOthers, so a method number belongs in one of the two only. A function fits here
// if it takes at most one integer besides the module handle and gives at most one result.
constexpr ModuleRow kModuleRows[] = {
    {1, "FUNCID_TVLMOD_ADDALLARRAYS", ModuleCall::AddAllArrays, Width::None, nullptr,
     ModuleResult::Status, ModuleAfter::ListArraysOnSuccess},
    {6, "FUNCID_TVLMOD_CLEARARRAYS", ModuleCall::ClearArrays, Width::None, nullptr,
     ModuleResult::None, ModuleAfter::RebuildAlways},
    {7, "FUNCID_TVLMOD_CLEARDESIREDVALUES", ModuleCall::ClearDesiredValues, Width::None, nullptr,
     ModuleResult::None, ModuleAfter::Nothing},
    {8, "FUNCID_TVLMOD_CLEARGROUPS", ModuleCall::ClearGroups, Width::None, nullptr,
     ModuleResult::None, ModuleAfter::RebuildAlways},
    {12, "FUNCID_TVLMOD_DEPDISABLE", ModuleCall::DepDisable, Width::Long, "key",
     ModuleResult::Status, ModuleAfter::Nothing},
    {13, "FUNCID_TVLMOD_DEPENABLE", ModuleCall::DepEnable, Width::None, nullptr, ModuleResult::None,
     ModuleAfter::Nothing},
    {14, "FUNCID_TVLMOD_DEPISENABLED", ModuleCall::DepIsEnabled, Width::None, nullptr,
     ModuleResult::Status, ModuleAfter::Nothing},
    {15, "FUNCID_TVLMOD_DEPOPULATE", ModuleCall::Depopulate, Width::None, nullptr,
     ModuleResult::None, ModuleAfter::RebuildAlways},
    {17, "FUNCID_TVLMOD_GETADDRESS", ModuleCall::GetAddress, Width::None, nullptr,
     ModuleResult::Unsigned, ModuleAfter::Nothing},
    {24, "FUNCID_TVLMOD_HASDESIREDVALUES", ModuleCall::HasDesiredValues, Width::None, nullptr,
     ModuleResult::SignedLong, ModuleAfter::Nothing},
    {28, "FUNCID_TVLMOD_POPULATE", ModuleCall::Populate, Width::None, nullptr, ModuleResult::Status,
     ModuleAfter::ListArraysAlways},
    {29, "FUNCID_TVLMOD_REMOVEARRAY", ModuleCall::RemoveArray, Width::Short, "ArrayToken_a",
     ModuleResult::Status, ModuleAfter::RebuildOnSuccess},
    {31, "FUNCID_TVLMOD_RESOLVEWRITEDEPS", ModuleCall::ResolveWriteDeps, Width::None, nullptr,
     ModuleResult::Status, ModuleAfter::Nothing},
    {33, "FUNCID_TVLMOD_SETDLTIMEOUT", ModuleCall::SetDLTimeout, Width::Short, "timeout",
     ModuleResult::None, ModuleAfter::Nothing},
    {34, "FUNCID_TVLMOD_SETDLTRIES", ModuleCall::SetDLTries, Width::Short, "tries",
     ModuleResult::None, ModuleAfter::Nothing},
    {36, "FUNCID_TVLMOD_WRITE", ModuleCall::Write, Width::None, nullptr, ModuleResult::Status,
     ModuleAfter::Nothing},
};

}  // namespace

// Runs the function from kModuleRows if the number is there, otherwise from the switch. In both,
// the arguments are popped and the objects looked up first, then come the run line, the call line,
// the library call and the return line, and only then the results are pushed. Changes to the
// handle lists come before the push as well.
void CTvlModuleController::dispatch(uint16_t method) {
    TvlLibrary& library = tvl();
    CTvlInterface& host = face();
    // The text goes through "%s", so a percent sign in it is written as it is and not read as a
    // format.
    auto line = [&](const std::string& text) { host.traceLine(kLevelCall, "%s\n", text.c_str()); };
    auto callLine = [&](uint32_t handle, const std::string& member) {
        line("==> tvlModule(" + std::to_string(handle) + ")::" + member);
    };
    auto returnLine = [&](const std::string& member) { line("<== tvlModule::" + member); };

    for (const ModuleRow& f : kModuleRows) {
        if (f.method != method) continue;
        // The module handle is popped before the argument, as in the switch below.
        const uint32_t handle = popLong();
        const uint32_t argument = popInteger(f.argument);
        auto* module = static_cast<tvlModule*>(getObject(handle));
        runLine(f.funcId);
        // Indexed by the enum value, so kModuleCallNames must keep the order of ModuleCall.
        const std::string name = kModuleCallNames[static_cast<size_t>(f.member)];
        const bool takes = f.argumentName != nullptr;
        callLine(handle, name + "(" + (takes ? std::to_string(argument) : std::string()) + ")");
        const int32_t result = library.moduleCall(module, f.member, argument);
        // The call line shows the argument's number, the return line its name: REMOVEARRAY with
        // token 5 is written with (5) on the way in and with (ArrayToken_a) on the way back.
        std::string back = name + "(" + (takes ? f.argumentName : "") + ")";
        // The same bits are written in two ways: -1 appears as 4294967295 for an Unsigned result
        // and as -1 for Status and SignedLong. A function without a result ends at the
        // parenthesis.
        if (f.result == ModuleResult::Unsigned)
            back += " = " + std::to_string(static_cast<uint32_t>(result));
        else if (f.result != ModuleResult::None)
            back += " = " + std::to_string(result);
        returnLine(back);
        // Comes after the return line, so the lines of the array registration follow the finished
        // call in the trace. An array that is already listed keeps its handle.
        if (f.after == ModuleAfter::ListArraysAlways ||
            (f.after == ModuleAfter::ListArraysOnSuccess && result == 0))
            host.registerArraysOf(module, false);
        // Clears the group, array, item and dependency lists and fills them again, so an object
        // the library still has keeps its handle and one that is gone loses it.
        if (f.after == ModuleAfter::RebuildAlways ||
            (f.after == ModuleAfter::RebuildOnSuccess && result == 0))
            host.rebuildModules(true);
        // Status goes out as an unsigned long with its bits unchanged; only SignedLong, used by
        // HASDESIREDVALUES, is pushed as a long.
        if (f.result != ModuleResult::None)
            pushLong(f.result == ModuleResult::SignedLong ? frame::VALUE_TYPE_LONG
                                                          : frame::VALUE_TYPE_ULONG,
                     static_cast<uint32_t>(result));
        return;
    }

    // Must name the same numbers as the cases below. A case missing here is refused before the
    // switch is reached.
    static constexpr uint16_t kOthers[] = {2, 3, 4, 5, 23, 25, 26, 30, 35};
    if (std::find(std::begin(kOthers), std::end(kOthers), method) == std::end(kOthers))
        invalidFunction();
    // First on the stack for each of these functions; tokens, indexes and further handles are
    // popped in the cases, in the order shown there.
    const uint32_t handle = popLong();
    switch (method) {
        case 2: {
            const uint16_t token = popShort();
            auto* module = static_cast<tvlModule*>(getObject(handle));
            runLine("FUNCID_TVLMOD_ADDARRAY");
            callLine(handle, "addArray(" + std::to_string(token) + ",pArray)");
            tvlArray* array = nullptr;
            const int32_t status = library.addArray(module, token, &array);
            // The array is registered only on status 0; after a failure the pointer is not looked
            // at and the host gets handle 0. A null pointer with status 0 also gives 0.
            const uint32_t arrayHandle = status == 0 ? host.registerArray(array) : 0;
            returnLine("addArray(ArrayToken_a," + std::to_string(arrayHandle) +
                       ") = " + std::to_string(status));
            // Status first, then the handle: two results whose order the host depends on. ADDGROUP
            // below does the same.
            pushLong(static_cast<uint32_t>(status));
            pushLong(arrayHandle);
            return;
        }
        case 3: {
            auto* module = static_cast<tvlModule*>(getObject(handle));
            runLine("FUNCID_TVLMOD_ADDGROUP");
            callLine(handle, "addGroup(pGroup)");
            tvlGroup* group = nullptr;
            const int32_t status = library.addGroup(module, &group);
            // Unlike a new array, a new group goes into the group list only. Its items are not
            // registered here.
            const uint32_t groupHandle = status == 0 ? host.registerGroup(group) : 0;
            returnLine("addGroup(" + std::to_string(groupHandle) + ") = " + std::to_string(status));
            pushLong(static_cast<uint32_t>(status));
            pushLong(groupHandle);
            return;
        }
        case 4:
        case 23: {
            const uint16_t index = popShort();
            auto* module = static_cast<tvlModule*>(getObject(handle));
            const bool isArray = method == 4;
            runLine(isArray ? "FUNCID_TVLMOD_ARRAY" : "FUNCID_TVLMOD_GROUP");
            const std::string member = isArray ? "array" : "group";
            callLine(handle, member + "(" + std::to_string(index) + ")");
            // Handing an object out also lists it, so its handle works at once with its own
            // controller; an array's handle serves the group controller too. If the library
            // returns null, nothing is listed and the answer is 0.
            const uint32_t found = isArray ? host.registerArray(library.array(module, index))
                                           : host.registerGroup(library.group(module, index));
            returnLine(member + "(index) = " + std::to_string(found));
            pushLong(found);
            return;
        }
        case 5: {
            auto* module = static_cast<tvlModule*>(getObject(handle));
            runLine("FUNCID_TVLMOD_CHECKWRITEDEPS");
            callLine(handle, "checkWriteDeps(count)");
            uint16_t count = 0;
            const int32_t status = library.checkWriteDeps(module, count);
            // Only for the return line, which shows a count of 0 after a failure. pushCheck gets
            // the status and the count as the library left it, which is 0 if it wrote nothing.
            const uint16_t written = status == 0 ? count : 0;
            returnLine("checkWriteDeps(" + std::to_string(written) +
                       ") = " + std::to_string(status));
            pushCheck(status, count);
            return;
        }
        case 25:
        case 26: {
            auto* module = static_cast<tvlModule*>(getObject(handle));
            const bool arrays = method == 25;
            runLine(arrays ? "FUNCID_TVLMOD_NUMARRAYS" : "FUNCID_TVLMOD_NUMGROUPS");
            const std::string member = arrays ? "numArrays()" : "numGroups()";
            callLine(handle, member);
            // Only one of the two library functions is called. Counting lists nothing, so the
            // objects get their handles when they are asked for one by one.
            const uint16_t count = arrays ? library.numArrays(module) : library.numGroups(module);
            returnLine(member + " = " + std::to_string(count));
            pushLong(count);
            return;
        }
        case 30: {
            const uint32_t groupHandle = popLong();
            auto* module = static_cast<tvlModule*>(getObject(handle));
            // Found through the group controller, so the handle must be one that controller knows;
            // an id that was only handed out, as an item's GETGROUP does, is not enough.
            tvlGroup* group = host.groupController().group(groupHandle);
            runLine("FUNCID_TVLMOD_REMOVEGROUP");
            callLine(handle, "removeGroup(" + std::to_string(groupHandle) + ")");
            const int32_t status = library.removeGroup(module, group);
            returnLine("removeGroup(pGroup) = " + std::to_string(status));
            // The removed group's entry and the items below it must leave the lists before the
            // host runs its next function. After a failure the lists stay as they are, and so do
            // the handles.
            if (status == 0) host.rebuildModules(true);
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        case 35: {
            // The token comes off the stack before the value handle. Both are 32 bits wide, so a
            // swap would not show in the pops, only in the lookup or in the item that is set.
            const uint32_t token = popLong();
            const uint32_t valueHandle = popLong();
            auto* module = static_cast<tvlModule*>(getObject(handle));
            const tvlValue* value = host.valueController().value(valueHandle);
            runLine("FUNCID_TVLMOD_SETITEMVALUE");
            callLine(handle, "setItemValue(" + std::to_string(token) + "," +
                                 std::to_string(valueHandle) + ")");
            const int32_t status = library.setItemValue(module, token, value);
            // As in the table's lines, the return line names the parameters, while the numbers
            // stand in the call line.
            returnLine("setItemValue(Token_t,pValue) = " + std::to_string(status));
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        // Each number in kOthers has a case above, so this is reached only if one is added there
        // without its case; it is then refused like an unknown method, though its handle has
        // already been popped.
        default:
            invalidFunction();
    }
}

}  // namespace gorvin
