/*
 * Finds a child of a tree node by name. FindChild first lets SimpleSearch compare the first few
 * children; if that settles nothing, buildCache reads all of them into a sorted set kept under the
 * caller's key. While that set is held, lookups with the key no longer walk the tree and rest on
 * the names as they were when it was built.
 */
#include "name_search.h"

#include "com/bstr.h"
#include "com/com_error.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {
constexpr int kSimpleSearchLimit = 5;
}

CSymDataItem::CSymDataItem(IQzTreeNode* node) {
    kernel::guardRoutine("CSymDataItem::CSymDataItem", [&] {
        if (!node) com::check(E_POINTER);
        node_ = com::Ptr<IQzTreeNode>(node);
        name_ = CNameSearchMgr::getName(node);
    });
}

// The probe has a name but no node and serves only as a search key for the set.
CSymDataItem CSymDataItem::named(std::u16string name) {
    CSymDataItem probe;
    probe.name_ = std::move(name);
    return probe;
}

std::u16string CNameSearchMgr::getName(IQzTreeNode* node) {
    com::Ptr<IDispatch> data;
    com::check(node->get_Data(data.put()));
    auto item = data.as<IQzSymbolicData>();
    // A node whose data is not symbolic data goes by the empty name.
    if (!item) return {};
    com::Bstr name;
    com::check(item->get_Name(name.out()));
    return name.str();
}

com::Ptr<IQzTreeNode> CNameSearchMgr::FindChild(const std::u16string& key, IQzTreeNode* parent,
                                                const std::u16string& name) {
    auto cached = cache_.find(key);
    if (cached == cache_.end()) {
        bool conclusive = false;
        com::Ptr<IQzTreeNode> found = SimpleSearch(parent, name, conclusive);
        // A conclusive null means the name is absent, so a short list of children is searched
        // afresh each time and gets no cache.
        if (found || conclusive) return found;
        buildCache(key, parent);
        cached = cache_.find(key);
    }
    auto item = cached->second.find(CSymDataItem::named(name));
    return item == cached->second.end() ? nullptr : com::Ptr<IQzTreeNode>(item->node());
}

com::Ptr<IQzTreeNode> CNameSearchMgr::SimpleSearch(IQzTreeNode* parent, const std::u16string& name,
                                                   bool& conclusive) {
    return kernel::guardRoutine("SimpleSearch", [&]() -> com::Ptr<IQzTreeNode> {
        conclusive = false;
        com::Ptr<IQzTreeNode> child;
        com::check(parent->get_FirstChild(child.put()));
        // The end of the list must be seen within the limit: four children without a match are
        // conclusive in the fifth round, while five use up the rounds and leave the answer open.
        for (int compared = 0; compared < kSimpleSearchLimit; ++compared) {
            if (!child) {
                conclusive = true;
                return nullptr;
            }
            if (getName(child.get()) == name) {
                conclusive = true;
                return child;
            }
            com::Ptr<IQzTreeNode> next;
            com::check(child->get_Next(next.put()));
            child = std::move(next);
        }
        return nullptr;
    });
}

void CNameSearchMgr::buildCache(const std::u16string& key, IQzTreeNode* parent) {
    kernel::guardRoutine("CNameSearchMgr::buildCache", [&] {
        std::set<CSymDataItem> children;
        com::Ptr<IQzTreeNode> child;
        com::check(parent->get_FirstChild(child.put()));
        while (child) {
            children.insert(CSymDataItem(child.get()));  // an equal name keeps the first
            com::Ptr<IQzTreeNode> next;
            com::check(child->get_Next(next.put()));
            child = std::move(next);
        }
        // Stored only when complete, so a failure during the walk leaves no partial set behind.
        cache_[key] = std::move(children);
    });
}

}  // namespace caldata
