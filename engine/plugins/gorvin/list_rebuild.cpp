// The registrations of library objects in the handle lists, and the list rebuilds below the
// system's: after the library deleted objects, the lists are refilled from its object tree so
// that no deleted object keeps a handle.
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {

// A null group gives 0 and leaves list and table untouched. A group that is already listed keeps
// its place and its handle.
uint32_t CTvlInterface::registerGroup(tvlGroup* group) {
    return group != nullptr ? group_->add(group, group) : 0;
}

// Lists one object twice under one id. Both add calls use the group view as key, so if the view
// has id 7, 7 finds the tvlArray in the array list and the tvlGroup in the group list. Each list
// has to store its own pointer type, because its controller casts the void* back to that type.
uint32_t CTvlInterface::registerArray(tvlArray* array) {
    if (array == nullptr) return 0;
    tvlGroup* view = tvl_.arrayGroup(array);
    const uint32_t handle = array_->add(view, array);
    // Needed for more than lookups: rebuildGroups walks the group list, and finds an array's items
    // only through this entry.
    group_->add(view, view);
    return handle;
}

uint32_t CTvlInterface::registerItem(tvlItem* item) {
    return item != nullptr ? item_->add(item, item) : 0;
}

// Adds the group's items to the item list in the library's order. The group itself is not listed
// here; idOf only supplies its number for the trace.
void CTvlInterface::registerItemsOf(tvlGroup* group) {
    traceLine(kLevelCall, "==> \xA7:tvlGroup(%lu)::numItems()\n",
              static_cast<unsigned long>(handles_.idOf(group)));
    const uint16_t count = tvl_.numItems(group);
    traceLine(kLevelCall, "<== \xA7:tvlGroup::numItems() = %d\n", int{count});
    for (uint16_t i = 0; i < count; ++i) {
        traceLine(kLevelCall, "==> \xA7:tvlGroup(%lu)::item(%d)\n",
                  static_cast<unsigned long>(handles_.idOf(group)), int{i});
        const uint32_t handle = registerItem(tvl_.item(group, i));
        traceLine(kLevelCall, "<== \xA7:tvlGroup::item(i) = %lu\n",
                  static_cast<unsigned long>(handle));
    }
}

// Both callers do the same work and differ only in the wording of the count lines. The module is
// named by the id of its group view, the key under which it is known as a group.
void CTvlInterface::registerArraysOf(tvlModule* module, bool rebuild) {
    const auto self = static_cast<unsigned long>(handles_.idOf(tvl_.moduleGroup(module)));
    // The rebuild's count lines carry the member's parentheses, the registration's do not.
    if (rebuild)
        traceLine(kLevelCall, "==> \xA7:tvlModule(%lu)::numArrays()\n", self);
    else
        traceLine(kLevelCall, "==> \xA7:tvlModule(%lu)::numArrays\n", self);
    const uint16_t count = tvl_.numArrays(module);
    if (rebuild)
        traceLine(kLevelCall, "<== \xA7:tvlModule::numArrays() = %u\n", unsigned{count});
    else
        traceLine(kLevelCall, "<== \xA7:tvlModule::numArrays = %d\n", int{count});
    for (uint16_t i = 0; i < count; ++i) {
        traceLine(kLevelCall, "==> \xA7:tvlModule(%lu)::array(%d)\n", self, int{i});
        const uint32_t handle = registerArray(tvl_.array(module, i));
        traceLine(kLevelCall, "<== \xA7:tvlModule::array(i) = %lu\n",
                  static_cast<unsigned long>(handle));
    }
}

// Refills the lists from the top down: groups and arrays from the module list, items from the
// groups, dependencies from the items. The module list is the source and is not cleared, so a
// deleted module must have left it before this runs.
void CTvlInterface::rebuildModules(bool clear) {
    // Must be opened before the lists are cleared, or the ids would be forgotten at once and
    // surviving objects would get new handles. The scopes in rebuildGroups and rebuildItems raise
    // the count to 2 and 3; only when this one brings it back to 0 are unlisted ids dropped.
    HandleTable::RebuildScope scope(handles_);
    if (clear) {
        array_->clear();
        group_->clear();
        item_->clear();
        dependency_->clear();
    }
    for (void* object : module_->objects()) {
        auto* module = static_cast<tvlModule*>(object);
        // Each module is listed as a group ahead of its own groups and arrays, which sets the
        // order of the group list.
        const uint32_t self = registerGroup(tvl_.moduleGroup(module));
        traceLine(kLevelCall, "==> \xA7:tvlModule(%lu)::numGroups()\n",
                  static_cast<unsigned long>(self));
        const uint16_t groups = tvl_.numGroups(module);
        traceLine(kLevelCall, "<== \xA7:tvlModule::numGroups() = %u\n", unsigned{groups});
        for (uint16_t i = 0; i < groups; ++i) {
            traceLine(kLevelCall, "==> \xA7:tvlModule(%lu)::group(%d)\n",
                      static_cast<unsigned long>(self), int{i});
            const uint32_t handle = registerGroup(tvl_.group(module, i));
            traceLine(kLevelCall, "<== \xA7:tvlModule::group(i) = %lu\n",
                      static_cast<unsigned long>(handle));
        }
        registerArraysOf(module, true);
    }
    // Passes false because the item and dependency lists were already emptied above if clear was
    // set. If it was not, their entries are meant to stay, and true would drop them.
    rebuildGroups(false);
}

void CTvlInterface::rebuildGroups(bool clear) {
    HandleTable::RebuildScope scope(handles_);
    if (clear) {
        item_->clear();
        dependency_->clear();
    }
    // The group list also holds the views of modules and arrays, so their items are registered by
    // the same loop. The loop runs over the copy that objects() returns.
    for (void* object : group_->objects()) registerItemsOf(static_cast<tvlGroup*>(object));
    rebuildItems(false);
}

void CTvlInterface::rebuildItems(bool clear) {
    HandleTable::RebuildScope scope(handles_);
    // Only the dependency list is refilled at this level, so only it is emptied; the items are the
    // source.
    if (clear) dependency_->clear();
    for (void* object : item_->objects()) {
        auto* item = static_cast<tvlItem*>(object);
        const auto handle = static_cast<unsigned long>(handles_.idOf(item));
        traceLine(kLevelCall, "==> \xA7:tvlItem(%lu)::numDependencies()\n", handle);
        const uint16_t count = tvl_.numDependencies(item);
        traceLine(kLevelCall, "<== \xA7:tvlItem::numDependencies() = %d\n", int{count});
        for (uint16_t i = 0; i < count; ++i) {
            traceLine(kLevelCall, "==> \xA7:tvlItem(%lu)::dependency(%d)\n", handle, int{i});
            tvlDependency* dependency = tvl_.dependency(item, i);
            // A dependency that several items share is listed once, and each of them is traced
            // with the same id.
            const uint32_t id =
                dependency != nullptr ? dependency_->add(dependency, dependency) : 0;
            traceLine(kLevelCall, "<== \xA7:tvlItem::dependency(i) = %lu\n",
                      static_cast<unsigned long>(id));
        }
    }
}

}  // namespace gorvin
