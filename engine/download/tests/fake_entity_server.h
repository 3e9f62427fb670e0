// A calibration data server that plays a module's configuration entities by name and by
// parameter identifier: each entity holds a scaled value text, records every text written to
// it with the cache mode it was written in, and may have a first member. An entity may refuse
// reads or writes. The server hands out the data access it is given (`harnix`), none by
// default. What else a data server does is not played (E_NOTIMPL).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "caldata/ambrel.h"
#include "com/bstr.h"
#include "com/object.h"
#include "image/harnix.h"
#include "symtree/symbolic_tree.h"

namespace download::test {

// Value, cache mode and tree position are reached through different interfaces of one object, so a
// mode set through one applies to a write made through another. The value, the mode and the list
// of writes are guarded by lock_; the two refusal flags and `member` are read without it, so set
// them before another thread uses the entity.
class FakeEntity : public com::Object<FakeEntity, IQzCalEntity, IQzCalValueEntity,
                                      IQzCalAddressableEntity, IQzTreeNode> {
  public:
    // The starting value is not a write: writes() stays empty until put_ScaledValue succeeds.
    explicit FakeEntity(std::string value = {}) : value_(std::move(value)) {}

    // "text@mode" of every write, in order.
    std::vector<std::string> writes() {
        // The list is returned as a copy made under the lock, so a test can walk through it while
        // the entity is still being written.
        std::lock_guard guard(lock_);
        return writes_;
    }
    std::string value() {
        std::lock_guard guard(lock_);
        return value_;
    }
    bool refusesReads = false;
    bool refusesWrites = false;
    // Null stands for an entity without members; get_FirstChild then succeeds with a null child.
    com::Ptr<FakeEntity> member;

    // IQzCalValueEntity
    HRESULT put_ScaledValue(BSTR value) override {
        // Refused before anything changes, so neither the value nor the list of writes shows the
        // attempt.
        if (refusesWrites) return E_FAIL;
        std::lock_guard guard(lock_);
        value_ = com::bstrToAnsi(value);
        // The mode goes in as its number: the text "12" written while mode_ is 2 is recorded as
        // "12@2".
        writes_.push_back(value_ + "@" + std::to_string(mode_));
        return S_OK;
    }
    HRESULT get_ScaledValue(BSTR* value) override {
        // A refused read leaves the caller's pointer as it was; it is not set to null.
        if (refusesReads) return E_FAIL;
        // The caller gets a new BSTR, given up by detach, and has to free it.
        std::lock_guard guard(lock_);
        *value = com::Bstr(std::string_view(value_)).detach();
        return S_OK;
    }
    HRESULT put_ScaledFloat(double) override { return E_NOTIMPL; }
    HRESULT get_ScaledFloat(double*) override { return E_NOTIMPL; }
    // IQzCalAddressableEntity
    HRESULT put_CacheMode(tagQzCacheMode mode) override {
        std::lock_guard guard(lock_);
        // Counts for later writes only; entries already recorded keep the mode they were made in.
        mode_ = mode;
        return S_OK;
    }
    HRESULT get_CacheMode(tagQzCacheMode* mode) override {
        std::lock_guard guard(lock_);
        *mode = tagQzCacheMode(mode_);
        return S_OK;
    }
    HRESULT GetLocation(tagQzAddressingMode*, int32_t*, int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Size(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_RawData(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_RawData(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_IsModified(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT FlushCache() override { return E_NOTIMPL; }
    HRESULT ClearCache() override { return E_NOTIMPL; }
    HRESULT put_Timeout(int16_t) override { return E_NOTIMPL; }
    HRESULT get_Timeout(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_Retry(int16_t) override { return E_NOTIMPL; }
    HRESULT get_Retry(int16_t*) override { return E_NOTIMPL; }
    HRESULT ClearAddressCache() override { return E_NOTIMPL; }
    HRESULT put_WriteMethod(tagQzWriteMethod) override { return E_NOTIMPL; }
    HRESULT get_WriteMethod(tagQzWriteMethod*) override { return E_NOTIMPL; }
    // IQzTreeNode
    HRESULT get_FirstChild(IQzTreeNode** child) override {
        *child = nullptr;
        // Detach hands the caller a reference of its own, which it must release; `member` keeps
        // the entity's.
        if (member) *child = com::Ptr<IQzTreeNode>(member.as<IQzTreeNode>()).detach();
        return S_OK;
    }
    HRESULT InsertNode(IQzTreeNode*, tagQzInsertLocation) override { return E_NOTIMPL; }
    HRESULT DetachNode() override { return E_NOTIMPL; }
    HRESULT get_Next(IQzTreeNode**) override { return E_NOTIMPL; }
    HRESULT put_Next(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT get_Previous(IQzTreeNode**) override { return E_NOTIMPL; }
    HRESULT put_Previous(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT put_FirstChild(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT get_Parent(IQzTreeNode**) override { return E_NOTIMPL; }
    HRESULT put_Parent(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT get_SiblingCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_ChildCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Data(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_Data(IDispatch*) override { return E_NOTIMPL; }
    // IQzCalEntity
    HRESULT get_FullName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_EntityName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_IsArrayDescendent(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetNonAddrText(int32_t, int32_t, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetNonAddrColumn(BSTR, int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT get_NumberOfNonAddrRows(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_NumberOfNonAddrColumns(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_EntityType(tagQzSymbolicType*) override { return E_NOTIMPL; }
    HRESULT get_IsStructDescendent(VARIANT_BOOL*) override { return E_NOTIMPL; }

  protected:
    // Protected, so code outside cannot put an entity on the stack or delete it; its life is left
    // to the reference count.
    ~FakeEntity() = default;

  private:
    std::mutex lock_;
    std::string value_;
    // A write before any put_CacheMode is recorded with the number of readWrite.
    int32_t mode_ = readWrite;
    std::vector<std::string> writes_;
};

// Tests make the entities through entity() and entityWithId(); the interface's lookups only find
// what is there and make nothing. Names and identifiers are kept apart, so an entity made under a
// name is not found by an identifier, nor the other way round. No lock guards the maps: make the
// entities before another thread looks them up.
class FakeEntityServer : public com::Object<FakeEntityServer, IQzAmbrel> {
  public:
    // The entity `name` ("ConfigFile._..."), made on first use.
    com::Ptr<FakeEntity> entity(const std::string& name, std::string value = {}) {
        // The index operator adds an empty pointer for a new name, which is filled at once.
        // `value` counts on first use only: entity("A", "1") followed by entity("A", "2") gives
        // the same entity, still holding "1".
        auto& held = byName_[name];
        if (!held) held = com::make<FakeEntity>(std::move(value));
        return held;
    }
    com::Ptr<FakeEntity> entityWithId(int32_t id, std::string value = {}) {
        // As for names: a later call with the same identifier ignores its `value`.
        auto& held = byId_[id];
        if (!held) held = com::make<FakeEntity>(std::move(value));
        return held;
    }

    // The entity passed first is ignored, so a name is not looked up relative to it; it has to
    // match the whole name given to entity().
    HRESULT GetEntityByName(IQzCalEntity*, BSTR name, IQzCalEntity** found) override {
        return hand(byName_, com::bstrToAnsi(name), found);
    }
    HRESULT GetEntityByID(IQzCalEntity*, int32_t id, IQzCalEntity** found) override {
        return hand(byId_, id, found);
    }
    // Set by the test. The server keeps its own reference and gives a further one to each caller
    // of get_Harnix.
    com::Ptr<IQzHarnix> harnix;

    HRESULT put_Harnix(IQzHarnix*) override { return E_NOTIMPL; }
    HRESULT get_Harnix(IQzHarnix** access) override {
        // Without a data access the caller's pointer is left untouched, unlike in hand(), which
        // clears it first.
        if (!harnix) return E_NOTIMPL;
        *access = com::Ptr<IQzHarnix>(harnix).detach();
        return S_OK;
    }
    HRESULT put_SymbolicTree(IQzSymbolicTree*) override { return E_NOTIMPL; }
    HRESULT get_SymbolicTree(IQzSymbolicTree**) override { return E_NOTIMPL; }
    HRESULT get_RootEntity(IQzCalEntity**) override { return E_NOTIMPL; }
    HRESULT ReadData(tagQzAddressingMode, int32_t, int32_t, int32_t, int16_t, int16_t,
                     VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT WriteData(tagQzAddressingMode, int32_t, int32_t, int16_t, int16_t, VARIANT,
                      tagQzWriteMethod) override {
        return E_NOTIMPL;
    }
    HRESULT put_DefaultCacheMode(tagQzCacheMode) override { return E_NOTIMPL; }
    HRESULT get_DefaultCacheMode(tagQzCacheMode*) override { return E_NOTIMPL; }
    HRESULT put_ByteOrder(tagQzByteOrder) override { return E_NOTIMPL; }
    HRESULT get_ByteOrder(tagQzByteOrder*) override { return E_NOTIMPL; }
    HRESULT put_DefaultWriteMethod(tagQzWriteMethod) override { return E_NOTIMPL; }
    HRESULT get_DefaultWriteMethod(tagQzWriteMethod*) override { return E_NOTIMPL; }
    HRESULT put_Configuration(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Configuration(BSTR*) override { return E_NOTIMPL; }

  protected:
    ~FakeEntityServer() = default;

  private:
    // Serves both maps. `found` is null after a failure, and after a success it holds a reference
    // the caller must release.
    template <class Key>
    static HRESULT hand(const std::map<Key, com::Ptr<FakeEntity>>& entities, const Key& key,
                        IQzCalEntity** found) {
        *found = nullptr;
        auto at = entities.find(key);
        // A name or identifier the test did not make fails the lookup, which is how a test plays a
        // module that lacks an entity.
        if (at == entities.end()) return E_INVALIDARG;
        *found = com::Ptr<IQzCalEntity>(at->second.template as<IQzCalEntity>()).detach();
        return S_OK;
    }

    std::map<std::string, com::Ptr<FakeEntity>> byName_;
    std::map<int32_t, com::Ptr<FakeEntity>> byId_;
};

}  // namespace download::test
