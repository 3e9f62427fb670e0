// CSymbolicTreeNode: the coclass TreeNode, one position in a symbolic tree.
//
// Five counted references, all null when the node is made: Parent, FirstChild, Previous,
// Next (the links) and Data (the item). The links are counted in both directions, so a group
// of linked nodes stays alive until its links are cleared (the tree's teardown, or DetachNode
// on each node); releasing a node only drops its own five references. A node reaches its
// neighbours only through IQzTreeNode, so foreign implementations can be linked with it; the
// settings on this node are direct, those on a neighbour go through its put methods.
//
// InsertNode(Previous) on a node with neither a Previous nor a Parent (a root, a detached
// node) links the new node before it and touches no parent.
//
// Construction fails when the module-wide logger (made by the first node) cannot be created.
// Nothing is rolled back: a neighbour's failure part-way through InsertNode or DetachNode
// leaves the links already set. No lock guards the links: a group of linked nodes is used by
// one thread at a time. The item alone has a lock of its own, since the calibration entities
// of several threads read a node's item while one of them puts another: it is innermost
// (nothing but the item's reference count is touched while it is held), and an item replaced
// is let go after it.
#pragma once

#include <cstdint>
#include <mutex>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/error_report.h"
#include "symtree/symbolic_tree.h"

namespace arbolt {

class CSymbolicTreeNode
    : public com::Object<CSymbolicTreeNode, IQzTreeNode, com::SupportErrorInfo<IQzTreeNode>> {
  public:
    static constexpr com::ClassInfo classInfo{symtree::CLSID_TreeNode,
                                              "Halvard.TreeNode.1",
                                              "Halvard.TreeNode",
                                              "TreeNode Class",
                                              "Both",
                                              symtree::LIBID_QzLSymbolicTree};

    HRESULT InsertNode(IQzTreeNode* pNode, tagQzInsertLocation eLocation) override;
    HRESULT DetachNode() override;
    HRESULT get_Next(IQzTreeNode** pVal) override;
    HRESULT put_Next(IQzTreeNode* newVal) override;
    HRESULT get_Previous(IQzTreeNode** pVal) override;
    HRESULT put_Previous(IQzTreeNode* newVal) override;
    HRESULT get_FirstChild(IQzTreeNode** pVal) override;
    HRESULT put_FirstChild(IQzTreeNode* newVal) override;
    HRESULT get_Parent(IQzTreeNode** pVal) override;
    HRESULT put_Parent(IQzTreeNode* newVal) override;
    HRESULT get_SiblingCount(int32_t* pVal) override;
    HRESULT get_ChildCount(int32_t* pVal) override;
    HRESULT get_Data(IDispatch** pData) override;
    HRESULT put_Data(IDispatch* newVal) override;

    // Outside the interface, for code that holds the class: the node's own IQzTreeNode, and
    // the first (Head) and last (Tail) node of its sibling list (itself at that end).
    IQzTreeNode* nodeInterface() { return this; }
    HRESULT get_Head(IQzTreeNode** pVal);
    HRESULT get_Tail(IQzTreeNode** pVal);

  protected:
    ~CSymbolicTreeNode() = default;
    HRESULT finalConstruct();

  private:
    HRESULT insertNext(IQzTreeNode* node);
    HRESULT insertPrevious(IQzTreeNode* node);
    HRESULT insertChild(IQzTreeNode* node);
    // The last node reached from this one along Previous (towards Head) or Next links.
    HRESULT walkToEnd(IQzTreeNode** pVal, bool towardsHead);
    // The body of a get (a new reference, or null, after the out-pointer check) and of a put
    // (the reference stored as it is), reported under the method's own name.
    template <class I>
    HRESULT readLink(const kernel::CatchSite& site, const com::Ptr<I>& link, I** pVal);
    template <class I>
    HRESULT storeLink(const kernel::CatchSite& site, com::Ptr<I>& link, I* newVal);

    com::Ptr<IQzTreeNode> parent_;
    com::Ptr<IQzTreeNode> firstChild_;
    com::Ptr<IQzTreeNode> previous_;
    com::Ptr<IQzTreeNode> next_;
    std::mutex dataLock_;
    com::Ptr<IDispatch> data_;  // under dataLock_
};

}  // namespace arbolt
