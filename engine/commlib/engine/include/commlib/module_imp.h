// The implementation behind a module. tvlLocalModule is the group of the module's loose items
// (tvlLocalGroup) and adds the module's groups, its item value cache, the module file's
// description, the data-link record of its reads and writes, the communication and dependency
// switches and the module-type item (token 15, held by the library, never visible).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/guid.h"
#include "com/ptr.h"
#include "commlib/element.h"
#include "commlib/group_imp.h"
#include "commlib/hash_table.h"
#include "commlib/module_file_info.h"
#include "commlib/module_readers.h"
#include "commlib/session_types.h"
#include "commlib/token_file_records.h"

struct IQzAmbrel;
struct IQzWnxDevice;
class tvlActualItem;
class tvlArray;
class tvlPort;
class tvlGroup;
class tvlItem;
class tvlModule;
class tvlSystem;

class tvlModuleImp {
  public:
    tvlModuleImp() = default;
    virtual ~tvlModuleImp() = default;
    tvlModuleImp(const tvlModuleImp&) = delete;
    tvlModuleImp& operator=(const tvlModuleImp&) = delete;

    virtual TVLStatus addAllArrays() = 0;
    virtual TVLStatus addArray(uint16_t arrayToken, tvlArray** array) = 0;
    virtual TVLStatus addGroup(tvlGroup** group) = 0;
    virtual tvlArray* array(uint16_t position) = 0;
    virtual TVLStatus checkWriteDeps(uint16_t& count) = 0;
    virtual void clearArrays() = 0;
    virtual void clearDesiredValues() = 0;
    virtual void clearGroups() = 0;
    virtual void comDisable() = 0;
    virtual void comEnable() = 0;
    virtual short comIsEnabled() = 0;
    virtual TVLStatus depDisable(uint32_t key) = 0;
    virtual void depEnable() = 0;
    virtual short depIsEnabled() = 0;
    virtual void depopulate() = 0;
    virtual tvlArray* findArray(uint16_t arrayToken) = 0;
    virtual uint32_t getAddress() = 0;
    virtual void getDLAMinVersion(tvlValue& first, tvlValue& second, tvlValue& third) = 0;
    virtual uint16_t getDLTimeout() = 0;
    virtual uint16_t getDLTries() = 0;
    virtual tvlSystem* getSystem() = 0;
    virtual uint16_t getType() = 0;
    virtual tvlGroup* group(uint16_t position) = 0;
    virtual short hasDesiredValues() = 0;
    virtual uint16_t numArrays() = 0;
    virtual uint16_t numGroups() = 0;
    virtual TVLStatus ping() = 0;
    virtual TVLStatus populate() = 0;
    virtual TVLStatus removeArray(uint16_t arrayToken) = 0;
    virtual TVLStatus removeGroup(tvlGroup* group) = 0;
    virtual TVLStatus resolveWriteDeps() = 0;
    virtual void setDLAMinVersion(const tvlValue& first, const tvlValue& second,
                                  const tvlValue& third) = 0;
    virtual void setDLTimeout(uint16_t ms) = 0;
    virtual void setDLTries(uint16_t tries) = 0;
    virtual TVLStatus setItemValue(uint32_t token, const tvlValue& value) = 0;
    virtual TVLStatus write() = 0;
    virtual void* getDataSource(const GUID& interfaceId) = 0;
    virtual short getIsDebugSession() = 0;
    virtual TVLStatus getSecurityDomain(_SecurityDomainEnum* domain, uint16_t* level) = 0;
    virtual uint16_t getSecurityLevel() = 0;
    virtual TVLStatus getPassword(_PasswordTypeEnum* type, char* buffer, uint16_t* size) = 0;
    virtual short getIsVornConnection() = 0;
    virtual void setIsVornConnection(short value) = 0;
    virtual int32_t getHarnessKeyStatus() = 0;
    virtual void setHarnessKeyStatus(int32_t status) = 0;
    virtual uint32_t getHarnessKeyInstance() = 0;
    virtual void setHarnessKeyInstance(uint32_t instance) = 0;
    virtual tvlLocalModule* localModule() { return nullptr; }
    // The secured form's set-up, right after the module file's description is loaded: the
    // session record, the product id naming the production configuration, the device of the
    // secured session. Throws tvlSecuredModuleError or com::ComError.
    virtual void setupSecured(const _SessionInitStruct& session, const char* productId,
                              IQzWnxDevice* device) = 0;
};

class tvlLocalModule : public tvlLocalGroup, public tvlModuleImp {
  public:
    static constexpr uint32_t kModuleTypeToken = 15;

    tvlLocalModule(tvlModule* facade, tvlSystem* system, uint16_t type, uint32_t address);
    ~tvlLocalModule() override;

    // tvlGroupImp
    TVLStatus checkReadDeps(uint16_t& count) override;
    TVLStatus read(uint32_t maximumAge, uint16_t level) override;
    void destroyContents() override;
    // Loads the module file's description and adds the module-type item.
    void initialise() override;
    tvlModuleImp* moduleImp() override { return this; }

