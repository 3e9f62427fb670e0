// The entity's identity, caches, names, symbolic data and the helpers derived classes use.
// The entity tree's navigation is in entity_tree.cpp, the non-addressable table in
// entity_non_addressable.cpp.
#include "entity.h"

#include <mutex>

#include "ambrel.h"
#include "com/bstr.h"
#include "entity_messages.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {
const IID& entityIid() {
    return iidOf<IQzCalEntity>();
}
}  // namespace

// Casts across from the interface to the EntityCore base of the same object. The pointer is
// borrowed: no reference is taken, so the caller must keep the object alive while using it.
EntityCore* EntityCore::coreOf(IUnknown* object) {
    return object ? dynamic_cast<EntityCore*>(object) : nullptr;
}

HRESULT EntityCore::constructEntity() {
    return kernel::guardMethod("CEntity::FinalConstruct", CLSID_QzCalEntity, [&]() -> HRESULT {
        entityLogger();
        return S_OK;
    });
}

void EntityCore::traceEntry(const char* signature) {
    traceMethod(entityLogger(), signature, __FILE__, __LINE__);
}

// Resets the ownership flag, so setOwnsNode has to be called afterwards.
void EntityCore::Initialize(IQzTreeNode* node, tagQzSymbolicType type, IQzAmbrel* server) {
    node_ = node;
    type_ = type;
    server_ = server;
    ownsNode_ = false;
    // The entity starts with its server's message group; if the server offers no
    // IQzAssignMsgGroup, the group stays as it was, -1 on a new entity.
    if (auto group = server_.as<IQzAssignMsgGroup>()) com::check(group->get_Group(&group_));
}

com::Ptr<IQzSymbolicData> EntityCore::GetSymbolicData(IQzTreeNode* node) {
    return kernel::guardRoutine("CEntity::GetSymbolicData", [&]() -> com::Ptr<IQzSymbolicData> {
        // Another node's item is fetched afresh at each call; only the item of the entity's own
        // node is cached.
        if (node) {
            com::Ptr<IDispatch> data;
            com::check(node->get_Data(data.put()));
            return data.as<IQzSymbolicData>();
        }
        if (!node_) com::check(E_NOINTERFACE);
        {
            std::lock_guard hold(itemLock_);
            if (symbolicData_) return symbolicData_;
        }
        // Asked of the node outside the item lock; of two first fills the first kept stays.
        com::Ptr<IDispatch> data;
        com::check(node_->get_Data(data.put()));
        com::Ptr<IQzSymbolicData> item = data.as<IQzSymbolicData>();
        std::lock_guard hold(itemLock_);
        // If another thread has filled the cache meanwhile, its item is returned and this one is
        // dropped. `item` is declared before the lock guard and so is destroyed after it, which
        // keeps its release outside the item lock. A null item is not remembered: the next call
        // asks the node again.
        if (!symbolicData_) symbolicData_.swap(item);
        return symbolicData_;
    });
}

com::Ptr<IQzCalEntity> EntityCore::CreateNeighbourEntity(IQzTreeNode* node, int16_t descriptor) {
    com::Ptr<IQzCalEntity> entity;
    // The factory gets the address of this method's own copy of the descriptor, so whatever it
    // writes there does not reach the caller.
    com::check(factory_.CreateEntity(node, server_.get(), entity.put(), &descriptor));
    // Success without an entity is raised as an error too, so callers need not test for null.
    if (!entity)
        kernel::raiseError(E_POINTER, iidOf<IQzTreeNode>(),
                           "The Node is not an IQzCalEntity-derived object");
    return entity;
}

