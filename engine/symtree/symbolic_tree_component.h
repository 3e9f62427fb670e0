// CSymbolicTreeComponent: the coclass SymbolicTree, owner of one tree of nodes.
//
// The tree holds its root (a TreeNode made in-process, carrying no item, never compared) and
// its own Logger, both made at construction; a tree cannot be made without either. Because
// the links between nodes are counted both ways, the last release of the tree takes the tree
// apart (post-order: every node is detached after its children), so that nodes a client still
// holds stay alive unlinked and all others are freed. Items stay on their nodes until each
// node goes. A failing teardown ends at once and is logged, never reported.
//
// The lookups are in symbolic_tree_lookup.cpp, the rest in symbolic_tree_component.cpp;
// every method reports its failures with one hop "CSymbolicTreeComponent::<Method>" and the
// SymbolicTree CLSID as source. No lock: one tree is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "module_logger.h"
#include "symtree/symbolic_tree.h"

namespace arbolt {

// The error source of every failure of the tree.
inline constexpr const CLSID& kTreeClsid = symtree::CLSID_SymbolicTree;

class CSymbolicTreeComponent : public com::Object<CSymbolicTreeComponent, IQzSymbolicTree,
                                                  com::SupportErrorInfo<IQzSymbolicTree>> {
  public:
    static constexpr com::ClassInfo classInfo{symtree::CLSID_SymbolicTree,
                                              "Halvard.SymbolicTree.1",
                                              "Halvard.SymbolicTree",
                                              "SymbolicTree Class",
                                              "Both",
                                              symtree::LIBID_QzLSymbolicTree};

    HRESULT GetDataByName(BSTR bstrName, IQzTreeNode** pData) override;
    HRESULT GetDataByPathName(IQzTreeNode* pNode, BSTR bstrPathName, IQzTreeNode** pData) override;
    HRESULT CreateNode(IQzSymbolicData* pData, IQzTreeNode** pNode) override;
    HRESULT AddToTree(IQzTreeNode* pNode) override;
    HRESULT GetDataByID(IQzTreeNode* pNode, int32_t ID, IQzTreeNode** pData) override;

  protected:
    ~CSymbolicTreeComponent() = default;
    HRESULT finalConstruct();
    void finalRelease();

  private:
    IQzSymbolicTree* treeInterface() { return this; }
    // The first node below `start` (itself excluded) in pre-order whose item has the name,
    // ASCII case folded; null when none.
    com::Ptr<IQzTreeNode> findByName(IQzTreeNode* start, std::u16string_view name);
    // The first node of the subtree of `start` (itself included) in pre-order whose item has
    // the identifier; null when none.
    com::Ptr<IQzTreeNode> findInSubtree(IQzTreeNode* start, int32_t id);
    // The identifier's region without a start node: see symtree/symbolic_tree.h.
    com::Ptr<IQzTreeNode> findInRegion(int32_t id);
    // Detaches every node below and including `node`, children before their parent.
    static void tearDown(IQzTreeNode* node);
    // One message through the tree's logger, when it has one; never fails.
    void logTeardownFailure(int32_t line) noexcept;

    com::Ptr<IQzTreeNode> root_;
    com::Ptr<IQzLog> logger_;
};

}  // namespace arbolt