    // tvlModuleImp
    TVLStatus addAllArrays() override;
    TVLStatus addArray(uint16_t arrayToken, tvlArray** array) override;
    TVLStatus addGroup(tvlGroup** group) override;
    tvlArray* array(uint16_t position) override;
    TVLStatus checkWriteDeps(uint16_t& count) override;
    void clearArrays() override;
    void clearDesiredValues() override;
    void clearGroups() override;
    void comDisable() override;
    void comEnable() override;
    short comIsEnabled() override;
    TVLStatus depDisable(uint32_t key) override;
    void depEnable() override;
    short depIsEnabled() override;
    void depopulate() override;
    tvlArray* findArray(uint16_t arrayToken) override;
    uint32_t getAddress() override { return address_; }
    void getDLAMinVersion(tvlValue& first, tvlValue& second, tvlValue& third) override;
    uint16_t getDLTimeout() override;
    uint16_t getDLTries() override;
    tvlSystem* getSystem() override { return system_; }
    uint16_t getType() override { return type_; }
    tvlGroup* group(uint16_t position) override;
    short hasDesiredValues() override;
    uint16_t numArrays() override;
    uint16_t numGroups() override;
    TVLStatus ping() override;
    TVLStatus populate() override;
    TVLStatus removeArray(uint16_t arrayToken) override;
    TVLStatus removeGroup(tvlGroup* group) override;
    TVLStatus resolveWriteDeps() override;
    void setDLAMinVersion(const tvlValue& first, const tvlValue& second,
                          const tvlValue& third) override;
    void setDLTimeout(uint16_t ms) override;
    void setDLTries(uint16_t tries) override;
    TVLStatus setItemValue(uint32_t token, const tvlValue& value) override;
    TVLStatus write() override;
    void* getDataSource(const GUID& interfaceId) override;
    short getIsDebugSession() override;
    TVLStatus getSecurityDomain(_SecurityDomainEnum* domain, uint16_t* level) override;
    uint16_t getSecurityLevel() override;
    TVLStatus getPassword(_PasswordTypeEnum* type, char* buffer, uint16_t* size) override;
    short getIsVornConnection() override { return vornConnection_; }
    void setIsVornConnection(short value) override { vornConnection_ = value; }
    int32_t getHarnessKeyStatus() override { return harnessKeyStatus_; }
    void setHarnessKeyStatus(int32_t status) override { harnessKeyStatus_ = status; }
    uint32_t getHarnessKeyInstance() override { return harnessKeyInstance_; }
    void setHarnessKeyInstance(uint32_t instance) override { harnessKeyInstance_ = instance; }
    tvlLocalModule* localModule() override { return this; }
    void setupSecured(const _SessionInitStruct& session, const char* productId,
                      IQzWnxDevice* device) override;

    // The cache entry of the key with one reference for the caller, made when needed.
    TVLStatus acquireActualItem(uint32_t token, uint16_t array, tvlActualItem** entry);
    TVLStatus releaseActualItem(uint32_t token, uint16_t array);
    // The entry's own bookkeeping in the cache.
    TVLStatus insertEntry(tvlActualItem* entry);
    void removeEntry(tvlActualItem* entry);
    // A group's start-up registers it here (AddGroup, 501).
    TVLStatus appendGroup(tvlGroup* group);
    // A group's destruction takes it out.
    void unlinkGroup(tvlGroup* group);
    const std::vector<tvlGroup*>& groups() const { return groups_; }
    // An array's start-up registers it here in array-token order (AddArray, 500); its
    // destruction takes it out.
    TVLStatus insertArray(tvlArray* array);
    void unlinkArray(tvlArray* array);
    const std::vector<tvlArray*>& arrays() const { return arrays_; }

    tvlModule* moduleFacade() const { return facade_; }
    tvlMARBELStore& store() { return store_; }
    const tvlModuleFileInfo& fileInfo() const { return fileInfo_; }
    const tvlDLInfo& dlRecord() const { return dl_; }
    // The port's local address of its current protocol, 0 without port.
    uint32_t localAddress();
    tvlPort* port();
    // The module's source: the simulator file on the simulator port, else its module file.
    // The share keeps the file alive while another thread's open evicts it from the catalogue.
    std::shared_ptr<tvlModuleSource> source();
    // The lookup table of the number, read from the source on first use and kept for the
    // module's life; null when the source has none. Under the facade lock. A load passes the
    // file it reads, so that nothing else is asked while that file is held.
    const tvlModuleTable* findTable(uint16_t number, tvlModuleSource* from = nullptr);
    // The decrypted module password (a copy); setting it also refreshes the password of the
    // port's devices that serve this module. Under the facade lock.
    tvlValue passwordValue();
    TVLStatus setPasswordValue(const tvlValue& password);

  private:
    // The secured module's calibration data server over the production configuration's tree
    // and a new data access (local_module_secured.cpp).
    void setupAmbrel();
    // The secured module's own ping, through its data server.
    TVLStatus pingDataServer();
    // Ends the secured session and closes its device; every failure is ignored.
    void closeSecuredSession();

    // Every entry of the cache, for the module's own walks.
    std::vector<tvlActualItem*> entries();
    // The groups in creation order, then the arrays in array-token order: the order in which
    // the module's dependency checks and resolution visit them after its own items.
    std::vector<tvlGroup*> groupsThenArrays() const;

    tvlModule* facade_;
    tvlSystem* system_;
    uint16_t type_;
    uint32_t address_;
    tvlHashTable<tvlActualItem> cache_{256, 0};
    std::vector<tvlGroup*> groups_;
    std::vector<tvlArray*> arrays_;
    short communication_ = 1;
    short dependencies_ = 1;
    tvlDLInfo dl_;
    tvlMARBELStore store_;
    tvlModuleFileInfo fileInfo_;
    tvlValue password_;
    std::vector<std::unique_ptr<tvlModuleTable>> tables_;
    tvlItem* typeItem_ = nullptr;
    _SessionInitStruct session_{};
    // The secured module's data server (null for a plain module) and product id.
    com::Ptr<IQzAmbrel> dataServer_;
    std::string productId_;
    short vornConnection_ = 0;
    int32_t harnessKeyStatus_ = 0;
    uint32_t harnessKeyInstance_ = 0;
};
