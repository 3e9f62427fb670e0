// Software phase identifiers: how a module's phase ("PHASE3") is worked out for one phase
// class of the product database. PhaseIdentifierFactory hands out the identifier of a
// phase-class name ("ZIVRA", "DORSK", "WEND45", "SOLLAM", exact text); while anyone holds it
// every caller gets the same object, after its last release the next call builds a new one.
//
// Contract
// - The registry and the reference counts share one process-wide lock, so device objects on
//   several threads may ask for phases at once.
// - Any other name ("NULL" included) raises CLASS_E_CLASSNOTAVAILABLE.
// - IdentifyPhase needs a module running its application (run location default or
//   development); otherwise E_FAIL. Zivra and Sollam raise E_FAIL when no rule of the product
//   carries the module's identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel_services.h"

namespace detection {

class CDeviceInfo;

class CPhaseIdentifier {
  public:
    explicit CPhaseIdentifier(std::string name);
    virtual ~CPhaseIdentifier();
    CPhaseIdentifier(const CPhaseIdentifier&) = delete;
    CPhaseIdentifier& operator=(const CPhaseIdentifier&) = delete;

    virtual std::string IdentifyPhase(CDeviceInfo& device) = 0;
    void AddRef();
    void Release();
    const std::string& Name() const { return name_; }

  protected:
    // The first step of every class: the module must run its application.
    void requireApplication(CDeviceInfo& device);
    CKernelServices& services() { return services_; }

  private:
    friend CPhaseIdentifier* FindPhaseIdentifier(const std::string& name);
    CKernelServices services_;
    std::string name_;
    int32_t references_ = 0;
};

// The registered identifier with one more reference, or null.
CPhaseIdentifier* FindPhaseIdentifier(const std::string& name);

// Holds one reference of an identifier.
class PhaseIdentifierRef {
  public:
    explicit PhaseIdentifierRef(CPhaseIdentifier* held) : held_(held) {}
    ~PhaseIdentifierRef() {
        if (held_) held_->Release();
    }
    PhaseIdentifierRef(const PhaseIdentifierRef&) = delete;
    PhaseIdentifierRef& operator=(const PhaseIdentifierRef&) = delete;
    CPhaseIdentifier* operator->() const { return held_; }
    CPhaseIdentifier* get() const { return held_; }

  private:
    CPhaseIdentifier* held_;
};

PhaseIdentifierRef PhaseIdentifierFactory(const std::string& name);

// Whether a phase-class name means "no identifier": the product's default phase applies.
bool equalsNullPhaseClass(std::string_view name);

}  // namespace detection
