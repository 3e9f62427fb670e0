/*
 * Links nodes into a tree through four counted references on each node and keeps one data item
 * beside them. An insertion writes the new node's links and those of its neighbours through their
 * put methods and sets this node's own link last; detaching first joins the neighbours to each
 * other and then drops this node's links. The put methods change just the link they name, so
 * keeping both directions in step is the work of InsertNode and DetachNode. Counts and walks to
 * either end follow the links one node at a time.
 */
#include "tree_node.h"

#include <utility>

#include "kernel/error_report.h"
#include "module_logger.h"
#include "node_access.h"

namespace arbolt {

namespace {
constexpr const CLSID& kClsid = symtree::CLSID_TreeNode;

// Does not return, so a getter may write through its out-pointer right after the test that calls
// this.
[[noreturn]] void raiseNullResult() {
    kernel::raiseError(E_POINTER, iidOf<IQzTreeNode>(),
                       "The pointer supplied for the return value was empty.");
}
}  // namespace

HRESULT CSymbolicTreeNode::finalConstruct() {
    return kernel::guardMethod("CSymbolicTreeNode::FinalConstruct", kClsid, [&] {
        ensureNodeLogger();
        return S_OK;
    });
}

HRESULT CSymbolicTreeNode::InsertNode(IQzTreeNode* pNode, tagQzInsertLocation eLocation) {
    return kernel::guardMethod("CSymbolicTreeNode::InsertNode", kClsid, [&] {
        // Tested before the switch because each insert helper calls a method on the node at once.
        if (!pNode)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzTreeNode>(), "pNode parameter was NULL");
        switch (eLocation) {
            case tagQzInsertLocation::Next:
                return insertNext(pNode);
            case tagQzInsertLocation::Previous:
                return insertPrevious(pNode);
            case tagQzInsertLocation::Child:
                return insertChild(pNode);
        }
        // Reached when the caller passes a number outside the three locations; no link has been
        // changed by then.
        kernel::raiseError(E_INVALIDARG, iidOf<IQzTreeNode>(), "Unknown Location");
    });
}

// With A followed by C, inserting B after A sets B's Previous to A and its Parent to A's, then C's
// Previous to B, B's Next to C and A's Next to B. The parent is not told, since its first child
// stays the same.
HRESULT CSymbolicTreeNode::insertNext(IQzTreeNode* node) {
    checkNodeCall(node->put_Previous(this), node);
    checkNodeCall(node->put_Parent(parent_), node);
    if (next_) {
        checkNodeCall(next_->put_Previous(node), next_);
        checkNodeCall(node->put_Next(next_), node);
    } else {
        // Written even though it is null, so that a Next the node still carried from an earlier
        // place does not lead out of this list.
        checkNodeCall(node->put_Next(nullptr), node);
    }
    // Set last, because the calls above still need next_ to name the old successor.
    next_ = node;
    return S_OK;
}

// Before a node without a Previous and without a Parent (a root or a detached node) the new
// node is linked as its previous sibling and no parent is touched.
HRESULT CSymbolicTreeNode::insertPrevious(IQzTreeNode* node) {
    checkNodeCall(node->put_Next(this), node);
    checkNodeCall(node->put_Parent(parent_), node);
    if (previous_) {
        checkNodeCall(previous_->put_Next(node), previous_);
        checkNodeCall(node->put_Previous(previous_), node);
    } else {
        checkNodeCall(node->put_Previous(nullptr), node);
        // Only a node at the front of its list can be its parent's FirstChild. With B inserted
        // before the first child A, the parent now starts at B; with a previous sibling the parent
        // keeps its first child.
        if (parent_) checkNodeCall(parent_->put_FirstChild(node), parent_);
    }
    previous_ = node;
    return S_OK;
}

// The new node goes in front of the children already there: inserting X and then Y as Child gives
// the order Y, X. To append, insert with Next on the last child instead.
HRESULT CSymbolicTreeNode::insertChild(IQzTreeNode* node) {
    checkNodeCall(node->put_Parent(this), node);
    checkNodeCall(node->put_Previous(nullptr), node);
    if (firstChild_) {
        checkNodeCall(node->put_Next(firstChild_), node);
        checkNodeCall(firstChild_->put_Previous(node), firstChild_);
    } else {
        checkNodeCall(node->put_Next(nullptr), node);
    }
    firstChild_ = node;
    return S_OK;
}

// FirstChild and the item are left alone, so the node takes its whole subtree with it. Among A, B,
// C, detaching B sets A's Next to C and C's Previous to A.
HRESULT CSymbolicTreeNode::DetachNode() {
    return kernel::guardMethod("CSymbolicTreeNode::DetachNode", kClsid, [&] {
        if (previous_) {
            checkNodeCall(previous_->put_Next(next_), previous_);
        } else if (parent_) {
            // The node was the first child, so the parent moves on to the next sibling, or to null
            // when this was the only child.
            checkNodeCall(parent_->put_FirstChild(next_), parent_);
        }
        // Needs previous_ as it was, so it comes before the links are moved out below; for a first
        // child it passes null, which makes the next sibling the new head.
        if (next_) checkNodeCall(next_->put_Previous(previous_), next_);
        // Dropped together at the end: one of them may hold the last reference to another.
        auto previous = std::move(previous_);
        auto next = std::move(next_);
        auto parent = std::move(parent_);
        return S_OK;
    });
}

// The site is built from the string given by the calling getter, so an error names that property
// and not this helper.
template <class I>
HRESULT CSymbolicTreeNode::readLink(const kernel::CatchSite& site, const com::Ptr<I>& link,
                                    I** pVal) {
    return kernel::guardMethod(site, kClsid, [&] {
        if (!pVal) raiseNullResult();
        return link.copyTo(pVal);
    });
}

