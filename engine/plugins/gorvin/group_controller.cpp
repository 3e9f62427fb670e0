// Groups (class 7): the items of a group, reading them, read dependencies and priorities. A
// module or array listed as a group serves every function as well.
//
// Adding items lists them with the item controller; clearing or removing items rebuilds the
// item and dependency lists, so the handles of items gone from the library answer 73. GETMODULE
// hands out the module's handle without listing it.
#include <string>

#include "reference_controllers.h"
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {

constexpr const char* kGroup = "tvlGroup";

// What a row does with the lists after its call.
enum class GroupAfter : uint8_t { Nothing, ListItemsOnSuccess, RebuildAlways, RebuildOnSuccess };

// A function that is one GroupCall: its arguments in pop order and whether it pushes the
// call's result (a status, or a 16-bit number zero-extended).
struct GroupRow {
    uint16_t method;
    const char* funcId;
    // Also indexes kGroupCallNames for the trace, so that array must keep the order of the
    // enumeration.
    GroupCall member;
    // Arguments after the handle, which every row pops first. A width of None pops nothing and
    // passes 0 to the library.
    Width first;
    Width second;
    bool pushes;
    // Decided by the call's result, which is tested against 0 even in rows that do not push it.
    GroupAfter after;
};

// Holds the methods that fit one pattern: pop, one groupCall, list upkeep, push. Methods that
// return a handle or two results, or that need a second object, are cases in dispatch. Method 4,
// for example, pops the handle and two 16-bit numbers, pushes the status, and lists the group's
// items if that status is 0.
constexpr GroupRow kGroupRows[] = {
    {1, "FUNCID_TVLGRP_ADDALLITEMS", GroupCall::AddAllItems, Width::None, Width::None, true,
     GroupAfter::ListItemsOnSuccess},
    {3, "FUNCID_TVLGRP_ADDITEMSOFFEATURE", GroupCall::AddItemsOfFeature, Width::Short, Width::None,
     true, GroupAfter::ListItemsOnSuccess},
    {4, "FUNCID_TVLGRP_ADDITEMSOFFEATUREWITHUSAGE", GroupCall::AddItemsOfFeatureWithUsage,
     Width::Short, Width::Short, true, GroupAfter::ListItemsOnSuccess},
    {5, "FUNCID_TVLGRP_ADDITEMSWITHUSAGE", GroupCall::AddItemsWithUsage, Width::Short, Width::None,
     true, GroupAfter::ListItemsOnSuccess},
    {8, "FUNCID_TVLGRP_CLEARITEMS", GroupCall::ClearItems, Width::None, Width::None, false,
     GroupAfter::RebuildAlways},
    {11, "FUNCID_TVLGRP_GETARRAYTOKEN", GroupCall::GetArrayToken, Width::None, Width::None, true,
     GroupAfter::Nothing},
    {16, "FUNCID_TVLGRP_READ", GroupCall::Read, Width::Long, Width::Short, true,
     GroupAfter::Nothing},
    {17, "FUNCID_TVLGRP_REMOVEITEM", GroupCall::RemoveItem, Width::Long, Width::None, true,
     GroupAfter::RebuildOnSuccess},
    {18, "FUNCID_TVLGRP_SETREADPRIORITIES", GroupCall::SetReadPriorities, Width::Short, Width::None,
     false, GroupAfter::Nothing},
};

}  // namespace

