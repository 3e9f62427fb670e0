// The entity tree: links made on demand from the symbolic tree, insertion and detaching, and
// the unlinking of an entity whose last reference goes.
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "entity.h"
#include "image/harnix.h"
#include "entity_messages.h"
#include "kernel/error_report.h"
#include "win/debug_output.h"

namespace caldata {

namespace {

// The ConfigFileType of an item the module lays out itself.
constexpr uint8_t kDynamicElement = 18;

const IID& nodeIid() {
    return iidOf<IQzTreeNode>();
}

com::Ptr<IQzTreeNode> nodeOf(IQzCalEntity* entity) {
    return entity ? com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>() : nullptr;
}

// A weak link's target: the entity behind a node, when it is one of this component's.
EntityCore* weakEntityOf(IQzTreeNode* node) {
    return node ? EntityCore::coreOf(node) : nullptr;
}

// Guards every entity's weak links (see entity.h). One for the module: InsertNode may link
// entities of different servers.
std::mutex& entityLinksLock() {
    static std::mutex lock;
    return lock;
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
    if (EntityCore* moved = coreOf(inserted.get())) moved->leavePlace();
    switch (location) {
        case tagQzInsertLocation::Next:
        case tagQzInsertLocation::Previous: {
            const bool after = location == tagQzInsertLocation::Next;
            if (com::Ptr<IQzTreeNode> other = follow(after ? next_ : previous_)) {
                com::check(after ? other->put_Previous(inserted.get())
                                 : other->put_Next(inserted.get()));
                com::check(after ? inserted->put_Next(other.get())
                                 : inserted->put_Previous(other.get()));
            }
            com::check(after ? inserted->put_Previous(selfNode()) : inserted->put_Next(selfNode()));
            com::check(inserted->put_Parent(parent_.get()));
            break;
        }
        case tagQzInsertLocation::Child:
            if (com::Ptr<IQzTreeNode> first = follow(firstChild_)) {
                com::check(first->put_Previous(inserted.get()));
                com::check(inserted->put_Next(first.get()));
            }
            {
                std::lock_guard links(entityLinksLock());
                linkFirstChildLocked(this, weakEntityOf(inserted.get()));
            }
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
        {
            std::lock_guard links(entityLinksLock());
            unlinkFromNeighboursLocked(true);
        }
        com::Ptr<IQzTreeNode> child = follow(firstChild_);
        while (child) {
            com::Ptr<IQzTreeNode> sibling;
            com::check(child->get_Next(sibling.put()));
            com::check(child->DetachNode());
            child = std::move(sibling);
        }
        {
            std::lock_guard links(entityLinksLock());
            linkFirstChildLocked(this, nullptr);
        }
        com::Ptr<IQzTreeNode> parent = std::move(parent_);
        win::outputDebugString("detach node");
        return S_OK;
    });
}

// The old neighbours are not joined to each other: the entity's node still stands between them
// in the symbolic tree, so a walk past it there makes a new entity for it rather than skip it.
void EntityCore::leavePlace() {
    std::lock_guard hold(treeLock_);
    std::lock_guard links(entityLinksLock());
    unlinkFromNeighboursLocked(false);
}

com::Ptr<IQzTreeNode> EntityCore::follow(EntityCore* const& link) {
    std::lock_guard links(entityLinksLock());
    if (!link || !link->tryTakeReference()) return nullptr;
    return com::Ptr<IQzTreeNode>::adopt(link->selfNode());
}

void EntityCore::joinLocked(EntityCore* before, EntityCore* after) {
    if (before) {
        if (before->next_ && before->next_->previous_ == before) before->next_->previous_ = nullptr;
        before->next_ = after;
    }
    if (after) {
        if (after->previous_ && after->previous_->next_ == after && after->previous_ != before)
            after->previous_->next_ = nullptr;
        after->previous_ = before;
    }
}

void EntityCore::unlinkFromNeighboursLocked(bool joinSiblings) {
    EntityCore* before = std::exchange(previous_, nullptr);
    EntityCore* after = std::exchange(next_, nullptr);
    if (before) before->next_ = joinSiblings ? after : nullptr;
    if (after) after->previous_ = joinSiblings ? before : nullptr;
    // A first-child link must not outlive this entity, whoever made it.
    linkFirstChildLocked(nullptr, this);
}

void EntityCore::linkFirstChildLocked(EntityCore* parent, EntityCore* child) {
    if (parent) {
        if (parent->firstChild_ && parent->firstChild_->firstChildOf_ == parent)
            parent->firstChild_->firstChildOf_ = nullptr;
        parent->firstChild_ = child;
    }
    if (child) {
        if (child->firstChildOf_ && child->firstChildOf_ != parent &&
            child->firstChildOf_->firstChild_ == child)
            child->firstChildOf_->firstChild_ = nullptr;
        child->firstChildOf_ = parent;
    }
}

HRESULT EntityCore::neighbour(Around which, IQzTreeNode** out) {
    std::lock_guard hold(treeLock_);
    const bool next = which == Next;
    traceEntry(next ? "STDMETHODIMP CEntity::get_Next()" : "STDMETHODIMP CEntity::get_Previous()");
    return kernel::guardMethod(
        next ? "CEntity::get_Next" : "CEntity::get_Previous", CLSID_QzCalEntity, [&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = nullptr;
            com::Ptr<IQzTreeNode> linked = follow(next ? next_ : previous_);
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
            return linked.copyTo(out);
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
    std::lock_guard links(entityLinksLock());
    joinLocked(this, weakEntityOf(next));
    return S_OK;
}

HRESULT EntityCore::putPrevious(IQzTreeNode* previous) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::put_Previous()");
    std::lock_guard links(entityLinksLock());
    joinLocked(weakEntityOf(previous), this);
    return S_OK;
}

HRESULT EntityCore::getFirstChild(IQzTreeNode** child) {
    return kernel::guardMethod("CEntity::get_FirstChild", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!child) return E_POINTER;
        *child = nullptr;
        com::Ptr<IQzTreeNode> symbolic;
        {
            std::lock_guard hold(treeLock_);
            traceEntry("STDMETHODIMP CEntity::get_FirstChild()");
            if (com::Ptr<IQzTreeNode> linked = follow(firstChild_); linked || !node_)
                return linked.copyTo(child);
            com::check(node_->get_FirstChild(symbolic.put()));
        }
        if (!symbolic) return S_OK;
        // Reading the raw data takes the entity lock, which no holder of the tree lock may
        // take: the descriptor is found first, and the link looked at again after.
        const int16_t descriptor = elementDescriptor(symbolic.get());
        std::lock_guard hold(treeLock_);
        if (com::Ptr<IQzTreeNode> linked = follow(firstChild_)) return linked.copyTo(child);
        com::Ptr<IQzCalEntity> made = CreateNeighbourEntity(symbolic.get(), descriptor);
        if (EntityCore* core = coreOf(made.get())) core->setCreatedAsFirstChild();
        insertNodeLocked(nodeOf(made.get()).get(), tagQzInsertLocation::Child);
        return nodeOf(made.get()).copyTo(child);
    });
}

