// tvlCacheSymbolicTree: the symbolic trees of the production configurations, one per archive
// for the rest of the process. A secured module's calibration data server resolves its
// parameters against the tree of the module's product id: the tree of the product's own
// archive when it has one, else the one tree of the default archive (key "defaultPCFG"), which
// every product without an archive of its own shares.
//
// A tree is made by extracting the configuration file (ExtractProductionConfigFile), reading it
// with the configuration-file component ("Halvard.ConfigFile") and attaching it to a new
// symbolic tree ("Halvard.SymbolicTree"). A failed load caches nothing, so a later call tries
// again. The extracted temporary file is deleted on every path.
//
// One lock guards the map and every load: two threads setting up modules of one product load
// its tree once. Components are created on the calling thread under that lock; nothing of
// theirs calls back into the library. Failures to create the components are thrown as
// tvlSecuredModuleError with their texts; failing component calls as com::ComError.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "com/ptr.h"

struct IQzSymbolicTree;

class tvlCacheSymbolicTree {
  public:
    // The process's cache, made on first use. At the library's unload every cached tree is
    // let go and the cache destroyed.
    static tvlCacheSymbolicTree& instance();

    // The tree of the name's production configuration in the data directory, with a reference
    // for the caller; null when the configuration cannot be extracted.
    com::Ptr<IQzSymbolicTree> getSymbolicTree(const std::string& dataDirectory,
                                              const std::string& name);
    // Lets go of every cached tree (the library's unload; tests between data directories).
    void releaseAll();
    // How many trees are cached.
    size_t size();

  private:
    tvlCacheSymbolicTree() = default;
    ~tvlCacheSymbolicTree() = default;
    bool loadPCFGIntoSymTreeLocked(const std::string& dataDirectory, const std::string& name,
                                   const std::string& key);

    std::mutex lock_;
    std::map<std::string, com::Ptr<IQzSymbolicTree>> trees_;
};
