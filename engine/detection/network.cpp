// The process-wide network registry and the network base.
#include "network.h"

#include <map>
#include <mutex>

#include "com/com_error.h"
#include "configuration.h"
#include "detection/scryden.h"
#include "detection_texts.h"

namespace detection {
namespace {

// Construction, destruction and Create call each other under the lock: it is recursive.
struct Registry {
    std::recursive_mutex lock;
    // The map owns nothing: Create puts an entry in, and the network's destructor takes it out.
    std::map<std::string, CNetwork*> networks;
    std::map<std::string, CNetwork::Constructor> constructors;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static object
    return *r;
}

}  // namespace

// Lookup, construction and the caller's reference happen under one hold of the lock, so two
// threads asking for the same name get one object. A registered constructor must build a network
// whose own name equals the key, because the destructor finds its entry by name_.
CNetwork* CNetwork::Create(const std::string& name) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (auto found = r.networks.find(name); found != r.networks.end()) {
        found->second->AddRef();
        return found->second;
    }
    auto maker = r.constructors.find(name);
    if (maker == r.constructors.end() || !maker->second) {
        CKernelServices services;
        services.LogAndRaiseText(__FILE__, __LINE__, E_INVALIDARG, iidOf<IQzScryden>(),
                                 text::kInvalidInput);
    }
    CNetwork* network = maker->second();
    // Entered after the constructor has returned, so a construction that throws leaves no entry
    // behind.
    r.networks[name] = network;
    network->AddRef();
    return network;
}

// A change here affects later constructions; a network already living under the name is still
// handed out by Create.
CNetwork::Constructor CNetwork::RegisterConstructor(const std::string& name,
                                                    Constructor constructor) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    Constructor previous = nullptr;
    if (auto found = r.constructors.find(name); found != r.constructors.end()) {
        previous = found->second;
        r.constructors.erase(found);
    }
    if (constructor) r.constructors[name] = constructor;
    return previous;
}

CNetwork::CNetwork(std::string name) : name_(std::move(name)) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (r.networks.count(name_))
        services().LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzScryden>(),
                                   text::kNetworkExists);
    event_ = win::Event::create(false, false);
    if (!event_)
        services().LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzScryden>(),
                                   text::kNoSyncEvent);
}

CNetwork::~CNetwork() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // The pointer is compared because a network built directly, outside Create, has no entry and
    // must not remove that of a namesake.
    if (auto found = r.networks.find(name_); found != r.networks.end() && found->second == this)
        r.networks.erase(found);
    event_.reset();
}

int32_t CNetwork::addReference() {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The lock is taken before the count drops, so Create cannot find the network between zero and
// deletion. The destructor enters the same lock again, and the result is a local because the
// object may be gone.
int32_t CNetwork::dropReference() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const int32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left <= 0) delete this;
    return left;
}

// With type "All" at 500, otherMinimum 1000 and DeviceAddress at 500, diagnostic 9 is posted since
// 500 < 1000, then the conflict is raised since 500 >= 500. A DeviceAddress timeout of 499 would
// pass the second test.
void CNetwork::CheckDetectionTimeouts(CConfiguration& configuration, uint32_t deviceAddressMinimum,
                                      uint32_t otherMinimum, std::string_view signature) {
    const std::string type = configuration.GetType();
    const uint32_t addressTimeout = uint32_t(configuration.GetTimeout("DeviceAddress"));
    const uint32_t typeTimeout = uint32_t(configuration.GetTimeout(type));
    if ((type == "DeviceAddress" && typeTimeout < deviceAddressMinimum) ||
        (type != "DeviceAddress" && typeTimeout < otherMinimum))
        services().PostDiagnostic(9, MSGREQ_INFORMATION, text::kTimeoutBelowMinimum, signature,
                                  MSGSEV_ERROR, nullptr, __FILE__, __LINE__);
    if (type != "DeviceAddress" && addressTimeout >= typeTimeout)
        services().LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzScryden>(),
                                   text::kTimeoutConflict);
}

}  // namespace detection
