// The process's choice of communications-library binding.
#include "download/tvl_api.h"

#include <atomic>

namespace download {
namespace {

// Until the communications library is bound here, a session cannot be made: its
// configuration never verifies.
class UnboundTvlApi final : public TvlApi {
  public:
    Config* createConfig(const std::string&) override { return new Config; }
    int32_t verifyConfig(Config*) override { return kUnbound; }
    std::string configFilePath(Config*) override { return {}; }
    bool modSupportsToken(Config*, uint16_t, uint32_t) override { return false; }
    void deleteConfig(Config* config) override { delete config; }
    Port* createPort(uint8_t, uint8_t) override { return new Port; }
    int32_t setDlaDirect(Port*, int32_t, int32_t, uint16_t, uint32_t, uint32_t, uint32_t) override {
        return kUnbound;
    }
    int32_t setDlaUsb(Port*, int32_t, const std::string&, uint8_t, int32_t) override {
        return kUnbound;
    }
    int32_t setDlaRp1210(Port*, int32_t, const std::string&, const std::string&, uint8_t, int32_t,
                         int32_t) override {
        return kUnbound;
    }
    int32_t verifyPort(Port*) override { return kUnbound; }
    void deletePort(Port* port) override { delete port; }
    System* createSystem() override { return new System; }
    void deleteSystem(System* system) override { delete system; }
    void setToolFamily(System*, int32_t) override {}
    void setToolId(System*, uint16_t) override {}
    void setToolInstance(System*, uint32_t) override {}
    void setToolVersion(System*, uint32_t) override {}
    int32_t setPassword(System*, int32_t, const std::string&) override { return kUnbound; }
    void setSecurityLevel(System*, uint16_t) override {}
    void connect(System*, Port*) override {}
    int32_t detect(System*, uint32_t) override { return kUnbound; }
    uint16_t numModules(System*) override { return 0; }
    Module* module(System*, uint16_t) override { return nullptr; }
    Module* findModuleType(System*, uint16_t) override { return nullptr; }
    Module* findModule(System*, uint32_t) override { return nullptr; }
    void clearModules(System*) override {}
    uint32_t moduleAddress(Module*) override { return 0; }
    uint16_t moduleType(Module*) override { return 0; }
    int32_t addItem(Module*, uint32_t, Item**) override { return kUnbound; }
    Item* findItem(Module*, uint32_t) override { return nullptr; }
    int32_t removeItem(Module*, uint32_t) override { return kUnbound; }
    int32_t setDesiredText(Item*, const std::string&) override { return kUnbound; }
    int32_t writeModule(Module*) override { return kUnbound; }
    Group* addGroup(Module*) override { return nullptr; }
    int32_t removeGroup(Module*, Group*) override { return kUnbound; }
    int32_t groupAddItem(Group*, uint32_t, Item**) override { return kUnbound; }
    int32_t groupRemoveItem(Group*, uint32_t) override { return kUnbound; }
    int32_t readGroup(Group*) override { return kUnbound; }
    Value itemValue(Item*) override { return {}; }
    IUnknown* getDataSource(Module*, const GUID&) override { return nullptr; }

  private:
    static constexpr int32_t kUnbound = 1;
};

std::atomic<TvlApi*>& selectedTvlApi() {
    static UnboundTvlApi unbound;
    static std::atomic<TvlApi*> api{&unbound};
    return api;
}

}  // namespace

TvlApi& currentTvlApi() {
    return *selectedTvlApi().load(std::memory_order_acquire);
}

TvlApiOverride::TvlApiOverride(TvlApi& api)
    : previous_(selectedTvlApi().exchange(&api, std::memory_order_acq_rel)) {}

TvlApiOverride::~TvlApiOverride() {
    selectedTvlApi().store(previous_, std::memory_order_release);
}

}  // namespace download
