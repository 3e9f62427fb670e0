// The calibration entity base: one node of the symbolic tree seen as a calibration entity, and
// its place in the entity tree that mirrors the symbolic tree and is built as clients walk it.
//
// EntityCore holds the state and behaviour every entity class shares; EntityObject<Derived,
// More...> makes it a COM object answering the derived class's own interfaces (More...) first,
// then IQzCalEntity (also for IDispatch when More is empty), IQzTreeNode and IQzAssignMsgGroup.
// CEntity is the plain entity. An entity object is made only by the entity factory or, for
// the root entity, by the data server, and is given its node, type and server by Initialize
// before it is handed out.
//
// Ownership: a child holds its parent (counted); first-child and sibling links are weak. When
// an entity's last reference goes it unlinks itself from its siblings and from the first-child
// link that names it (its parent's, or one a client put), so a weak link never outlives the
// entity it names; a link that was cleared
// is made again from the symbolic tree with a new object. Every entity holds its server.
//
// Threads: entities of one server are used from several threads at once. A weak link is read
// and written only under the links lock, one for all entities of the module (InsertNode may
// link entities of different servers), and is followed by taking a reference only while the
// target's count is above zero; a target whose last reference has gone counts as no link,
// and clears the links naming it under the same lock before it is deleted. The links lock is
// the innermost lock: nothing is called while it is held.
//
// Locks: the entity lock is held for every IQzCalEntity and IQzAssignMsgGroup call and Data;
// the tree lock for the other IQzTreeNode calls. Both are re-entrant. The order is entity lock
// (or the addressable entities' shared lock), then tree lock, then the links lock: FullName
// holds its entity lock while it navigates and asks its parent's FullName, so nothing that
// holds a tree lock may take an entity lock, its own or another's. A navigation holds its own
// tree lock while it calls the neighbours' IQzTreeNode puts, which take theirs (put_Parent
// among them, which therefore reads the descent caches without the entity lock); the last
// release takes no neighbour's lock but the links lock.
//
// The item lock guards the symbolic data item an entity keeps, which its entity lock and the
// addressable entities' shared lock both read and put Data replaces; it is innermost, as the
// links lock is: nothing is called while it is held, and a replaced item is let go after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "caldata/ambrel.h"
#include "caldata/ambrel_server.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/ptr.h"
#include "entity_factory.h"
#include "kernel/assign_msg_group.h"
#include "symtree/symbolic_tree.h"

namespace caldata {

class EntityCore {
  public:
    // Called once on every new entity before it is handed out.
    void Initialize(IQzTreeNode* node, tagQzSymbolicType type, IQzAmbrel* server);
    // The entity behind an interface of one of this component's entity objects, else null.
    static EntityCore* coreOf(IUnknown* object);

    void setOwnsNode() { ownsNode_ = true; }
    void setCreatedAsFirstChild() { createdAsFirstChild_ = true; }
    IQzTreeNode* node() const { return node_.get(); }
    IQzAmbrel* server() const { return server_.get(); }
    tagQzSymbolicType entityType() const { return type_; }
    int32_t group() const { return group_; }
    IQzCalEntity* entity() { return selfEntity(); }

    // The item of `node`, or of this entity's own node (cached) when null; null when the node
    // carries none. Raises E_NOINTERFACE when the entity has no node.
    com::Ptr<IQzSymbolicData> GetSymbolicData(IQzTreeNode* node = nullptr);
    // The entity of a neighbouring symbolic node, through this entity's factory.
    com::Ptr<IQzCalEntity> CreateNeighbourEntity(IQzTreeNode* node, int16_t descriptor);
    // The parent when the entity lies inside an array or a structure, else null. Takes the
    // tree lock, never the entity lock.
    com::Ptr<IQzTreeNode> GetContainerParent(bool fetch);
    // The parameter name of the value entities' messages; "UNKNOWN" without an item.
    const std::u16string& LoadParameterName();
    // The entity of `name`, relative to this entity first, else from the tree's root.
    com::Ptr<IQzCalEntity> GetNamedNode(std::u16string_view name);
    // The entity of the first symbolic child named `name`.
    com::Ptr<IQzCalEntity> GetChildWithName(std::u16string_view name);

  protected:
    EntityCore() = default;
    virtual ~EntityCore() = default;
    virtual IQzCalEntity* selfEntity() = 0;
    virtual IQzTreeNode* selfNode() = 0;
    // A reference to this entity unless its last one has gone already.
    virtual bool tryTakeReference() = 0;

    HRESULT constructEntity();
    void releaseEntity();

