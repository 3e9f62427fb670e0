// The symbolic tree (Arbolt): a tree of nodes carrying symbolic data items, found again by
// name, by dotted path and by identifier.
//
// IQzTreeNode is one position in a tree: counted links to its parent, first child and both
// siblings (in both directions, so linked nodes keep one another alive until the links are
// cleared), and the data item it carries. Gets return a new reference (null for an empty
// link); puts store a reference without any check and without touching the neighbour; only
// InsertNode and DetachNode keep both sides of a link in step. Other components may implement
// IQzTreeNode on objects of their own: a node talks to its neighbours only through it.
//
// IQzSymbolicTree owns a root node (which carries no item and is never compared) and makes,
// attaches and finds nodes. Lookups walk the nodes through their interfaces, one link at a
// time; there is no index:
//   GetDataByName      first node in pre-order whose item's Name equals the text, ASCII case
//                      folded; the root for a null or empty text;
//   GetDataByPathName  "A.B.C" from a start node (the root when null), each segment matched
//                      case-sensitively against one level of children, first match decides;
//   GetDataByID        0..0x4FFFFFFF; below a start node (itself included) in pre-order, or
//                      without one in the region the identifier's class names: class 0x2000
//                      anywhere below "ConfigFile", class 0x3000 among the children of
//                      "ConfigGroups", every other class among the children of "ConfigFile".
// Node out-parameters are set to null first and receive a reference the caller owns.
// Failures come back as HRESULTs with the thread's error information holding the error chain
// (kernel/error_report.h). One tree and its nodes are used by one thread at a time.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "symtree/symbolic_data.h"

// Where InsertNode puts the new node, seen from the node it is called on.
enum class tagQzInsertLocation : int32_t { Next = 1, Previous = 2, Child = 3 };

// Dual; DISPIDs 200.. as in the table below.
struct IQzTreeNode : IDispatch {
    // Links pNode right after (Next), right before (Previous) or as the first child (Child)
    // of this node. pNode keeps its own children and item; it must not be linked elsewhere.
    virtual HRESULT InsertNode(IQzTreeNode* pNode, tagQzInsertLocation eLocation) = 0;
    // Unlinks this node from its parent and siblings; it keeps its children and its item.
    virtual HRESULT DetachNode() = 0;
    virtual HRESULT get_Next(IQzTreeNode** pVal) = 0;
    virtual HRESULT put_Next(IQzTreeNode* newVal) = 0;
    virtual HRESULT get_Previous(IQzTreeNode** pVal) = 0;
    virtual HRESULT put_Previous(IQzTreeNode* newVal) = 0;
    virtual HRESULT get_FirstChild(IQzTreeNode** pVal) = 0;
    virtual HRESULT put_FirstChild(IQzTreeNode* newVal) = 0;
    virtual HRESULT get_Parent(IQzTreeNode** pVal) = 0;
    virtual HRESULT put_Parent(IQzTreeNode* newVal) = 0;
    // This node and the siblings after it.
    virtual HRESULT get_SiblingCount(int32_t* pVal) = 0;
    virtual HRESULT get_ChildCount(int32_t* pVal) = 0;
    virtual HRESULT get_Data(IDispatch** pData) = 0;
    virtual HRESULT put_Data(IDispatch* newVal) = 0;

  protected:
    ~IQzTreeNode() = default;
};
KAVO_DECLARE_IID(IQzTreeNode, "C10D87F8-5ABB-4691-ACC5-AFF4130092B5");

KAVO_DISPATCH_TABLE(IQzTreeNode, com::method<&IQzTreeNode::InsertNode>("InsertNode", 200),
                    com::method<&IQzTreeNode::DetachNode>("DetachNode", 201),
                    com::get<&IQzTreeNode::get_Next>("Next", 205),
                    com::put<&IQzTreeNode::put_Next>("Next", 205),
                    com::get<&IQzTreeNode::get_Previous>("Previous", 206),
                    com::put<&IQzTreeNode::put_Previous>("Previous", 206),
                    com::get<&IQzTreeNode::get_FirstChild>("FirstChild", 207),
                    com::put<&IQzTreeNode::put_FirstChild>("FirstChild", 207),
                    com::get<&IQzTreeNode::get_Parent>("Parent", 208),
                    com::put<&IQzTreeNode::put_Parent>("Parent", 208),
                    com::get<&IQzTreeNode::get_SiblingCount>("SiblingCount", 209),
                    com::get<&IQzTreeNode::get_ChildCount>("ChildCount", 210),
                    com::get<&IQzTreeNode::get_Data>("Data", 211),
                    com::put<&IQzTreeNode::put_Data>("Data", 211));

// Dual; DISPIDs 300..304. The node pointers are plain [out] parameters (by reference for
// late-bound callers), not results.
struct IQzSymbolicTree : IDispatch {
    virtual HRESULT GetDataByName(BSTR bstrName, IQzTreeNode** pData) = 0;
    virtual HRESULT GetDataByPathName(IQzTreeNode* pNode, BSTR bstrPathName,
                                      IQzTreeNode** pData) = 0;
    // A new, unlinked node carrying pData; a null pData gives S_OK and a null node.
    virtual HRESULT CreateNode(IQzSymbolicData* pData, IQzTreeNode** pNode) = 0;
    // pNode becomes the root's first child (the latest added comes first).
    virtual HRESULT AddToTree(IQzTreeNode* pNode) = 0;
    virtual HRESULT GetDataByID(IQzTreeNode* pNode, int32_t ID, IQzTreeNode** pData) = 0;

  protected:
    ~IQzSymbolicTree() = default;
};
KAVO_DECLARE_IID(IQzSymbolicTree, "9902629C-1F05-4DC4-9766-2CB66ABF303F");

KAVO_DISPATCH_TABLE(IQzSymbolicTree,
                    com::methodByRef<&IQzSymbolicTree::GetDataByName>("GetDataByName", 300),
                    com::methodByRef<&IQzSymbolicTree::GetDataByPathName>("GetDataByPathName", 301),
                    com::methodByRef<&IQzSymbolicTree::CreateNode>("CreateNode", 302),
                    com::method<&IQzSymbolicTree::AddToTree>("AddToTree", 303),
                    com::methodByRef<&IQzSymbolicTree::GetDataByID>("GetDataByID", 304));

namespace symtree {

// Coclasses "Halvard.SymbolicTree" and "Halvard.TreeNode" (versioned ".1"), type library
// QzLSymbolicTree 1.0.
inline constexpr CLSID CLSID_SymbolicTree = com::makeGuid("191B0EFB-CA5A-11D5-A0F6-0004AC9631B0");
inline constexpr CLSID CLSID_TreeNode = com::makeGuid("191B0EFE-CA5A-11D5-A0F6-0004AC9631B0");
inline constexpr GUID LIBID_QzLSymbolicTree = com::makeGuid("2A4039EA-CD63-11D5-A0F6-0004AC9631B0");

}  // namespace symtree
