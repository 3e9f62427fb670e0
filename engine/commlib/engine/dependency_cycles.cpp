// Ending items that only a cycle of dependencies still holds (see dependency_cycles.h).
//
// A trial count over the items `released` reaches: each item's references minus those held
// by the dependencies of items in that set are the references from outside. Items with such
// a reference, and everything they reach, live; the rest holds only itself. Every reference
// is counted, so a holder this walk does not know of (a caller, an operator, a dependency
// still being made) only ever keeps items alive.
#include "dependency_cycles.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "commlib/item_imp.h"

namespace {

// The items of `group` that `item`'s dependencies hold, one per holding dependency.
std::vector<tvlLocalItem*> cycleEdgesOf(tvlLocalItem* item, tvlGroup* group) {
    std::vector<tvlLocalItem*> out;
    for (tvlLocalItem* reference : item->referencedItems())
        if (reference->getGroup() == group) out.push_back(reference);
    return out;
}

}  // namespace

void tvlEndUnreachableDependencyCycle(tvlLocalItem* released, tvlGroup* group) {
    // An item without dependencies cannot be part of a cycle.
    if (released->count() == 0 || released->referencedItems().empty()) return;

    std::vector<tvlLocalItem*> reached{released};
    std::unordered_map<tvlLocalItem*, size_t> indexOf{{released, 0}};
    std::vector<uint32_t> heldInside{0};
    for (size_t i = 0; i < reached.size(); ++i) {
        for (tvlLocalItem* reference : cycleEdgesOf(reached[i], group)) {
            auto [at, added] = indexOf.emplace(reference, reached.size());
            if (added) {
                reached.push_back(reference);
                heldInside.push_back(0);
            }
            ++heldInside[at->second];
        }
    }

    std::vector<bool> live(reached.size(), false);
    std::vector<size_t> toVisit;
    for (size_t i = 0; i < reached.size(); ++i) {
        if (reached[i]->count() > heldInside[i]) {
            live[i] = true;
            toVisit.push_back(i);
        }
    }
    while (!toVisit.empty()) {
        const size_t i = toVisit.back();
        toVisit.pop_back();
        for (tvlLocalItem* reference : cycleEdgesOf(reached[i], group)) {
            const size_t j = indexOf.at(reference);
            if (!live[j]) {
                live[j] = true;
                toVisit.push_back(j);
            }
        }
    }
    // Reached from outside, the released item keeps everything it reaches.
    if (live[0]) return;

    std::vector<tvlLocalItem*> unreachable;
    for (size_t i = 0; i < reached.size(); ++i)
        if (!live[i]) unreachable.push_back(reached[i]);
    // Held here while their dependencies let go of each other, then released for the last
    // time: each is shut down and deleted as by any last release.
    for (tvlLocalItem* item : unreachable) item->addRef();
    for (tvlLocalItem* item : unreachable) item->deleteDependencies();
    for (tvlLocalItem* item : unreachable) item->release(0);
}