    // IQzCalEntity
    HRESULT fullName(BSTR* fullName);
    HRESULT entityName(BSTR* entityName);
    HRESULT isArrayDescendent(VARIANT_BOOL* descendent);
    HRESULT nonAddrText(int32_t column, int32_t row, BSTR* text);
    HRESULT nonAddrColumn(BSTR text, int32_t row, int32_t* column);
    HRESULT nonAddrRows(int32_t* rows);
    HRESULT nonAddrColumns(int32_t* columns);
    HRESULT entityTypeOut(tagQzSymbolicType* type);
    HRESULT isStructDescendent(VARIANT_BOOL* descendent);
    // IQzTreeNode
    HRESULT insertNode(IQzTreeNode* node, tagQzInsertLocation location);
    HRESULT detachNode();
    HRESULT getNext(IQzTreeNode** next);
    HRESULT putNext(IQzTreeNode* next);
    HRESULT getPrevious(IQzTreeNode** previous);
    HRESULT putPrevious(IQzTreeNode* previous);
    HRESULT getFirstChild(IQzTreeNode** child);
    HRESULT putFirstChild(IQzTreeNode* child);
    // The type descriptor a new first child is made with: -1, unless this is an array on a
    // live module whose element the module describes (ConfigFileType 18); then the number its
    // raw data holds after the element count.
    int16_t elementDescriptor(IQzTreeNode* child);
    HRESULT getParent(IQzTreeNode** parent);
    HRESULT putParent(IQzTreeNode* parent);
    HRESULT siblingCount(int32_t* count);
    HRESULT childCount(int32_t* count);
    HRESULT getData(IDispatch** data);
    HRESULT putData(IDispatch* data);
    // IQzAssignMsgGroup
    HRESULT getGroup(int32_t* group);
    HRESULT putGroup(int32_t group);

    // The locks derived classes take for their own interfaces.
    std::recursive_mutex entityLock_;
    std::recursive_mutex treeLock_;

  private:
    // The thread's error information as the caller left it when the last reference went.
    // Tearing an entity down calls its neighbours, its node and, with the last references, the
    // server, each of which may set or clear that information; a caller that drops an entity
    // right after a failed call must still find the failure. Declared before every member that
    // holds a reference, so that it is put back after their release and all it sets off.
    class CallersErrorKeeper {
      public:
        CallersErrorKeeper() = default;
        CallersErrorKeeper(const CallersErrorKeeper&) = delete;
        CallersErrorKeeper& operator=(const CallersErrorKeeper&) = delete;
        void take() {
            if (!taken_) GetErrorInfo(0, kept_.put());
            taken_ = true;
        }
        ~CallersErrorKeeper() {
            if (taken_) SetErrorInfo(0, kept_.get());
        }

      private:
        com::Ptr<IErrorInfo> kept_;
        bool taken_ = false;
    };
    CallersErrorKeeper callersError_;

    enum Around { Next, Previous };
    HRESULT neighbour(Around which, IQzTreeNode** out);
    void insertNodeLocked(IQzTreeNode* node, tagQzInsertLocation location);
    void removeFromTree();
    // Takes this entity out of the place it has before it is inserted elsewhere: its siblings
    // and its parent's first-child link no longer name it. Takes its tree lock.
    void leavePlace();
    // The entity a weak link of this entity names, counted, or null when it names none or
    // one whose last reference has gone.
    static com::Ptr<IQzTreeNode> follow(EntityCore* const& link);
    // Sibling links come in pairs: `before`'s next is `after` exactly when `after`'s previous
    // is `before`, so an entity that goes away finds every sibling link naming it. Joins the
    // two (either may be null), first undoing the pairs they leave. Under the links lock.
    static void joinLocked(EntityCore* before, EntityCore* after);
    // Under the links lock: takes this entity out of its siblings' links, joining them to
    // each other or leaving them without a link, and clears the first-child link that names
    // this entity.
    void unlinkFromNeighboursLocked(bool joinSiblings);
    // First-child links come in pairs too: `parent`'s first child is `child` exactly when
    // `child` is the first child of `parent`, so an entity that goes away finds the link naming
    // it, whoever put it there. Links the two (either may be null), first undoing the pairs
    // they leave. Under the links lock.
    static void linkFirstChildLocked(EntityCore* parent, EntityCore* child);
    void tearDownOwnedNode();
    com::Ptr<IQzTreeNode> parentLocked();
    // Asked of the symbolic tree once; the answer is kept without a lock, as GetContainerParent
    // needs it under the tree lock while the descent getters fill it under the entity lock.
    bool hasAncestorOfType(tagQzSymbolicType type, std::atomic<int32_t>& cache);
    HRESULT descent(const char* method, tagQzSymbolicType type, std::atomic<int32_t>& cache,
                    VARIANT_BOOL* descendent);
    void traceEntry(const char* signature);
    // The non-addressable table of an enumeration entity, or null.
    SAFEARRAY* nonAddrTable(com::Variant& holder);