com::Ptr<IQzTreeNode> EntityCore::GetContainerParent(bool fetch) {
    std::lock_guard hold(treeLock_);
    // Once both ancestor tests have failed, this flag answers the later calls without repeating
    // them.
    if (!mayHaveContainer_) return nullptr;
    if (!hasAncestorOfType(tagQzSymbolicType::SymArray, arrayDescendent_) &&
        !hasAncestorOfType(tagQzSymbolicType::SymStructure, structDescendent_)) {
        mayHaveContainer_ = false;
        containerParent_ = nullptr;
        return nullptr;
    }
    // The local pointer is not used further: the call is made so that get_Parent fills parent_,
    // which is read below. It runs under the tree lock held here, which works because that lock is
    // re-entrant. Without fetch the answer may be null although the entity lies in a container.
    if (fetch && !parent_) {
        com::Ptr<IQzTreeNode> parent;
        com::check(selfNode()->get_Parent(parent.put()));
    }
    containerParent_ = parent_;
    return containerParent_;
}

const std::u16string& EntityCore::LoadParameterName() {
    // The returned reference is to the entity's own string and lives no longer than the entity.
    // "UNKNOWN" is kept like a real name, while an empty name is read again at each call.
    if (!parameterName_.empty()) return parameterName_;
    com::Ptr<IQzSymbolicData> item = GetSymbolicData();
    if (!item) {
        parameterName_ = u"UNKNOWN";
        return parameterName_;
    }
    com::Bstr name;
    if (HRESULT hr = item->get_Name(name.out()); FAILED(hr))
        kernel::raiseError(hr, entityIid(), "Error reading the parameter name");
    parameterName_ = name.str();
    return parameterName_;
}

com::Ptr<IQzCalEntity> EntityCore::GetNamedNode(std::u16string_view name) {
    return kernel::guardRoutine("CEntity::GetNamedNode", [&]() -> com::Ptr<IQzCalEntity> {
        if (name.empty())
            kernel::raiseError(E_INVALIDARG, entityIid(), "Named node not specified.");
        com::Ptr<IQzCalEntity> found;
        // A failed search and a success without an entity both count as not found and lead on to
        // the search from the root.
        if (SUCCEEDED(server_->GetEntityByName(selfEntity(), com::Bstr(name), found.put())) &&
            found)
            return found;
        if (SUCCEEDED(server_->GetEntityByName(nullptr, com::Bstr(name), found.put())) && found)
            return found;
        // Drops what the two searches may have left on the thread before the error meant for the
        // caller is raised.
        SetErrorInfo(0, nullptr);
        kernel::raiseError(E_INVALIDARG, entityIid(), "Named node not found.");
    });
}

com::Ptr<IQzCalEntity> EntityCore::GetChildWithName(std::u16string_view name) {
    return kernel::guardRoutine("CEntity::GetChildWithName", [&]() -> com::Ptr<IQzCalEntity> {
        // Gives a failure of the walk the same message whichever call it came from; success codes
        // pass through.
        auto fail = [&](HRESULT hr) {
            if (FAILED(hr))
                kernel::raiseError(hr, entityIid(),
                                   "An unexpected error occurred searching for the name.");
        };
        if (!node_) com::check(E_NOINTERFACE);
        com::Ptr<IQzTreeNode> child;
        fail(node_->get_FirstChild(child.put()));
        // Walks the symbolic children, not the entities, so an entity is made only for the match.
        // A child without an item is passed over, the comparison is exact, and of two children
        // with the same name the first wins.
        while (child) {
            com::Ptr<IQzSymbolicData> item = GetSymbolicData(child.get());
            com::Bstr childName;
            if (item) fail(item->get_Name(childName.out()));
            if (item && childName.view() == name) return CreateNeighbourEntity(child.get(), -1);
            com::Ptr<IQzTreeNode> next;
            fail(child->get_Next(next.put()));
            child = std::move(next);
        }
        kernel::raiseError(E_INVALIDARG, entityIid(), "Could not find the name specified.");
    });
}

// --- IQzCalEntity: names and descent --------------------------------------------------------

