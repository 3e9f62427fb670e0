// The four phase identifiers, their factory and the registry that shares one identifier per
// phase-class name while it is held.
#include "phase_identifier.h"

#include <map>
#include <mutex>
#include <vector>

#include "com/bstr.h"
#include "com/class_factory.h"
#include "com/variant.h"
#include "device_info.h"
#include "device_info_method.h"
#include "pyxel_globals.h"

namespace detection {
namespace {

constexpr std::string_view kNotRunningApplication =
    "Unable to provide the phase information, as not running from default application.";
constexpr std::string_view kNoCalibrationVersion =
    "Unable to provide the phase information, calibration version not available.";
constexpr std::string_view kNoModuleIdentifierForPhase =
    "Unable to provide the phase information, module identifier not available.";
constexpr std::string_view kNoProductIdentifierForPhase =
    "Unable to provide the phase information, product identifier not available.";
constexpr std::string_view kNoApplicableRule =
    "Unable to identify the software phase, no applicable rule available.";

struct PhaseRegistry {
    // Re-entrant: the factory builds an identifier, which enters itself, under the same lock.
    std::recursive_mutex lock;
    // Borrowed pointers: an identifier enters itself when constructed and leaves when destroyed,
    // so an entry lasts as long as its object.
    std::map<std::string, CPhaseIdentifier*> identifiers;
};

PhaseRegistry& phaseRegistry() {
    static PhaseRegistry registry;
    return registry;
}

// A value also counts as missing when the call returned a code that IsNotSupportedCode recognises,
// so testing for failure alone is not enough here.
bool phaseNotAvailable(HRESULT hr) {
    return FAILED(hr) || IsNotSupportedCode(hr);
}

// The 32-bit integer a VARIANT carries, whatever its signedness.
int32_t int32Of(const VARIANT& value) {
    // The 32 bits are taken as they stand: a VT_UI4 of 0x80000000 comes back as -2147483648, where
    // a conversion to VT_I4 would fail with an overflow.
    if (value.vt == VT_I4 || value.vt == VT_UI4 || value.vt == VT_INT || value.vt == VT_UINT)
        return value.lVal;
    com::Variant number;
    // A value that cannot be converted gives 0. As a rule version, 0 is a threshold that any
    // non-negative device version reaches.
    if (FAILED(VariantChangeType(number.out(), &value, 0, VT_I4))) return 0;
    return number.get().lVal;
}

struct ApplicableRules {
    std::string moduleIdentifier;
    // Rule version and phase, in the order the product cache delivers them. The phase searches
    // depend on that order.
    std::vector<std::pair<int32_t, std::string>> pairs;
    std::string defaultPhase;
};

// The rules of the device's product that carry the module's identifier.
ApplicableRules collectApplicableRules(CDeviceInfo& device, CKernelServices& services,
                                       CProductCache& cache) {
    com::Bstr module, product;
    if (phaseNotAvailable(device.get_ModuleIdentifier(module.out())))
        services.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzDeviceInfo>(),
                                 kNoModuleIdentifierForPhase);
    if (phaseNotAvailable(device.get_ProductIdentifier(product.out())))
        services.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzDeviceInfo>(),
                                 kNoProductIdentifierForPhase);
    ApplicableRules rules;
    rules.moduleIdentifier = module.ansi();
    for (const PhaseRuleEntry& rule : cache.GetPhaseRules(product.ansi())) {
        // Module identifiers are compared without regard to case, and rules for other modules of
        // the same product are dropped.
        if (!EqualsIgnoringCase(rule.ecmIdentifier, rules.moduleIdentifier)) continue;
        // Overwritten by each matching rule without effect, because GetPhaseRules gives all rules
        // of a product the same default phase.
        rules.defaultPhase = rule.defaultPhase;
        rules.pairs.emplace_back(int32Of(rule.version.get()), rule.phase);
    }
    // Without a rule for this module there is no phase to give, not even a default one.
    if (rules.pairs.empty())
        services.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzDeviceInfo>(),
                                 kNoApplicableRule);
    return rules;
}

