// The list rebuilds below the system's: after the library deleted objects, the lists are
// refilled from its object tree so that no deleted object keeps a handle.
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {

void CTvlInterface::rebuildModules(bool clear) {
    HandleTable::RebuildScope scope(handles_);
    if (clear) {
        array_->clear();
        group_->clear();
        item_->clear();
        dependency_->clear();
    }
    for (void* object : module_->objects()) {
        auto* module = static_cast<tvlModule*>(object);
        tvlGroup* self = tvl_.moduleGroup(module);
        group_->add(self, self);
        for (uint16_t i = 0, n = tvl_.numGroups(module); i < n; ++i)
            if (tvlGroup* group = tvl_.group(module, i)) group_->add(group, group);
        for (uint16_t i = 0, n = tvl_.numArrays(module); i < n; ++i) {
            tvlArray* array = tvl_.array(module, i);
            if (array == nullptr) continue;
            tvlGroup* view = tvl_.arrayGroup(array);
            array_->add(view, array);
            group_->add(view, view);
        }
    }
    rebuildGroups(false);
}

void CTvlInterface::rebuildGroups(bool clear) {
    HandleTable::RebuildScope scope(handles_);
    if (clear) {
        item_->clear();
        dependency_->clear();
    }
    for (void* object : group_->objects()) {
        auto* group = static_cast<tvlGroup*>(object);
        for (uint16_t i = 0, n = tvl_.numItems(group); i < n; ++i)
            if (tvlItem* item = tvl_.item(group, i)) item_->add(item, item);
    }
    rebuildItems(false);
}

void CTvlInterface::rebuildItems(bool clear) {
    HandleTable::RebuildScope scope(handles_);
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
            const uint32_t id = dependency != nullptr ? dependency_->add(dependency, dependency) : 0;
            traceLine(kLevelCall, "<== \xA7:tvlItem::dependency(i) = %lu\n",
                      static_cast<unsigned long>(id));
        }
    }
}

}  // namespace gorvin