HRESULT EntityCore::fullName(BSTR* fullName) {
    // Builds the name by recursion through the parents' get_FullName. With a root above A above B,
    // the root answers an empty text, A answers "A" and B answers "A.B".
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::get_FullName()");
    return kernel::guardMethod("CEntity::get_FullName", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!fullName) return E_POINTER;
        *fullName = nullptr;
        com::Ptr<IQzTreeNode> parent;
        com::check(selfNode()->get_Parent(parent.put()));
        auto parentEntity = parent.as<IQzCalEntity>();
        com::Bstr own;
        com::check(selfEntity()->get_EntityName(own.out()));
        // An entity without a parent entity ends the recursion; its own name does not appear in
        // any full name.
        if (!parentEntity) {
            *fullName = com::Bstr(u"").detach();
            return S_OK;
        }
        com::Bstr above;
        com::check(parentEntity->get_FullName(above.out()));
        *fullName = (above.empty() ? own : com::Bstr(above.str() + u"." + own.str())).detach();
        return S_OK;
    });
}

HRESULT EntityCore::entityName(BSTR* entityName) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::get_EntityName()");
    return kernel::guardMethod("CEntity::get_EntityName", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!entityName) return E_POINTER;
        if (!nameRead_) {
            com::Ptr<IQzSymbolicData> item = GetSymbolicData();
            if (item) {
                com::Bstr name;
                com::check(item->get_Name(name.out()));
                name_ = name.str();
            }
            // Set only after the read has succeeded, so a failed get_Name is tried again next
            // time. An entity without an item is marked as read too and keeps an empty name.
            nameRead_ = true;
        }
        *entityName = com::Bstr(name_).detach();
        return S_OK;
    });
}

// Two threads may both walk the symbolic ancestors the first time; they find the same answer.
bool EntityCore::hasAncestorOfType(tagQzSymbolicType type, std::atomic<int32_t>& cache) {
    // The cache holds -1 for not yet known, 0 for no and 1 for yes. An error during the walk
    // leaves it at -1, so the next call walks again.
    if (const int32_t known = cache.load(std::memory_order_acquire); known >= 0) return known == 1;
    int32_t found = 0;
    com::Ptr<IQzTreeNode> at;
    // The walk starts at the parent: an array does not count as its own descendent. For an array
    // holding a structure holding an item, the item answers yes to both types, the structure only
    // to the array.
    if (node_) com::check(node_->get_Parent(at.put()));
    while (at && !found) {
        if (com::Ptr<IQzSymbolicData> item = GetSymbolicData(at.get())) {
            tagQzSymbolicType itemType{};
            com::check(item->get_Type(&itemType));
            if (itemType == type) found = 1;
        }
        com::Ptr<IQzTreeNode> up;
        com::check(at->get_Parent(up.put()));
        at = std::move(up);
    }
    cache.store(found, std::memory_order_release);
    return found == 1;
}

// The common body of the two descent getters, which differ only in the type sought and the cache
// they pass.
HRESULT EntityCore::descent(const char* method, tagQzSymbolicType type, std::atomic<int32_t>& cache,
                            VARIANT_BOOL* descendent) {
    std::lock_guard hold(entityLock_);
    return kernel::guardMethod(method, CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!descendent) return E_POINTER;
        *descendent = hasAncestorOfType(type, cache) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT EntityCore::isArrayDescendent(VARIANT_BOOL* descendent) {
    traceEntry("STDMETHODIMP CEntity::get_IsArrayDescendent()");
    return descent("CEntity::get_IsArrayDescendent", tagQzSymbolicType::SymArray, arrayDescendent_,
                   descendent);
}

HRESULT EntityCore::isStructDescendent(VARIANT_BOOL* descendent) {
    traceEntry("STDMETHODIMP CEntity::get_IsStructDescendent()");
    return descent("CEntity::get_IsStructDescendent", tagQzSymbolicType::SymStructure,
                   structDescendent_, descendent);
}

HRESULT EntityCore::entityTypeOut(tagQzSymbolicType* type) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::get_EntityType()");
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
}

// --- IQzAssignMsgGroup ----------------------------------------------------------------------

HRESULT EntityCore::getGroup(int32_t* group) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::get_Group()");
    if (!group) return E_POINTER;
    *group = group_;
    return S_OK;
}

HRESULT EntityCore::putGroup(int32_t group) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::put_Group()");
    // Changes this entity's number alone; the server's group is left as it is.
    group_ = group;
    return S_OK;
}

}  // namespace caldata
