// Ending items that only a cycle of dependencies still holds.
//
// A dependency keeps one counted reference on its reference item, so items whose
// dependencies lead back to themselves hold each other: once everything else let go of
// them, their counts never reach 0. A group that releases an item and leaves it referenced
// asks here whether the release made such a cycle unreachable, and ends it as a last release
// would.
#pragma once

class tvlGroup;
class tvlLocalItem;

// Among the items of `group` that `released` reaches through dependencies: those held only
// by dependencies of such items, and not reached from an item held otherwise, are shut down
// and deleted. Nothing else changes. The caller holds the module's and the group's locks and
// does not call this again while it runs (the cycle's own releases come back to the group).
void tvlEndUnreachableDependencyCycle(tvlLocalItem* released, tvlGroup* group);
