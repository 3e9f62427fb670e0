// CNameSearchMgr: the data server's shortcut for dotted-name lookups. For each parent (keyed by
// its dotted path) it compares at most the first five children by name; a parent with more
// children is put once, on its first miss, into a set ordered by name, and later lookups under
// it are set searches. The sets are never refreshed: children added to the tree after their
// parent's set was built are not found through it (the server starts a new manager with every
// tree it is given). Names compare by code unit, case-sensitive. Used under the server's lock.
#pragma once

#include <map>
#include <set>
#include <string>

#include "com/ptr.h"
#include "symtree/symbolic_tree.h"

namespace caldata {

// One child of a cached parent: its node and the Name of its item.
class CSymDataItem {
  public:
    // Raises E_POINTER for a null node.
    explicit CSymDataItem(IQzTreeNode* node);
    // A probe for a search by name.
    static CSymDataItem named(std::u16string name);

    IQzTreeNode* node() const { return node_.get(); }
    const std::u16string& name() const { return name_; }
    bool operator<(const CSymDataItem& other) const { return name_ < other.name_; }

  private:
    CSymDataItem() = default;
    com::Ptr<IQzTreeNode> node_;
    std::u16string name_;
};

class CNameSearchMgr {
  public:
    virtual ~CNameSearchMgr() = default;

    // The child of `parent` named `name`, or null; `key` is the parent's dotted path.
    com::Ptr<IQzTreeNode> FindChild(const std::u16string& key, IQzTreeNode* parent,
                                    const std::u16string& name);
    // The Name of the node's item; empty without one.
    static std::u16string getName(IQzTreeNode* node);
    // How many child lists were read whole into a set (for the tests of the cache).
    std::size_t cachedParents() const { return cache_.size(); }

  private:
    // Compares the first five children; `conclusive` tells whether the answer is final.
    com::Ptr<IQzTreeNode> SimpleSearch(IQzTreeNode* parent, const std::u16string& name,
                                       bool& conclusive);
    void buildCache(const std::u16string& key, IQzTreeNode* parent);

    std::map<std::u16string, std::set<CSymDataItem>> cache_;
};

}  // namespace caldata