// The device's calibration version as a 32-bit value; `appended` continues the chain the
// failing property left.
int32_t calibrationVersion(CDeviceInfo& device, CKernelServices& services, bool appended) {
    com::Variant version;
    const HRESULT hr = device.get_Version(version.out());
    if (phaseNotAvailable(hr)) {
        if (appended)
            services.LogAndAppendText(__FILE__, __LINE__, "APPEND", E_FAIL, iidOf<IQzDeviceInfo>(),
                                      kNoCalibrationVersion);
        // Drops the error record the property call may have left on this thread, so that the error
        // raised next does not carry it along.
        SetErrorInfo(0, nullptr);
        services.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzDeviceInfo>(),
                                 kNoCalibrationVersion);
    }
    return int32Of(version.get());
}

// Picks the phase by comparing the whole calibration version with the rules of the device's own
// product and module.
class CPhaseIdentifierZivra : public CPhaseIdentifier {
  public:
    CPhaseIdentifierZivra() : CPhaseIdentifier("ZIVRA") {}
    std::string IdentifyPhase(CDeviceInfo& device) override {
        requireApplication(device);
        const ApplicableRules rules = collectApplicableRules(device, services(), *cache_);
        const int32_t version = calibrationVersion(device, services(), false);
        std::string phase = rules.defaultPhase;
        // The last rule reached wins, not the closest, so the rules must come in ascending version
        // order. With rules 10, 20 and 30 and version 25, the phase of 10 is replaced by that of
        // 20, and 30 is passed over. Below 10 the default phase stands.
        for (const auto& [ruleVersion, rulePhase] : rules.pairs)
            if (ruleVersion <= version) phase = rulePhase;
        return phase;
    }

  private:
    ProductCacheRef cache_;
};

// Uses the rules stored under the product "DORSK", whatever product the device reports, and does
// not filter them by module. An empty rule list therefore raises nothing and leaves "PHASE-1".
class CPhaseIdentifierDorsk : public CPhaseIdentifier {
  public:
    CPhaseIdentifierDorsk() : CPhaseIdentifier("DORSK") {}
    std::string IdentifyPhase(CDeviceInfo& device) override {
        std::string phase = "PHASE-1";
        requireApplication(device);
        // Bits 16 to 23 of the version are compared: 0x01050203 shifted right by 16 is 0x0105, and
        // the mask leaves 5. The mask also removes the sign bits a negative version brings in.
        const int32_t v = (calibrationVersion(device, services(), true) >> 16) & 0xFF;
        for (const PhaseRuleEntry& rule : cache_->GetPhaseRules("DORSK"))
            if (int32Of(rule.version.get()) <= v) phase = rule.phase;
        return phase;
    }

  private:
    ProductCacheRef cache_;
};

// Needs no rules: the phase number is the top byte of the version, so 0x03000000 gives "PHASE3".
class CPhaseIdentifierWend45 : public CPhaseIdentifier {
  public:
    CPhaseIdentifierWend45() : CPhaseIdentifier("WEND45") {}
    std::string IdentifyPhase(CDeviceInfo& device) override {
        requireApplication(device);
        // Unsigned, so that the shift brings in zeros: 0xFF000000 gives 255, where a signed shift
        // would give -1.
        const uint32_t version = uint32_t(calibrationVersion(device, services(), true));
        return "PHASE" + std::to_string(version >> 24);
    }
};

// Compares the module's time and date stamp, instead of its calibration version, with the rules
// for its product and module.
class CPhaseIdentifierSollam : public CPhaseIdentifier {
  public:
    CPhaseIdentifierSollam() : CPhaseIdentifier("SOLLAM") {}
    std::string IdentifyPhase(CDeviceInfo& device) override {
        requireApplication(device);
        const ApplicableRules rules = collectApplicableRules(device, services(), *cache_);
        const std::vector<uint8_t> bytes = ByteArrayToBytes(device.ReadTimeDateStamp().get());
        int64_t stamp = 0;
        // Builds the stamp with the lowest byte first: 0x10, 0x27 and then zeros give 0x2710, or
        // 10000. Missing bytes count as zero and those past the eighth are ignored. The widening
        // to 64 bits must come before the shift, since shifting an int by 32 or more is undefined.
        for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
            stamp |= int64_t(uint64_t(bytes[i]) << (8 * i));
        std::string phase = rules.defaultPhase;
        for (const auto& [ruleVersion, rulePhase] : rules.pairs)
            if (int64_t(ruleVersion) <= stamp) phase = rulePhase;
        return phase;
    }

