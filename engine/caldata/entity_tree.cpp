// The entity tree: links made on demand from the symbolic tree, insertion and detaching, and
// the unlinking of an entity whose last reference goes.
#include "com/bstr.h"
#include "entity.h"
#include "entity_messages.h"
#include "kernel/error_report.h"
#include "win/debug_output.h"

namespace caldata {

namespace {

const IID& nodeIid() {
    return iidOf<IQzTreeNode>();
}

com::Ptr<IQzTreeNode> nodeOf(IQzCalEntity* entity) {
    return entity ? com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>() : nullptr;
}

// A weak link's target: the node's entity interface, without a reference.
IQzCalEntity* weakEntityOf(IQzTreeNode* node) {
    auto entity = com::Ptr<IQzTreeNode>(node).as<IQzCalEntity>();
    return entity.get();
}

}  // namespace

// Tears a node that belongs to one entity alone down: its children first, then itself.
void tearDownNode(IQzTreeNode* node) {
    com::Ptr<IQzTreeNode> child;
    node->get_FirstChild(child.put());
    while (child) {
        com::Ptr<IQzTreeNode> next;
        child->get_Next(next.put());
        tearDownNode(child.get());
        child = std::move(next);
    }
    node->DetachNode();
}

HRESULT EntityCore::insertNode(IQzTreeNode* node, tagQzInsertLocation location) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::InsertNode()");
    return kernel::guardMethod("CEntity::InsertNode", CLSID_QzCalEntity, [&]() -> HRESULT {
        insertNodeLocked(node, location);
        return S_OK;
    });
}

void EntityCore::insertNodeLocked(IQzTreeNode* node, tagQzInsertLocation location) {
    if (!node) kernel::raiseError(E_POINTER, nodeIid(), "The node was null in call to InsertNode.");
    com::Ptr<IQzCalEntity> entity = com::Ptr<IQzTreeNode>(node).as<IQzCalEntity>();
    if (!entity) {
        int16_t descriptor = -1;
        com::check(factory_.CreateEntity(node, server_.get(), entity.put(), &descriptor));
        if (!entity)
            kernel::raiseError(E_POINTER, iidOf<IQzCalEntity>(),
                               "The Node is not an IQzCalEntity-derived object");
    }
    com::Ptr<IQzTreeNode> inserted = nodeOf(entity.get());
    switch (location) {
        case tagQzInsertLocation::Next:
        case tagQzInsertLocation::Previous: {
            const bool after = location == tagQzInsertLocation::Next;
            IQzCalEntity*& beside = after ? next_ : previous_;
            if (com::Ptr<IQzTreeNode> other = nodeOf(beside)) {
                com::check(after ? other->put_Previous(inserted.get())
                                 : other->put_Next(inserted.get()));
                com::check(after ? inserted->put_Next(other.get())
                                 : inserted->put_Previous(other.get()));
            }
            beside = entity.get();
            com::check(after ? inserted->put_Previous(selfNode()) : inserted->put_Next(selfNode()));
            com::check(inserted->put_Parent(parent_.get()));
            break;
        }
        case tagQzInsertLocation::Child:
            if (com::Ptr<IQzTreeNode> first = nodeOf(firstChild_)) {
                com::check(first->put_Previous(inserted.get()));
                com::check(inserted->put_Next(first.get()));
            }
            firstChild_ = entity.get();
            com::check(inserted->put_Parent(selfNode()));
            break;
        default:
            kernel::raiseError(E_POINTER, nodeIid(), "Unknown Location");
    }
}

HRESULT EntityCore::detachNode() {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::DetachNode()");
    return kernel::guardMethod("CEntity::DetachNode", CLSID_QzCalEntity, [&]() -> HRESULT {
        com::Ptr<IQzTreeNode> next = nodeOf(next_);
        com::Ptr<IQzTreeNode> previous = nodeOf(previous_);
        if (previous) com::check(previous->put_Next(next.get()));
        if (next) com::check(next->put_Previous(previous.get()));
        if (EntityCore* parent = coreOf(parent_.get())) parent->forgetFirstChild(selfEntity());
        com::Ptr<IQzTreeNode> child = nodeOf(firstChild_);
        while (child) {
            com::Ptr<IQzTreeNode> sibling;
            com::check(child->get_Next(sibling.put()));
            com::check(child->DetachNode());
            child = std::move(sibling);
        }
        next_ = previous_ = firstChild_ = nullptr;
        parent_ = nullptr;
        win::outputDebugString("detach node");
        return S_OK;
    });
}

void EntityCore::forgetFirstChild(IQzCalEntity* child) {
    std::lock_guard hold(treeLock_);
    if (firstChild_ == child) firstChild_ = nullptr;
}

HRESULT EntityCore::neighbour(Around which, IQzTreeNode** out) {
    std::lock_guard hold(treeLock_);
    const bool next = which == Next;
    traceEntry(next ? "STDMETHODIMP CEntity::get_Next()" : "STDMETHODIMP CEntity::get_Previous()");
    return kernel::guardMethod(
        next ? "CEntity::get_Next" : "CEntity::get_Previous", CLSID_QzCalEntity, [&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = nullptr;
            IQzCalEntity* linked = next ? next_ : previous_;
            if (!linked && node_) {
                com::Ptr<IQzTreeNode> symbolic;
                com::check(next ? node_->get_Next(symbolic.put())
                                : node_->get_Previous(symbolic.put()));
                if (!symbolic) return S_OK;
                com::Ptr<IQzCalEntity> made = CreateNeighbourEntity(symbolic.get(), -1);
                insertNodeLocked(nodeOf(made.get()).get(),
                                 next ? tagQzInsertLocation::Next : tagQzInsertLocation::Previous);
                return nodeOf(made.get()).copyTo(out);
            }
            return nodeOf(linked).copyTo(out);
        });
}