// Tries the table first and falls through to the switch when no row has the number. A method
// present in both would be served by the table alone.
void CTvlGroupController::dispatch(uint16_t method) {
    TvlLibrary& library = tvl();
    CTvlInterface& host = face();
    for (const GroupRow& f : kGroupRows) {
        if (f.method != method) continue;
        const uint32_t handle = popLong();
        // These two pops must stay separate statements in this order; as arguments of one call
        // their order would be unspecified in C++.
        const uint32_t first = popInteger(f.first);
        const uint32_t second = popInteger(f.second);
        tvlGroup* target = group(handle);
        runLine(f.funcId);
        const int32_t result =
            call(kGroup, handle, kGroupCallNames[static_cast<size_t>(f.member)],
                 [&] { return library.groupCall(target, f.member, first, second); });
        // Items are listed before the status is pushed, so they are known to the item controller
        // by the time the host sees success.
        if (f.after == GroupAfter::ListItemsOnSuccess && result == 0) host.registerItemsOf(target);
        // Must follow the library call, since the lists are rebuilt from what the groups still
        // hold. ClearItems rebuilds whatever the result; RemoveItem does so only on 0, so a failed
        // removal leaves the existing handles as they are.
        if (f.after == GroupAfter::RebuildAlways ||
            (f.after == GroupAfter::RebuildOnSuccess && result == 0))
            host.rebuildGroups(true);
        if (f.pushes) pushLong(static_cast<uint32_t>(result));
        return;
    }

    // Writes call lines that show arguments or results, which callLine and returnLine have no room
    // for. The text is passed through "%s", so a percent sign in it is not taken as a format.
    auto line = [&](const std::string& text) { host.traceLine(kLevelCall, "%s\n", text.c_str()); };
    switch (method) {
        case 2: {
            const uint32_t handle = popLong();
            const uint32_t token = popLong();
            tvlGroup* target = group(handle);
            runLine("FUNCID_TVLGRP_ADDITEM");
            // With handle 3 and token 70 this reads "==> tvlGroup(3)::addItem(70,pItem)".
            line("==> tvlGroup(" + std::to_string(handle) + ")::addItem(" + std::to_string(token) +
                 ",pItem)");
            tvlItem* item = nullptr;
            const int32_t status = library.addItem(target, token, &item);
            // The item pointer is used only when the status is 0; otherwise the handle is 0.
            // Registration comes before the return line because that line prints the handle:
            // status 0 and handle 12 give "<== tvlGroup::addItem(Token_t,12) = 0".
            const uint32_t itemHandle = status == 0 ? host.registerItem(item) : 0;
            line("<== tvlGroup::addItem(Token_t," + std::to_string(itemHandle) +
                 ") = " + std::to_string(status));
            // Status first, then handle; both are pushed even on failure, so the number of results
            // does not vary.
            pushLong(static_cast<uint32_t>(status));
            pushLong(itemHandle);
            return;
        }
        case 7: {
            const uint32_t handle = popLong();
            tvlGroup* target = group(handle);
            runLine("FUNCID_TVLGRP_CHECKREADDEPS");
            // Passed by reference for the library to fill in; pushCheck ignores it unless the
            // status is 0.
            uint16_t count = 0;
            const int32_t status = call(kGroup, handle, "checkReadDeps",
                                        [&] { return library.checkReadDeps(target, count); });
            pushCheck(status, count);
            return;
        }
        case 10: {
            const uint32_t handle = popLong();
            const uint32_t token = popLong();
            tvlGroup* target = group(handle);
            runLine("FUNCID_TVLGRP_FINDITEM");
            line("==> tvlGroup(" + std::to_string(handle) + ")::findItem(" + std::to_string(token) +
                 ")");
            // Search and registration both happen between the two trace lines, since the second
            // one shows the handle. No status is pushed: the handle is the only result.
            const uint32_t itemHandle = host.registerItem(library.findItem(target, token));
            line("<== tvlGroup::findItem(Token_t) = " + std::to_string(itemHandle));
            pushLong(itemHandle);
            return;
        }
        case 12: {
            const uint32_t handle = popLong();
            const uint32_t token = popLong();
            const uint32_t valueHandle = popLong();
            tvlGroup* target = group(handle);
            // Both handles are resolved before the reset, so a throw from either lookup leaves the
            // value's content untouched.
            tvlValue* value = host.valueController().value(valueHandle);
            runLine("FUNCID_TVLGRP_GETITEMVALUE");
            // Reset first, so the value takes the item's type.
            call("tvlValue", valueHandle, "reset", [&] { library.reset(value); });
            const int32_t status = call(kGroup, handle, "getItemValue",
                                        [&] { return library.getItemValue(target, token, value); });
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        case 13: {
            const uint32_t handle = popLong();
            tvlGroup* target = group(handle);
            runLine("FUNCID_TVLGRP_GETMODULE");
            // A null module gives handle 0. Otherwise the handle is asked for by the address
            // moduleGroup returns, not by the module pointer itself.
            tvlModule* module =
                call(kGroup, handle, "getModule", [&] { return library.getModule(target); });
            // Not listed: the handle serves class 8 only when the system listed the module.
            pushLong(module != nullptr ? host.handles().idOf(library.moduleGroup(module)) : 0);
            return;
        }
        case 14: {
            const uint32_t handle = popLong();
            // The position is read as 16 bits, unlike the 32-bit tokens that addItem and findItem
            // use to name an item.
            const uint16_t index = popShort();
            tvlGroup* target = group(handle);
            runLine("FUNCID_TVLGRP_ITEM");
            tvlItem* item =
                call(kGroup, handle, "item", [&] { return library.item(target, index); });
            pushLong(host.registerItem(item));
            return;
        }
        case 15: {
            const uint32_t handle = popLong();
            tvlGroup* target = group(handle);
            runLine("FUNCID_TVLGRP_NUMITEMS");
            pushLong(call(kGroup, handle, "numItems", [&] { return library.numItems(target); }));
            return;
        }
        // Numbers in neither the table nor the switch, such as 0, 6, 9 or 19, end here with the
        // argument stack untouched, because each branch pops its own handle.
        default:
            invalidFunction();
    }
}

}  // namespace gorvin
