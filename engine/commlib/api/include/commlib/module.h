// tvlModule: one engine control module on the system's data link, known by its module type
// and address. It is itself the group of its loose items; it owns its groups, the item value
// cache that every item of it shares, the data-link settings of its reads and writes, a
// communication switch and a dependency switch, and writes every pending desired value in one
// pass (write). Its system makes and deletes it.
//
// Every member runs under the module's lock.
#pragma once

#include <cstdint>

#include "com/guid.h"
#include "commlib/group.h"
#include "commlib/session_types.h"

struct IQzWnxDevice;
class tvlArray;
class tvlModuleImp;
class tvlSystem;

class tvlModule : public tvlGroup {
  public:
    ~tvlModule() override;

    virtual void* getDataSource(const GUID& interfaceId);
    virtual short getIsDebugSession();
    // TVL_NO_VAL: the outputs are left alone.
    virtual TVLStatus getSecurityDomain(_SecurityDomainEnum* domain, uint16_t* level);
    virtual uint16_t getSecurityLevel();
    // Fills the outputs only when all are given and the buffer holds more than 6 characters.
    virtual TVLStatus getPassword(_PasswordTypeEnum* type, char* buffer, uint16_t* size);
    virtual short getIsVornConnection();
    virtual void setIsVornConnection(short value);
    virtual int32_t getHarnessKeyStatus();
    virtual void setHarnessKeyStatus(int32_t status);
    virtual void setHarnessKeyInstance(uint32_t instance);
    virtual uint32_t getHarnessKeyInstance();

    // Every item of the module file, then every array of it with all its items.
    TVLStatus populate();
    // Drops groups and items and empties the value cache; settings stay.
    void depopulate();
    TVLStatus addGroup(tvlGroup** group = nullptr);
    // TVL_NO_VAL for null or another module's group (its RemoveGroup is still posted).
    TVLStatus removeGroup(tvlGroup* group);
    void clearGroups();
    tvlGroup* group(uint16_t position);
    uint16_t numGroups();

    // The array of the token, made when the module has none yet (AddArray, 500); arrays are
    // kept in array-token order.
    TVLStatus addArray(uint16_t arrayToken, tvlArray** array = nullptr);
    // Every array of the module file; TVL_INV_TYPE without module file.
    TVLStatus addAllArrays();
    // TVL_NO_VAL for an array token the module has no array of.
    TVLStatus removeArray(uint16_t arrayToken);
    void clearArrays();
    tvlArray* array(uint16_t position);
    tvlArray* findArray(uint16_t arrayToken);
    uint16_t numArrays();

    TVLStatus checkWriteDeps(uint16_t& count);
    TVLStatus resolveWriteDeps();
    // Sends every pending desired value of the module, its groups and arrays.
    TVLStatus write();
    // Writes one token's value at once; TVL_INV_CTX while desired values are pending.
    TVLStatus setItemValue(uint32_t token, const tvlValue& value);
    short hasDesiredValues();
    void clearDesiredValues();

    void comEnable();
    void comDisable();
    short comIsEnabled();
    void depEnable();
    // TVL_INV_KEY unless the key is TVL_DEP_OVERRIDE_KEY.
    TVLStatus depDisable(uint32_t key);
    short depIsEnabled();

    // 0: the adapter file's default.
    void setDLTimeout(uint16_t ms);
    uint16_t getDLTimeout();
    void setDLTries(uint16_t tries);
    uint16_t getDLTries();
    // "major[.minor]" texts; an empty text sets none.
    void setDLAMinVersion(const tvlValue& first, const tvlValue& second, const tvlValue& third);
    // The effective minimum versions, the adapter file's defaults included ("" where none).
    void getDLAMinVersion(tvlValue& first, tvlValue& second, tvlValue& third);

    // Whether the module still answers as the type it was made for, with the same module file.
    TVLStatus ping();
    uint32_t getAddress();
    uint16_t getType();
    tvlSystem& getSystem();

    tvlModuleImp* obj();
    const tvlModuleImp* obj() const;

  private:
    friend class tvlLocalSystem;
    tvlModule(tvlSystem* system, uint16_t type, uint32_t address);
    // A module of the secured session: as above, then its data source is set up over the
    // device for the product's production configuration. Throws what the set-up throws
    // (tvlSecuredModuleError, com::ComError), the module then undone.
    tvlModule(tvlSystem* system, uint16_t type, uint32_t address, const char* productId,
              IQzWnxDevice* device, const _SessionInitStruct& session);

    template <class R, class F>
    R forwardModule(R none, F call);
};
