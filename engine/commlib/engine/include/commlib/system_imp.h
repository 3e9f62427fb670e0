// The implementation behind a system. tvlLocalSystem keeps the modules in harness-key instance
// order, the entries a detection tried, the detection rules it built (one read chain per rule,
// kept until the system closes), the connected port and the secured session's settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commlib/chain.h"
#include "commlib/element.h"
#include "commlib/event_source.h"
#include "commlib/session_types.h"
#include "commlib/status.h"
#include "commlib/token_file_records.h"

struct IQzWnxDevice;
struct IUnknown;
class tvlDetectRuleTable;
class tvlLocalConfig;
class tvlLocalPort;
class tvlLocalSystem;
class tvlModule;
class tvlModuleSource;
class tvlPort;
class tvlSystem;

class tvlSystemImp {
  public:
    explicit tvlSystemImp(tvlSystem* facade) : facade_(facade) {}
    virtual ~tvlSystemImp() = default;
    tvlSystemImp(const tvlSystemImp&) = delete;
    tvlSystemImp& operator=(const tvlSystemImp&) = delete;

    virtual TVLStatus addModule(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                                tvlModule** module, uint32_t harnessKeyInstance) = 0;
    virtual void clearModules() = 0;
    virtual void connect(tvlPort& port) = 0;
    virtual TVLStatus detect(uint32_t mask) = 0;
    virtual void disconnect(tvlPort& port) = 0;
    virtual tvlModule* findModule(uint32_t address) = 0;
    virtual tvlModule* findModuleType(uint16_t type) = 0;
    virtual uint16_t findModulePosition(uint32_t instance) = 0;
    virtual tvlPort* getPort() = 0;
    virtual short hasModule(uint16_t type) = 0;
    virtual tvlModule* module(uint16_t index) = 0;
    virtual uint16_t numModules() = 0;
    virtual TVLStatus pingModules() = 0;
    virtual TVLStatus removeModule(uint32_t address) = 0;
    virtual TVLStatus verify() = 0;
    virtual TVLStatus addModuleWithSessionInfo(uint16_t type, uint32_t address,
                                               const char* productId, IQzWnxDevice* device,
                                               const _SessionInitStruct& session,
                                               int32_t harnessKeyStatus, tvlModule** module) = 0;
    virtual short getIsVornConnection() = 0;
    virtual _ToolFamilyEnum getToolFamily() = 0;
    virtual void setIsDebugSession(short debug) = 0;
    virtual TVLStatus setPassword(_PasswordTypeEnum type, const char* text) = 0;
    virtual void setSecurityLevel(uint16_t level) = 0;
    virtual void setToolFamily(_ToolFamilyEnum family) = 0;
    virtual void setToolID(uint16_t id) = 0;
    virtual void setToolInstance(uint32_t instance) = 0;
    virtual void setToolVersion(uint32_t version) = 0;
    virtual void setIsVornConnection(short value) = 0;
    virtual void close() = 0;
    virtual void init() = 0;
    virtual tvlLocalSystem* localImp() { return nullptr; }

    tvlSystem* facade() const { return facade_; }

  private:
    tvlSystem* facade_;
};

class tvlLocalSystem : public tvlSystemImp, public tvlEventSource {
  public:
    explicit tvlLocalSystem(tvlSystem* facade);
    ~tvlLocalSystem() override;

    TVLStatus addModule(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                        tvlModule** module, uint32_t harnessKeyInstance) override;
    void clearModules() override;
    void connect(tvlPort& port) override;
    TVLStatus detect(uint32_t mask) override;
    void disconnect(tvlPort& port) override;
    tvlModule* findModule(uint32_t address) override;
    tvlModule* findModuleType(uint16_t type) override;
    uint16_t findModulePosition(uint32_t instance) override;
    tvlPort* getPort() override { return port_; }
    short hasModule(uint16_t type) override;
    tvlModule* module(uint16_t index) override;
    uint16_t numModules() override;
    TVLStatus pingModules() override;
    TVLStatus removeModule(uint32_t address) override;
    TVLStatus verify() override { return TVL_NO_ERROR; }
    TVLStatus addModuleWithSessionInfo(uint16_t type, uint32_t address, const char* productId,
                                       IQzWnxDevice* device, const _SessionInitStruct& session,
                                       int32_t harnessKeyStatus, tvlModule** module) override;
    short getIsVornConnection() override { return vornConnection_; }
    _ToolFamilyEnum getToolFamily() override { return session_.toolFamily; }
    void setIsDebugSession(short debug) override { session_.debugSession = debug; }
    TVLStatus setPassword(_PasswordTypeEnum type, const char* text) override;
    void setSecurityLevel(uint16_t level) override { session_.securityLevel = level; }
    void setToolFamily(_ToolFamilyEnum family) override { session_.toolFamily = family; }
    void setToolID(uint16_t id) override { session_.toolId = id; }
    void setToolInstance(uint32_t instance) override { session_.toolInstance = instance; }
    void setToolVersion(uint32_t version) override { session_.toolVersion = version; }
    void setIsVornConnection(short value) override { vornConnection_ = value; }
    void close() override;
    void init() override;
    tvlLocalSystem* localImp() override { return this; }