    tagQzSymbolicType type_ = tagQzSymbolicType::SymGrouping;
    int32_t group_ = -1;
    com::Ptr<IQzTreeNode> node_;
    CEntityFactory factory_;
    com::Ptr<IQzAmbrel> server_;
    com::Ptr<IQzTreeNode> parent_;
    // Weak links, read and written under the links lock only.
    EntityCore* firstChild_ = nullptr;
    EntityCore* next_ = nullptr;
    EntityCore* previous_ = nullptr;
    EntityCore* firstChildOf_ = nullptr;  // the entity whose first-child link names this one
    std::u16string name_;
    bool nameRead_ = false;
    com::Ptr<IQzTreeNode> containerParent_;
    bool mayHaveContainer_ = true;
    bool ownsNode_ = false;
    std::u16string parameterName_;
    std::mutex itemLock_;
    com::Ptr<IQzSymbolicData> symbolicData_;  // under itemLock_
    std::atomic<int32_t> arrayDescendent_{-1};
    std::atomic<int32_t> structDescendent_{-1};
    bool createdAsFirstChild_ = false;
};

// Takes a node that belongs to one entity alone apart: its children first, then itself, each
// detached so that the nodes' links let them go.
void tearDownNode(IQzTreeNode* node);

namespace detail {
// com::SupportErrorInfo over the interfaces of a list, leaving out implementation mixins (such
// as com::ConnectionPoints).
template <class Done, class... Entries>
struct ErrorInfoOver {
    using type = Done;
};
template <class... Done, class First, class... Rest>
struct ErrorInfoOver<com::SupportErrorInfo<Done...>, First, Rest...> {
    using type = typename std::conditional_t<
        requires { typename First::ImplementedInterface; },
        ErrorInfoOver<com::SupportErrorInfo<Done...>, Rest...>,
        ErrorInfoOver<com::SupportErrorInfo<Done..., First>, Rest...>>::type;
};
}  // namespace detail

// The COM object of an entity class: Derived's own interfaces (More...) come first.
template <class Derived, class... More>
class EntityObject
    : public com::Object<Derived, More..., IQzCalEntity, IQzTreeNode, IQzAssignMsgGroup,
                         typename detail::ErrorInfoOver<com::SupportErrorInfo<>, More...,
                                                        IQzCalEntity, IQzTreeNode,
                                                        IQzAssignMsgGroup>::type>,
      public EntityCore {
  public:
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzCalEntity>,
                                                com::Marked<0x20000, IQzTreeNode>,
                                                com::Marked<0x30000, IQzAssignMsgGroup>>;

    HRESULT finalConstruct() { return constructEntity(); }
    void finalRelease() { releaseEntity(); }

    HRESULT get_FullName(BSTR* v) override { return fullName(v); }
    HRESULT get_EntityName(BSTR* v) override { return entityName(v); }
    HRESULT get_IsArrayDescendent(VARIANT_BOOL* v) override { return isArrayDescendent(v); }
    HRESULT GetNonAddrText(int32_t column, int32_t row, BSTR* text) override {
        return nonAddrText(column, row, text);
    }
    HRESULT GetNonAddrColumn(BSTR text, int32_t row, int32_t* column) override {
        return nonAddrColumn(text, row, column);
    }
    HRESULT get_NumberOfNonAddrRows(int32_t* v) override { return nonAddrRows(v); }
    HRESULT get_NumberOfNonAddrColumns(int32_t* v) override { return nonAddrColumns(v); }
    HRESULT get_EntityType(tagQzSymbolicType* v) override { return entityTypeOut(v); }
    HRESULT get_IsStructDescendent(VARIANT_BOOL* v) override { return isStructDescendent(v); }

    HRESULT InsertNode(IQzTreeNode* node, tagQzInsertLocation location) override {
        return insertNode(node, location);
    }
    HRESULT DetachNode() override { return detachNode(); }
    HRESULT get_Next(IQzTreeNode** v) override { return getNext(v); }
    HRESULT put_Next(IQzTreeNode* v) override { return putNext(v); }
    HRESULT get_Previous(IQzTreeNode** v) override { return getPrevious(v); }
    HRESULT put_Previous(IQzTreeNode* v) override { return putPrevious(v); }
    HRESULT get_FirstChild(IQzTreeNode** v) override { return getFirstChild(v); }
    HRESULT put_FirstChild(IQzTreeNode* v) override { return putFirstChild(v); }
    HRESULT get_Parent(IQzTreeNode** v) override { return getParent(v); }
    HRESULT put_Parent(IQzTreeNode* v) override { return putParent(v); }
    HRESULT get_SiblingCount(int32_t* v) override { return siblingCount(v); }
    HRESULT get_ChildCount(int32_t* v) override { return childCount(v); }
    HRESULT get_Data(IDispatch** v) override { return getData(v); }
    HRESULT put_Data(IDispatch* v) override { return putData(v); }

    HRESULT get_Group(int32_t* v) override { return getGroup(v); }
    HRESULT put_Group(int32_t v) override { return putGroup(v); }

  protected:
    ~EntityObject() override = default;
    IQzCalEntity* selfEntity() override { return this; }
    IQzTreeNode* selfNode() override { return this; }
    bool tryTakeReference() override { return this->internalTryAddRef(); }
};

// The plain entity (coclass QzCalEntity): groupings, data sources, dynamic items.
class CEntity : public EntityObject<CEntity> {
  protected:
    ~CEntity() override = default;
};

}  // namespace caldata
