/*
 * Turns a tree node into an initialised entity. The node's symbolic data gives the type, the type
 * picks either a row of the class table or the dynamic path, and one shared routine creates the
 * object, initialises its core and gives addressable entities their cache mode and write method.
 * The public method checks its pointers and reports failures as an HRESULT; the routines below it
 * raise instead.
 */
#include "entity_factory.h"

#include "com/bstr.h"
#include "addressable_entity.h"
#include "entity.h"
#include "entity_classes.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {

constexpr uint8_t kDynamicLayout = 18;

bool mayBeDynamic(tagQzSymbolicType type) {
    return type == tagQzSymbolicType::SymStructure || type == tagQzSymbolicType::SymDataBlock ||
           type == tagQzSymbolicType::SymCodeBlock || type == tagQzSymbolicType::SymUnknown;
}

// Whether a structure lies above the node. Asked of the symbolic tree, not of the new entity,
// whose locks are not to be taken while its neighbour makes it.
bool insideStructure(IQzTreeNode* node) {
    // The walk starts at the parent, so a structure does not count as lying inside itself; the
    // caller tests the node's own type separately.
    com::Ptr<IQzTreeNode> at;
    if (node) com::check(node->get_Parent(at.put()));
    while (at) {
        com::Ptr<IDispatch> data;
        com::check(at->get_Data(data.put()));
        tagQzSymbolicType type{};
        // A node without symbolic data or with an unreadable type is passed over, and the search
        // goes on towards the root.
        if (auto item = data.as<IQzSymbolicData>(); item && SUCCEEDED(item->get_Type(&type)) &&
                                                    type == tagQzSymbolicType::SymStructure)
            return true;
        com::Ptr<IQzTreeNode> up;
        com::check(at->get_Parent(up.put()));
        at = std::move(up);
    }
    return false;
}

}  // namespace

com::Ptr<IQzCalEntity> makeEntityOfClass(const EntityClass& entityClass, IQzTreeNode* node,
                                         tagQzSymbolicType type, IQzAmbrel* server) {
    NewEntity made = entityClass.make ? entityClass.make() : makePlainEntity();
    com::Ptr<IQzCalEntity> entity = made.object.as<IQzCalEntity>();
    if (!entity || !made.core)
        kernel::raiseError(E_FAIL, iidOf<IQzCalEntity>(), "%s", entityClass.failureText);
    made.core->Initialize(node, type, server);
    // Structures and everything inside one are read and written whole, so they keep their
    // bytes until flushed whatever the server's default.
    if (AddressableCore* addressable = AddressableCore::addressableOf(made.object.get())) {
        const bool inStructure = insideStructure(node);
        tagQzCacheMode mode = readWrite;
        tagQzWriteMethod method = WRITE_AUTOMATIC;
        if (server) {
            com::check(server->get_DefaultCacheMode(&mode));
            com::check(server->get_DefaultWriteMethod(&method));
        }
        // Runs after the server's defaults were fetched so that it overrides them; the write
        // method stays as the server gave it.
        if (type == tagQzSymbolicType::SymStructure || inStructure) mode = readWrite;
        addressable->setCacheModeUnlocked(mode);
        addressable->setWriteMethodUnlocked(method);
    }
    return entity;
}

HRESULT CEntityFactory::CreateEntity(IQzTreeNode* node, IQzAmbrel* server, IQzCalEntity** entity,
                                     int16_t* descriptor) {
    // The result is cleared before the creation starts, so a failure on the way leaves the caller
    // a null entity, not a stale pointer.
    return kernel::guardMethod("CEntityFactory::CreateEntity", GUID_NULL, [&]() -> HRESULT {
        if (!node || !entity || !descriptor)
            kernel::raiseError(E_POINTER, iidOf<IQzCalEntity>(),
                               "Input pointer to IQzTreeNode or pointer of pointer to "
                               "IQzCalEntity is null.");
        *entity = nullptr;
        *entity = createEntity(node, server, *descriptor).detach();
        return S_OK;
    });
}

com::Ptr<IQzCalEntity> CEntityFactory::createEntity(IQzTreeNode* node, IQzAmbrel* server,
                                                    int16_t descriptor) {
    com::Ptr<IDispatch> data;
    com::check(node->get_Data(data.put()));
    com::Ptr<IQzSymbolicData> item = data.as<IQzSymbolicData>();
    // A node without symbolic data keeps this type, whose row has no creation function, and so
    // becomes a plain entity.
    tagQzSymbolicType type = tagQzSymbolicType::SymGrouping;
    if (item) com::check(item->get_Type(&type));
    if (item && mayBeDynamic(type)) {
        uint8_t fileType = 0;
        com::check(item->get_ConfigFileType(&fileType));
        if (fileType == kDynamicLayout)
            return resolveDynamic(node, item.get(), type, server, descriptor);
        return makeEntityOfClass(addressableEntityClass(), node, type, server);
    }
    return makeEntityOfClass(entityClassOf(type), node, type, server);
}

}  // namespace caldata
