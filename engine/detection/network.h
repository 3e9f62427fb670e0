// CNetwork: the common frame of the J1939 and J1708 networks. One object per network name in
// the process, shared by every detector, reference-counted, with a cancel flag and an
// auto-reset synchronisation event.
//
// Contract
// - Create(name) returns the network of that name with one reference for the caller, making
//   it from the constructor table when none lives; a name without a constructor raises
//   E_INVALIDARG "Invalid input to method". The concrete networks put their constructors into
//   the table (RegisterConstructor); tests put their own.
// - Constructing a second network of a registered name raises E_FAIL "Network object already
//   exists.".
// - The registry lock serialises Create, construction, destruction and the last release: a
//   network is never handed out while its last reference is being dropped.
// - The cancel flag is a plain 32-bit store and load: Cancel comes from another thread and the
//   network polls it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel_services.h"
#include "win/sync.h"

namespace detection {

class CConfiguration;
class CDevicePool;

class CNetwork : public AssignMessageGroup {
  public:
    using Constructor = CNetwork* (*)();

    static CNetwork* Create(const std::string& name);
    // Puts (or, with null, takes out) the constructor of a network name and returns the one it
    // replaces (null when there was none), so that a caller can put that back.
    static Constructor RegisterConstructor(const std::string& name, Constructor constructor);

    virtual void DetectPresence(CConfiguration& configuration, CDevicePool& pool) = 0;
    virtual void Cancel() = 0;
    virtual int32_t Release() = 0;
    virtual int32_t AddRef() = 0;

    const std::string& GetName() const { return name_; }
    int32_t GetCancelFlag() const { return cancel_.load(std::memory_order_relaxed); }
    void SetCancelFlag(int32_t value) { cancel_.store(value, std::memory_order_relaxed); }
    win::Event& GetEvent() const { return *event_; }

  protected:
    explicit CNetwork(std::string name);

    // The detection's timeouts against this network's minimums: one below its minimum (for the
    // DeviceAddress type, or for the others) posts diagnostic 9 and goes on; a DeviceAddress
    // timeout not below another type's raises E_FAIL "There is a conflict in the timeout
    // specified." on IQzScryden.
    void CheckDetectionTimeouts(CConfiguration& configuration, uint32_t deviceAddressMinimum,
                                uint32_t otherMinimum, std::string_view signature);
    ~CNetwork() override;

    // The counting a concrete network's AddRef and Release use: the last release unregisters
    // and deletes the network under the registry lock.
    int32_t addReference();
    int32_t dropReference();

  private:
    std::string name_;
    std::atomic<int32_t> cancel_{0};
    std::shared_ptr<win::Event> event_;
    std::atomic<int32_t> references_{0};
};

}  // namespace detection