HRESULT EntityCore::getNext(IQzTreeNode** next) {
    return neighbour(Next, next);
}
HRESULT EntityCore::getPrevious(IQzTreeNode** previous) {
    return neighbour(Previous, previous);
}

HRESULT EntityCore::putNext(IQzTreeNode* next) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::put_Next()");
    next_ = next ? weakEntityOf(next) : nullptr;
    return S_OK;
}

HRESULT EntityCore::putPrevious(IQzTreeNode* previous) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::put_Previous()");
    previous_ = previous ? weakEntityOf(previous) : nullptr;
    return S_OK;
}

HRESULT EntityCore::getFirstChild(IQzTreeNode** child) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::get_FirstChild()");
    return kernel::guardMethod("CEntity::get_FirstChild", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!child) return E_POINTER;
        *child = nullptr;
        if (firstChild_ || !node_) return nodeOf(firstChild_).copyTo(child);
        com::Ptr<IQzTreeNode> symbolic;
        com::check(node_->get_FirstChild(symbolic.put()));
        if (!symbolic) return S_OK;
        com::Ptr<IQzCalEntity> made = CreateNeighbourEntity(symbolic.get(), -1);
        if (EntityCore* core = coreOf(made.get())) core->setCreatedAsFirstChild();
        insertNodeLocked(nodeOf(made.get()).get(), tagQzInsertLocation::Child);
        return nodeOf(made.get()).copyTo(child);
    });
}

HRESULT EntityCore::putFirstChild(IQzTreeNode* child) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::put_FirstChild()");
    firstChild_ = child ? weakEntityOf(child) : nullptr;
    return S_OK;
}

com::Ptr<IQzTreeNode> EntityCore::parentLocked() {
    if (parent_ || !node_) return parent_;
    com::Ptr<IQzTreeNode> symbolic;
    com::check(node_->get_Parent(symbolic.put()));
    if (!symbolic) return nullptr;
    parent_ = nodeOf(CreateNeighbourEntity(symbolic.get(), -1).get());
    return parent_;
}

HRESULT EntityCore::getParent(IQzTreeNode** parent) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::get_Parent()");
    return kernel::guardMethod("CEntity::get_Parent", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        return parentLocked().copyTo(parent);
    });
}

HRESULT EntityCore::putParent(IQzTreeNode* parent) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::put_Parent()");
    return kernel::guardMethod("CEntity::put_Parent", CLSID_QzCalEntity, [&]() -> HRESULT {
        parent_ = parent;
        if (!parent)
            containerParent_ = nullptr;
        else
            GetContainerParent(false);
        return S_OK;
    });
}

HRESULT EntityCore::siblingCount(int32_t* count) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::get_SiblingCount()");
    if (!count) return E_POINTER;
    return node_ ? node_->get_SiblingCount(count) : E_NOINTERFACE;
}

HRESULT EntityCore::childCount(int32_t* count) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::get_ChildCount()");
    if (!count) return E_POINTER;
    return node_ ? node_->get_ChildCount(count) : E_NOINTERFACE;
}

HRESULT EntityCore::getData(IDispatch** data) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::get_Data()");
    return kernel::guardMethod("CEntity::get_Data", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!data) return E_POINTER;
        *data = nullptr;
        return GetSymbolicData().as<IDispatch>().copyTo(data);
    });
}

HRESULT EntityCore::putData(IDispatch* data) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::put_Data()");
    return kernel::guardMethod("CEntity::put_Data", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!data) return E_POINTER;
        if (!node_) return E_NOINTERFACE;
        com::check(node_->put_Data(data));
        symbolicData_ = com::Ptr<IDispatch>(data).as<IQzSymbolicData>();
        return S_OK;
    });
}

// --- last release ---------------------------------------------------------------------------

// The links are taken under the tree lock and the neighbours called without it: a parent
// makes its children holding its own tree lock, so a child that went away holding one of its
// own locks while it called its parent would take the two locks in the reverse order.
void EntityCore::removeFromTree() {
    com::Ptr<IQzTreeNode> next, previous, parent;
    {
        std::lock_guard hold(treeLock_);
        next = nodeOf(next_);
        previous = nodeOf(previous_);
        parent = parent_;
    }
    if (previous) com::check(previous->put_Next(next.get()));
    if (next) com::check(next->put_Previous(previous.get()));
    // The parent's weak first-child link must not outlive this entity, however it was made
    // its first child.
    if (EntityCore* above = coreOf(parent.get())) above->forgetFirstChild(selfEntity());
    std::lock_guard hold(treeLock_);
    next_ = previous_ = nullptr;
    parent_ = nullptr;
    firstChild_ = nullptr;
}

void EntityCore::releaseEntity() {
    callersError_.take();
    try {
        removeFromTree();
    } catch (...) {
        if (IQzLog* logger = entityLogger())
            logger->LogMessage(com::Bstr("Unexpected exception thrown when removing entities "
                                         "from tree - CEntity::removeFromTree."),
                               QzLowLevel, QzLogError, com::Bstr(__FILE__), __LINE__, 0);
    }
    if (ownsNode_ && node_) {
        // The node was made for this entity alone: cut it out and take its subtree apart so
        // that its links let it go. Failures here cannot stop the destruction.
        try {
            node_->put_Parent(nullptr);
            node_->put_Next(nullptr);
            node_->put_Previous(nullptr);
            tearDownNode(node_.get());
        } catch (...) {
        }
    }
}

}  // namespace caldata