template <class I>
HRESULT CSymbolicTreeNode::storeLink(const kernel::CatchSite& site, com::Ptr<I>& link, I* newVal) {
    return kernel::guardMethod(site, kClsid, [&] {
        // Lets go of the node held before, which may be its last reference. The other side is not
        // updated: storing B as Next here leaves B's Previous as it was.
        link = newVal;
        return S_OK;
    });
}

HRESULT CSymbolicTreeNode::get_Next(IQzTreeNode** pVal) {
    return readLink("CSymbolicTreeNode::get_Next", next_, pVal);
}
HRESULT CSymbolicTreeNode::put_Next(IQzTreeNode* newVal) {
    return storeLink("CSymbolicTreeNode::put_Next", next_, newVal);
}
HRESULT CSymbolicTreeNode::get_Previous(IQzTreeNode** pVal) {
    return readLink("CSymbolicTreeNode::get_Previous", previous_, pVal);
}
HRESULT CSymbolicTreeNode::put_Previous(IQzTreeNode* newVal) {
    return storeLink("CSymbolicTreeNode::put_Previous", previous_, newVal);
}
HRESULT CSymbolicTreeNode::get_FirstChild(IQzTreeNode** pVal) {
    return readLink("CSymbolicTreeNode::get_FirstChild", firstChild_, pVal);
}
HRESULT CSymbolicTreeNode::put_FirstChild(IQzTreeNode* newVal) {
    return storeLink("CSymbolicTreeNode::put_FirstChild", firstChild_, newVal);
}
HRESULT CSymbolicTreeNode::get_Parent(IQzTreeNode** pVal) {
    return readLink("CSymbolicTreeNode::get_Parent", parent_, pVal);
}
HRESULT CSymbolicTreeNode::put_Parent(IQzTreeNode* newVal) {
    return storeLink("CSymbolicTreeNode::put_Parent", parent_, newVal);
}
HRESULT CSymbolicTreeNode::get_Data(IDispatch** pData) {
    return kernel::guardMethod("CSymbolicTreeNode::get_Data", kClsid, [&] {
        if (!pData) raiseNullResult();
        // The copy takes its own reference under the lock; otherwise a put on another thread could
        // release the last one between reading the pointer and counting it.
        std::lock_guard hold(dataLock_);
        return data_.copyTo(pData);
    });
}
HRESULT CSymbolicTreeNode::put_Data(IDispatch* newVal) {
    return kernel::guardMethod("CSymbolicTreeNode::put_Data", kClsid, [&] {
        // The new item is counted before the lock is taken, and the swap then only exchanges
        // pointers. The old item ends up in this local and is released when the lambda ends, so a
        // destructor that calls back into get_Data does not meet a held mutex.
        com::Ptr<IDispatch> item(newVal);
        {
            std::lock_guard hold(dataLock_);
            data_.swap(item);
        }
        // The item replaced is let go here, outside the lock.
        return S_OK;
    });
}

// Counts this node and those after it, not those before: in A, B, C the answer is 3 from A, 2 from
// B and 1 from C.
HRESULT CSymbolicTreeNode::get_SiblingCount(int32_t* pVal) {
    return kernel::guardMethod("CSymbolicTreeNode::get_SiblingCount", kClsid, [&] {
        if (!pVal) raiseNullResult();
        *pVal = 0;
        // Counted in a local, so that a link read failing half-way leaves the caller with 0 and
        // not a partial count.
        int32_t count = 1;
        for (com::Ptr<IQzTreeNode> node = next_; node; node = nextOf(node)) ++count;
        *pVal = count;
        return S_OK;
    });
}

HRESULT CSymbolicTreeNode::get_ChildCount(int32_t* pVal) {
    return kernel::guardMethod("CSymbolicTreeNode::get_ChildCount", kClsid, [&] {
        if (!pVal) raiseNullResult();
        *pVal = 0;
        // Asked of the first child, the sibling count covers all the children but no
        // grandchildren. Without children the 0 set above stands.
        if (firstChild_) checkNodeCall(firstChild_->get_SiblingCount(pVal), firstChild_);
        return S_OK;
    });
}

// Has no guard of its own, so its errors pass to the one in get_Head or get_Tail. The walk stops
// at the first node without a further link, which means the siblings must not form a ring.
HRESULT CSymbolicTreeNode::walkToEnd(IQzTreeNode** pVal, bool towardsHead) {
    if (!pVal) kernel::raiseError(E_POINTER, iidOf<IQzTreeNode>(), "pVal parameter was NULL");
    *pVal = nullptr;
    // Counted from the start, so detach can hand the reference to the caller even when no step was
    // taken and the result is this node itself.
    com::Ptr<IQzTreeNode> node = nodeInterface();
    for (;;) {
        com::Ptr<IQzTreeNode> step = towardsHead ? previousOf(node) : nextOf(node);
        if (!step) break;
        node = std::move(step);
    }
    *pVal = node.detach();
    return S_OK;
}

HRESULT CSymbolicTreeNode::get_Head(IQzTreeNode** pVal) {
    return kernel::guardMethod("CSymbolicTreeNode::get_Head", kClsid,
                               [&] { return walkToEnd(pVal, true); });
}
HRESULT CSymbolicTreeNode::get_Tail(IQzTreeNode** pVal) {
    return kernel::guardMethod("CSymbolicTreeNode::get_Tail", kClsid,
                               [&] { return walkToEnd(pVal, false); });
}

}  // namespace arbolt