int16_t EntityCore::elementDescriptor(IQzTreeNode* child) {
    if (type_ != tagQzSymbolicType::SymArray) return -1;
    com::Ptr<IQzSymbolicData> item = GetSymbolicData(child);
    uint8_t fileType = 0;
    if (!item) return -1;
    com::check(item->get_ConfigFileType(&fileType));
    if (fileType != kDynamicElement) return -1;
    auto array = com::Ptr<IQzCalEntity>(selfEntity()).as<IQzCalAddressableEntity>();
    if (!array || !server_) return -1;
    try {
        com::Ptr<IQzHarnix> harnix;
        com::check(server_->get_Harnix(harnix.put()));
        com::Ptr<IDispatch> source;
        if (harnix) com::check(harnix->get_DataSource(source.put()));
        if (!source.as<IQzWnxDevice>()) return -1;
        // The array's bytes are read without its size only by parameter identifier and
        // outside any container. Anywhere else the read needs the array's size, the size
        // needs this very first child, and the child this descriptor: such an element is
        // made without one, as the factory makes an element whose descriptor it cannot read.
        VARIANT_BOOL inArray = VARIANT_FALSE, inStructure = VARIANT_FALSE;
        com::check(selfEntity()->get_IsArrayDescendent(&inArray));
        com::check(selfEntity()->get_IsStructDescendent(&inStructure));
        if (inArray || inStructure) return -1;
        tagQzAddressingMode mode = address;
        int32_t location = 0, offset = 0;
        com::check(array->GetLocation(&mode, &location, &offset));
        if (mode != parameterID) return -1;
        com::Variant raw;
        com::check(array->get_RawData(raw.out()));
        std::vector<uint8_t> bytes;
        com::check(com::variantToBytes(raw.get(), bytes));
        // After the 2-byte element count; a third byte alone names no descriptor.
        if (bytes.size() < 4) return -1;
        int16_t descriptor = -1;
        std::memcpy(&descriptor, bytes.data() + 2, sizeof descriptor);
        return descriptor;
    } catch (const com::ComError&) {
        // A module that does not answer leaves the element without a descriptor.
        SetErrorInfo(0, nullptr);
        return -1;
    }
}

HRESULT EntityCore::putFirstChild(IQzTreeNode* child) {
    std::lock_guard hold(treeLock_);
    traceEntry("STDMETHODIMP CEntity::put_FirstChild()");
    std::lock_guard links(entityLinksLock());
    linkFirstChildLocked(this, weakEntityOf(child));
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
        // A first child that moves to another parent must not stay its old parent's first
        // child, or a walk of the old parent's children would reach it in its new place.
        if (EntityCore* old = coreOf(parent_.get()); old && old != coreOf(parent)) {
            std::lock_guard links(entityLinksLock());
            if (firstChildOf_ == old) linkFirstChildLocked(nullptr, this);
        }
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
        com::Ptr<IQzSymbolicData> item = com::Ptr<IDispatch>(data).as<IQzSymbolicData>();
        {
            std::lock_guard hold(itemLock_);
            symbolicData_.swap(item);
        }
        // The item replaced is let go here, outside the item lock.
        return S_OK;
    });
}

// --- last release ---------------------------------------------------------------------------

// The links are cleared under the links lock alone, the neighbours' fields written directly:
// a neighbour may be going away at the same time (its count already zero), and neither may
// call the other. The siblings are not joined to each other: this entity's node is still in
// the symbolic tree, so a sibling that walks past it makes a new entity for it rather than
// skip it. The parent is let go after the locks.
void EntityCore::removeFromTree() {
    com::Ptr<IQzTreeNode> parent;
    {
        std::lock_guard hold(treeLock_);
        {
            std::lock_guard links(entityLinksLock());
            unlinkFromNeighboursLocked(false);
            linkFirstChildLocked(this, nullptr);
        }
        parent = std::move(parent_);
    }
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