    const _SessionInitStruct& session() const { return session_; }

    // Detection method 7: the module-detection component finds the modules; each is typed by
    // the detection-rule table and added. `type` is the first type found.
    TVLStatus detectWithComponent(uint16_t& type);
    // Component detection's texts and device, and one record it found.
    struct ComponentState;
    struct FoundRecord;
    // The product's service-information level from the product database; 0 when it cannot
    // answer (reported).
    int32_t getModuleWendLevel(const std::string& productId);
    // The harness-key instance a Wend 4.5 module keeps, read through a Vorn request on the
    // device. Throws tvlSecuredModuleError when the request cannot be made, com::ComError for
    // failing calls.
    static uint32_t getHarnessForWend45(IUnknown* device);

  private:
    // An entry a detection tried: the same address and method (low 16 bits of the key).
    struct Tried {
        uint32_t address;
        uint32_t key;
        uint16_t argument;
    };
    // A detection rule built once: its chain, the rule index and key.
    struct CachedRule {
        std::unique_ptr<tvlReadChain> chain;
        uint16_t index;
        uint16_t key;
    };

    // addModule for a module a detection found, outside the port's locks; a port lost while
    // they were let go answers with the lost port's status instead (see lostPort_).
    TVLStatus addFound(uint16_t type, uint32_t address, int32_t harnessKeyStatus = 0,
                       uint32_t harnessKeyInstance = 1);
    // The same for a secured module (addModuleWithSessionInfo); what its set-up throws is
    // passed on with the port taken again.
    TVLStatus addFoundSecured(uint16_t type, uint32_t address, const std::string& productId,
                              IQzWnxDevice* device, int32_t harnessKeyStatus);
    // The module `make` makes at the address, unless it has one; with an instance it goes in
    // instance order, without (a secured module) at the end with its Vorn flag set.
    TVLStatus addMadeModule(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                            tvlModule** out, std::optional<uint32_t> instance,
                            const std::function<tvlModule*()>& make);
    // Runs `add` with the running detection's port let go, and takes the port again after it
    // (also when `add` throws); a port lost meanwhile answers with its status.
    TVLStatus addWithPortLetGo(const std::function<TVLStatus()>& add);
    // What the port the detection runs on answers after the detection took it again: 0 while
    // it is still this system's port, held, and sound.
    TVLStatus portStatusAfterGap(tvlPort* port, tvlLocalPort& local);
    bool wasTried(uint32_t address, uint32_t key) const;
    void markTried(uint32_t address, uint32_t key, uint16_t argument);
    // The module type the entry's rule finds (0: none), through its detection chain.
    TVLStatus runDetectionChain(const tvlDetectStep& step, uint16_t index, uint16_t& type);
    TVLStatus detectOnSetups(tvlLocalConfig& config, uint32_t mask);
    TVLStatus detectOnSimulator(tvlLocalConfig& config);
    TVLStatus walkSubModules(tvlLocalConfig& config, uint16_t type);
    TVLStatus walkSimulator(tvlLocalConfig& config, uint16_t type);
    // The first attempt of the source that matches the port (any adapter and protocol when
    // `anyLink`), copied.
    std::vector<tvlDetectStep> attemptSteps(tvlModuleSource* source, bool anyLink);
    // Component detection's steps (system_component_detect.cpp). `result` is the result
    // reached so far: the status of the last add, which an exception does not undo.
    void runComponentDetection(ComponentState& state, uint16_t& type, TVLStatus& result);
    // The add's status; `previous` when no rule matches the record.
    TVLStatus addComponentRecord(const FoundRecord& record, bool single, int32_t level,
                                 uint32_t instance, uint16_t& type, TVLStatus previous);
    void reconnectSecuredDevice();

    std::vector<Tried> tried_;
    std::vector<tvlModule*> modules_;
    // Read by the modules' reads without the system's lock, which ranks above theirs.
    std::atomic<tvlPort*> port_{nullptr};
    std::vector<CachedRule> rules_;
    tvlMARBELStore store_;
    short vornConnection_ = 0;
    // Whether the running detection holds the port's locks.
    short portHeld_ = 0;
    // Non-zero once the running detection found its port lost after letting it go to make a
    // module: the detection ends with this status whatever it found before.
    TVLStatus lostPort_ = TVL_NO_ERROR;
    _SessionInitStruct session_{};
    // Shared by every system alive (see detect_rule_table.h).
    std::shared_ptr<const tvlDetectRuleTable> detectRules_;
    // The texts and the device-control object of component detection; made on first use.
    std::unique_ptr<ComponentState> component_;
};
