// CQzAmbrel: the calibration data server (coclass QzAmbrel). It is wired, in any order, to a
// data access (Harnix), a symbolic tree and a configuration text; it configures itself from
// the tree's header items unless the client configured it, passes raw reads and writes through
// to the data access with itself added, and hands out entities: the root entity, by dotted name
// or by parameter identifier (entity_lookup.cpp), made by its entity factory.
//
// One IDispatch serves IQzAmbrel (DISPID | 0x10000), IQzComponentIdentification (| 0x20000),
// IQzAssignMsgGroup (| 0x30000) and IQzProcessRequest (| 0x40000), names looked up in that
// order. Failures carry error information whose chain ends "CQzAmbrel::<method>", source the
// class's ProgID.
//
// Lock order: entity locks, then configuration lock, then object lock (re-entrant), then map
// lock or the configuration value lock. The object lock is held across every call into the
// data access, the tree and the factory, so entities of one server work one at a time; the
// plain getters read single 32-bit values without it. Entities call the server under their
// own locks, so a lookup walks the entity tree without the object lock. The data access calls
// back into the server under its own lock, also when an entity calls it directly, so get
// Configuration takes no lock but the innermost one. get Harnix takes only the lock of its
// pointer, so the set processing and the data access may ask for it under their own locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "caldata/ambrel.h"
#include "caldata/ambrel_server.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "entity_factory.h"
#include "image/harnix.h"
#include "kernel/assign_msg_group.h"
#include "kernel/logger.h"
#include "kernel/msg_constants.h"
#include "kevra_process_request.h"
#include "name_search.h"
#include "xml/dom.h"

namespace caldata {

// The descriptor texts fetched from the module, by descriptor number.
using DescriptorMap = std::map<int16_t, com::Bstr>;

class CQzAmbrel : public com::Object<CQzAmbrel, IQzAmbrel, IQzComponentIdentification,
                                     IQzAssignMsgGroup, IQzProcessRequest,
                                     com::SupportErrorInfo<IQzAmbrel, IQzComponentIdentification,
                                                           IQzAssignMsgGroup, IQzProcessRequest>> {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_QzAmbrel, "Halvard.QzAmbrel.1", "Halvard.QzAmbrel", "Halvard QzAmbrel Class",
        "Both",         LIBID_QzLAMBRELLib};
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzAmbrel>, com::Marked<0x20000, IQzComponentIdentification>,
        com::Marked<0x30000, IQzAssignMsgGroup>, com::Marked<0x40000, IQzProcessRequest>>;

    HRESULT finalConstruct();

    // IQzAmbrel
    HRESULT put_Harnix(IQzHarnix* harnix) override;
    HRESULT get_Harnix(IQzHarnix** harnix) override;
    HRESULT put_SymbolicTree(IQzSymbolicTree* tree) override;
    HRESULT get_SymbolicTree(IQzSymbolicTree** tree) override;
    HRESULT get_RootEntity(IQzCalEntity** entity) override;
    HRESULT GetEntityByName(IQzCalEntity* refEntity, BSTR entityName,
                            IQzCalEntity** entity) override;
    HRESULT ReadData(tagQzAddressingMode adressType, int32_t location, int32_t offset, int32_t size,
                     int16_t timeout, int16_t retry, VARIANT* data) override;
    HRESULT WriteData(tagQzAddressingMode addressType, int32_t location, int32_t offset,
                      int16_t timeout, int16_t retry, VARIANT data,
                      tagQzWriteMethod writeMethod) override;
    HRESULT put_DefaultCacheMode(tagQzCacheMode mode) override;
    HRESULT get_DefaultCacheMode(tagQzCacheMode* mode) override;
    HRESULT put_ByteOrder(tagQzByteOrder order) override;
    HRESULT get_ByteOrder(tagQzByteOrder* order) override;
    HRESULT put_DefaultWriteMethod(tagQzWriteMethod method) override;
    HRESULT get_DefaultWriteMethod(tagQzWriteMethod* method) override;
    HRESULT GetEntityByID(IQzCalEntity* refEntity, int32_t parameterID,
                          IQzCalEntity** entity) override;
    HRESULT put_Configuration(BSTR configuration) override;
    HRESULT get_Configuration(BSTR* configuration) override;
    // IQzComponentIdentification
    HRESULT get_Version(BSTR* version) override;
    HRESULT get_Description(BSTR* description) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;
    // IQzProcessRequest
    HRESULT Process(IQzRequest* request) override;

    // For the entity factory: copies of the descriptor map, under the map lock.
    void GetDescIDMap(DescriptorMap* map);
    void PutDescIDMap(const DescriptorMap* map);
    // Raised by one with every accepted put Configuration; entities read it to know when to
    // read the configuration again.
    uint32_t configurationGeneration() const { return generation_.load(); }
    // The one entity lock of the addressable entities at or below `node` (the node of an
    // outermost array or structure, or of an entity outside any), while any of them lives.
    std::shared_ptr<std::recursive_mutex> entityLockFor(IUnknown* node);

    // The server behind an IQzAmbrel, when it is one of this component's; else null.
    static CQzAmbrel* serverBehind(IQzAmbrel* ambrel);

  protected:
    ~CQzAmbrel() = default;

  private:
    void traceEntry(const char* signature);
    // Loads and checks a configuration text (ambrel_configuration.cpp); raises on failure,
    // keeping a loaded but refused document.
    void ApplyConfiguration(BSTR text);
    void autoConfigure();
    void postAutoConfigure(const char* text, MsgSeverityTypeEnum severity, uint32_t category);
    // A header item's value text (the first path that names a node with a value), or false.
    bool headerValue(const char* path, const char* otherPath, std::string* value);
    // A lookup without reference entity (entity_lookup.cpp); null when not found.
    com::Ptr<IQzCalEntity> UseNameSearchMgr(BSTR name);
    // The new entity of a dotted path through the symbolic tree, under the object lock; null
    // when not found.
    com::Ptr<IQzCalEntity> entityOfPathLocked(std::u16string_view dotted);
    com::Ptr<IQzCalEntity> lookUpFrom(IQzCalEntity* refEntity, std::u16string_view name);
    void postNotFound(std::u16string_view name);

    std::recursive_mutex lock_;          // the object lock
    std::mutex configurationLock_;       // serialises put Configuration
    std::mutex mapLock_;                 // guards descriptors_ and entityLocks_
    std::mutex configurationValueLock_;  // guards configuration_ alone; nothing is called under it
    // Guards harnix_ alone, so that get Harnix takes no object lock; written under both.
    std::mutex harnixLock_;
    com::Ptr<IQzHarnix> harnix_;
    com::Ptr<IQzSymbolicTree> tree_;
    std::atomic<int32_t> cacheMode_{readWrite};
    std::atomic<int32_t> byteOrder_{int32_t(tagQzByteOrder::MSB)};
    std::atomic<int32_t> writeMethod_{WRITE_AUTOMATIC};
    std::atomic<int32_t> group_{-1};
    com::Ptr<IXMLDOMElement> configuration_;
    bool configuredByClient_ = false;
    std::atomic<uint32_t> generation_{0};
    com::Ptr<IQzLog> logger_;
    CEntityFactory factory_;
    std::unique_ptr<CNameSearchMgr> nameSearch_;
    CKevraProcessRequest processor_;
    DescriptorMap descriptors_;
    std::map<IUnknown*, std::weak_ptr<std::recursive_mutex>> entityLocks_;
};

}  // namespace caldata
