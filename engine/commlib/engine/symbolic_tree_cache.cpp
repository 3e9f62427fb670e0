// The symbolic-tree cache of the production configurations (see symbolic_tree_cache.h).
#include "commlib/symbolic_tree_cache.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "commlib/production_config_file.h"
#include "commlib/secured_module_error.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "symtree/symbolic_tree.h"

namespace {

// Hands out symbolic trees from one map and builds a tree at the first request for its key. The
// lock is held from the lookup through loadPCFGIntoSymTreeLocked, so two threads asking for the
// same key do not both build it. The load puts the tree into the map after its reads and the
// attach have succeeded, so a failed load leaves the map as it was. The release at unload is set
// up after that, through releaseTreesAtUnload.
constexpr char kDefaultTreeKey[] = "defaultPCFG";
constexpr uint32_t kTreeComponentContexts =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

std::string treeKeyOf(const std::string& dataDirectory, const std::string& name) {
    // Names without a configuration file of their own share one tree: two such names both give
    // "defaultPCFG", and the second request finds the first one's tree.
    return ExtractProductionConfigFile::hasOwnConfigFile(dataDirectory, name) ? name
                                                                              : kDefaultTreeKey;
}

// The extracted configuration file goes whatever happens to the load.
class ExtractedConfigFile {
  public:
    explicit ExtractedConfigFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~ExtractedConfigFile() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which may be running while a load error unwinds.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    ExtractedConfigFile(const ExtractedConfigFile&) = delete;
    ExtractedConfigFile& operator=(const ExtractedConfigFile&) = delete;

  private:
    std::filesystem::path path_;
};

}  // namespace

std::string tvlSecuredCreationText(const char* prefix, int32_t hr, const char* what) {
    char text[320];
    // The cast to unsigned prints a failure code as its eight hex digits: E_FAIL gives "Error
    // (0x80004005)". A longer text is cut to the 320 bytes, terminator included.
    std::snprintf(text, sizeof text, "%s: Error (0x%.8x) : %s", prefix, unsigned(hr), what);
    return text;
}

tvlCacheSymbolicTree& tvlCacheSymbolicTree::instance() {
    // Goes with the library: at its unload, or at the process's end.
    static tvlCacheSymbolicTree cache;
    return cache;
}

namespace {

// Lets go of the cached trees when the library is unloaded (or the process ends). Made once
// the first tree is cached, that is after the trees' component libraries were loaded, so that
// at the process's end it runs before their own teardown; at an unload those stay loaded.
struct ReleaseTreesAtUnload {
    ReleaseTreesAtUnload() = default;
    ~ReleaseTreesAtUnload() { tvlCacheSymbolicTree::instance().releaseAll(); }
    ReleaseTreesAtUnload(const ReleaseTreesAtUnload&) = delete;
    ReleaseTreesAtUnload& operator=(const ReleaseTreesAtUnload&) = delete;
};

void releaseTreesAtUnload() {
    // Made at the first call and not again. The cache singleton exists by then, since a member of
    // it makes the call, so this object is destroyed before the cache and can still use it.
    static const ReleaseTreesAtUnload release;
}

}  // namespace

com::Ptr<IQzSymbolicTree> tvlCacheSymbolicTree::getSymbolicTree(const std::string& dataDirectory,
                                                                const std::string& name) {
    std::lock_guard guard(lock_);
    const std::string key = treeKeyOf(dataDirectory, name);
    auto found = trees_.find(key);
    if (found == trees_.end()) {
        // False means that no file could be extracted, which the caller sees as a null tree; a
        // component that cannot be created throws instead.
        if (!loadPCFGIntoSymTreeLocked(dataDirectory, name, key)) return nullptr;
        found = trees_.find(key);
        if (found == trees_.end()) return nullptr;
    }
    return found->second;
}

void tvlCacheSymbolicTree::releaseAll() {
    // Declared outside the locked block, so the trees are released after the lock is given back
    // and their teardown does not run under it.
    std::map<std::string, com::Ptr<IQzSymbolicTree>> gone;
    {
        std::lock_guard guard(lock_);
        gone.swap(trees_);
    }
}

size_t tvlCacheSymbolicTree::size() {
    std::lock_guard guard(lock_);
    return trees_.size();
}

bool tvlCacheSymbolicTree::loadPCFGIntoSymTreeLocked(const std::string& dataDirectory,
                                                     const std::string& name,
                                                     const std::string& key) {
    com::Ptr<IQzSymbolicTree> tree;
    HRESULT hr = com::createInstance("Halvard.SymbolicTree", tree, nullptr, kTreeComponentContexts);
    if (FAILED(hr))
        throw tvlSecuredModuleError(
            tvlSecuredCreationText("tvlCacheSymbolicTree::getNewSymTreeInstance", hr,
                                   "Failed creating the symbolic tree component"));
    com::Ptr<IQzFile> file;
    hr = com::createInstance("Halvard.ConfigFile", file, nullptr, kTreeComponentContexts);
    if (FAILED(hr))
        throw tvlSecuredModuleError(
            tvlSecuredCreationText("tvlLocalModule::_setupAmbrel", hr,
                                   "Failed creating the configuration file component"));
    std::filesystem::path extracted;
    // Both components exist before the file is written, so a failed creation leaves no extracted
    // file behind.
    if (!ExtractProductionConfigFile(dataDirectory, name).extract(extracted)) return false;
    {
        ExtractedConfigFile temporary(extracted);
        com::check(file->ReadFile(com::Bstr::fromUtf8(extracted.string())));
    }
    com::Ptr<IQzSymbolicInit> init;
    hr = file.query(init);
    // A file component without IQzSymbolicInit is accepted, and its tree is cached without being
    // attached; other failures of the query end the load.
    if (FAILED(hr) && hr != E_NOINTERFACE) com::check(hr);
    if (init != nullptr) com::check(init->AttachToTree(tree, com::Bstr(""), com::Bstr("")));
    trees_[key] = tree;
    releaseTreesAtUnload();
    return true;
}
