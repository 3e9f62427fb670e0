// A caller of the communications library that a program loads and unloads, so that the library
// comes and goes with it (as with a host's plug-in that links the library). It reaches the
// cache of production-configuration trees.
#include <cstdint>
#include <string>

#include "commlib/symbolic_tree_cache.h"
#include "symtree/symbolic_tree.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// How many trees the library's cache holds.
PROBE_EXPORT int32_t probeCachedTrees() {
    return int32_t(tvlCacheSymbolicTree::instance().size());
}

// 1 when the name's production configuration in the data directory gives a tree, 0 when it
// does not, -1 when the load throws.
PROBE_EXPORT int32_t probeProductionTree(const char* dataDirectory, const char* name) {
    try {
        return tvlCacheSymbolicTree::instance().getSymbolicTree(dataDirectory, name) ? 1 : 0;
    } catch (...) {
        return -1;
    }
}