  private:
    ProductCacheRef cache_;
};

}  // namespace

// The count starts at 1, the reference the factory passes to PhaseIdentifierRef. The entry is made
// before the derived class's members exist; if one of them throws, the base destructor removes it
// again.
CPhaseIdentifier::CPhaseIdentifier(std::string name) : name_(std::move(name)) {
    PhaseRegistry& registry = phaseRegistry();
    std::lock_guard guard(registry.lock);
    if (registry.identifiers.count(name_))
        services_.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzScryden>(),
                                  "Phase identifier already exists.");
    registry.identifiers[name_] = this;
    references_ = 1;
}

CPhaseIdentifier::~CPhaseIdentifier() {
    PhaseRegistry& registry = phaseRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.identifiers.find(name_);
    if (found != registry.identifiers.end() && found->second == this)
        registry.identifiers.erase(found);
}

void CPhaseIdentifier::AddRef() {
    std::lock_guard guard(phaseRegistry().lock);
    ++references_;
}

// Count, deletion and removal from the registry share one hold of the lock, so another thread
// cannot pick up an identifier that is being destroyed.
void CPhaseIdentifier::Release() {
    std::lock_guard guard(phaseRegistry().lock);
    if (--references_ <= 0) delete this;
}

void CPhaseIdentifier::requireApplication(CDeviceInfo& device) {
    // The result of the read is not checked; starting from unknown makes a read that leaves the
    // location untouched count as not running the application.
    QzRunLocationEnum location = PYXEL_RL_UNKNOWN;
    device.get_RunLocation(&location);
    if (location != PYXEL_RL_DEFAULT && location != PYXEL_RL_DEVELOPMENT) {
        SetErrorInfo(0, nullptr);
        services_.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzDeviceInfo>(),
                                  kNotRunningApplication);
    }
}

CPhaseIdentifier* FindPhaseIdentifier(const std::string& name) {
    PhaseRegistry& registry = phaseRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.identifiers.find(name);
    if (found == registry.identifiers.end()) return nullptr;
    // Counted before the lock is released, so the object cannot disappear on its way to the
    // caller, who must Release it.
    ++found->second->references_;
    return found->second;
}

PhaseIdentifierRef PhaseIdentifierFactory(const std::string& name) {
    // Held from the lookup to the end of construction; otherwise two threads could both miss, and
    // the second constructor would raise "already exists".
    std::lock_guard guard(phaseRegistry().lock);
    if (CPhaseIdentifier* held = FindPhaseIdentifier(name)) return PhaseIdentifierRef(held);
    if (name == "ZIVRA") return PhaseIdentifierRef(new CPhaseIdentifierZivra);
    if (name == "WEND45") return PhaseIdentifierRef(new CPhaseIdentifierWend45);
    if (name == "DORSK") return PhaseIdentifierRef(new CPhaseIdentifierDorsk);
    if (name == "SOLLAM") return PhaseIdentifierRef(new CPhaseIdentifierSollam);
    CKernelServices services;
    services.LogAndRaise(__FILE__, __LINE__, CLASS_E_CLASSNOTAVAILABLE, iidOf<IClassFactory>(),
                         "PhaseIdentifierFactory cannot supply requested phase "
                         "\t\t\t\tidentifier(%s), not such implementation exists.",
                         name.c_str());
}

// Ignores case, unlike the factory's exact names. Ask this before calling the factory, which
// raises for such a name.
bool equalsNullPhaseClass(std::string_view name) {
    return EqualsIgnoringCase(name, "NULL");
}

}  // namespace detection
