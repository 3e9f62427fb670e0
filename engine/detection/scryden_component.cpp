// The module detection component: argument checks, the configuration of one detection,
// presence detection, identification and the collection handed out.
#include "scryden_component.h"

#include <optional>

#include "com/bstr.h"
#include "com/com_error.h"
#include "configuration.h"
#include "detection_texts.h"
#include "j1708_network.h"
#include "j1939_network.h"
#include "kernel/error_report.h"

namespace detection {
namespace {

// Runs one module detection at a time and hands the modules found to the caller as a collection.
// Detect turns the XML texts into a configuration, lets the detector fill the pool and, where
// identification applies, passes the pool's collection on to it. get_Device later reads the same
// pool, which keeps its modules until a following Detect resets it. The method bodies report
// failure by throwing, and the cancel flag is shared between Detect and Cancel under a lock of its
// own.
constexpr uint32_t kTimeoutCode = uint32_t(kDetectionTimedOut) & 0xFFFF;

std::string textOf(BSTR text) {
    return com::bstrToAnsi(text);
}

}  // namespace

// The networks_ member is declared before detector_, and members are constructed in that order, so
// registration is done when the detector is built. Reordering the members would break this.
NetworkRegistration::NetworkRegistration() {
    // Once per library: a test that puts its own constructor in place keeps it.
    static const bool registered = (CJ1939Network::Register(), CJ1708Network::Register(), true);
    (void)registered;
}

CScryden::CScryden() = default;

CScryden::~CScryden() = default;

template <class Body>
HRESULT CScryden::method(const char* name, Body&& body) {
    // A body that returns normally yields S_OK, so a body must throw to make its method fail.
    return kernel::guardMethod(name, CLSID_QzScryden, [&]() -> HRESULT {
        body();
        return S_OK;
    });
}

void CScryden::SetMessageGroup(int32_t group) {
    // The qualified call reaches the base version; an unqualified one would call this override
    // again without end. The detector keeps its own group and has to be told separately.
    AssignMessageGroup::SetMessageGroup(group);
    detector_.SetMessageGroup(group);
}

void CScryden::ResetCancel() {
    // Flag and detector are reset under one lock, so a Cancel from another thread falls wholly
    // before or wholly after the reset. One that falls before it is discarded.
    std::lock_guard guard(cancelLock_);
    cancel_ = 0;
    detector_.ResetCancel();
}

void CScryden::ValidateInput(CConfiguration& configuration) {
    const std::string& type = configuration.GetType();
    if (type != "DeviceAddress" && type != "ECMIdentification" && type != "All")
        services().LogAndRaiseText(__FILE__, __LINE__, E_INVALIDARG, iidOf<IQzScryden>(),
                                   text::kInvalidDetectionType);
    // The value is not used; the call is made so that an error it raises ends Detect before the
    // pool is reset and the network is used.
    configuration.GetTimeout("DeviceAddress");
    if (type == "DeviceAddress") return;
    // Criteria matter only to the types that identify, so "DeviceAddress" has already returned.
    // "AB" or "ABCD" as product identifier is refused, "ABC" passes.
    for (int32_t i = 0; i < configuration.GetCriteriaCount(); ++i)
        if (configuration.GetCriteria(i).GetProductIdentifier().size() != 3)
            services().LogAndRaiseText(__FILE__, __LINE__, E_INVALIDARG, iidOf<IQzScryden>(),
                                       text::kInvalidProductIdentifier);
}

HRESULT CScryden::Detect(IUnknown* pDataSource, BSTR xmlDataLinkConfiguration,
                         BSTR xmlDetectConfiguration, BSTR xmlSessionConfiguration,
                         IQzCollection** pDeviceCollection) {
    std::lock_guard guard(methodLock_);
    ResetCancel();
    CKernelServices::Trace("HRESULT CScryden::Detect(IUnknown*, BSTR, BSTR, BSTR, IQzCollection**)",
                           __FILE__, __LINE__);
    // Declared after the lock guard, so the configuration is released while methodLock_ is still
    // held and before another Detect can start.
    std::optional<ConfigurationRef> running;  // released when Detect ends, also on failure
    // Cleared first, so a failure leaves null behind unless a handler below stores a partial
    // result.
    if (pDeviceCollection) *pDeviceCollection = nullptr;
    return method("CScryden::Detect", [&] {
        services().PostProgress(101, text::kDetectionStarted, nullptr, MSGPROG_MAJOR);
        com::Ptr<IQzWnxDevice> device;
        if (pDataSource) {
            // E_NOINTERFACE is let through so that the pointer checks come first; the null device
            // then raises E_POINTER below.
            const HRESULT hr = pDataSource->QueryInterface(iidOf<IQzWnxDevice>(), device.putVoid());
            if (FAILED(hr) && hr != E_NOINTERFACE) throw com::ComError(hr);
        }
        if (!pDataSource || !pDeviceCollection)
            services().LogAndRaiseText(__FILE__, __LINE__, E_POINTER, iidOf<IQzScryden>(),
                                       text::kInvalidPointer);
        if (!device) throw com::ComError(E_POINTER);
        tagDeviceStateEnum state{};
        com::check(device->get_State(&state));
        const bool closed = state == BRASTLE_CLOSE || state == BRASTLE_UNINITIALIZE;
        // A closed device needs both texts from the caller. An open or processing one can do
        // without: its own configuration replaces the data link, and the default detection only
        // looks for presence.
        if (closed && (!xmlDataLinkConfiguration || !xmlDetectConfiguration))
            services().LogAndRaiseText(__FILE__, __LINE__, E_POINTER, iidOf<IQzScryden>(),
                                       text::kInvalidPointer);
        std::string dataLink = textOf(xmlDataLinkConfiguration);
        std::string detect = textOf(xmlDetectConfiguration);
        if (state == BRASTLE_OPEN || state == BRASTLE_PROCESSING) {
            if (!xmlDataLinkConfiguration) {
                com::Bstr own;
                com::check(device->get_DeviceConfiguration(own.out()));
                dataLink = own.ansi();
            }
            if (!xmlDetectConfiguration) detect = kDefaultDetectConfiguration;
        }
        running.emplace(
            new CConfiguration(pDataSource, dataLink, textOf(xmlSessionConfiguration), detect));
        const ConfigurationRef& configuration = *running;
        ValidateInput(*configuration.get());
        // Reset only after validation, so a call refused for its arguments leaves the previous
        // detection's modules available to get_Device.
        pool_.Reset();
        com::check(device->get_State(&state));
        // Decided before presence detection runs, so a change of device state during that phase
        // does not affect the choice.
        const bool identify = configuration->GetType() != "DeviceAddress" &&
                              (state == BRASTLE_CLOSE || state == BRASTLE_UNINITIALIZE);
        try {
            detector_.Detect(*configuration.get(), pool_);
        } catch (const com::ComError& error) {
            // Comparing the low 16 bits ignores severity and facility: 0x800705B4 matches through
            // 0x05B4. The collection is stored before rethrowing, so the caller gets both the
            // modules and the failure.
            if ((uint32_t(error.hr()) & 0xFFFF) == kTimeoutCode ||
                (configuration->GetType() == "DeviceAddress" && pool_.GetDetectedCount() > 0))
                *pDeviceCollection = pool_.GetCollection().detach();
            throw;
        }
        com::Ptr<IQzCollection> devices = pool_.GetCollection();
        if (identify) {
            // The presence timeout is taken out of the type's total: with 10000 for "All" and 4000
            // for "DeviceAddress", 6000 remain. Converting before subtracting lets a smaller total
            // give a negative budget instead of wrapping around.
            const double budget = double(configuration->GetTimeout(configuration->GetType())) -
                                  double(configuration->GetTimeout("DeviceAddress"));
            try {
                detector_.Identify(*configuration.get(), devices.get(), budget);
            } catch (const com::ComError& error) {
                // Only a time-out hands out the devices here; after another failure the pointer
                // stays null.
                if ((uint32_t(error.hr()) & 0xFFFF) == kTimeoutCode)
                    *pDeviceCollection = devices.detach();
                throw;
            }
        }
        {
            // Catches a Cancel that did not make either phase throw. It must precede the hand-over
            // below, so that a cancelled call returns no collection.
            std::lock_guard cancelGuard(cancelLock_);
            if (cancel_)
                kernel::raiseError(E_ABORT, iidOf<IQzScryden>(), "%s",
                                   std::string(text::kDetectionCancelled).c_str());
        }
        *pDeviceCollection = devices.detach();
        services().PostProgress(102, text::kDetectionCompleted, nullptr, MSGPROG_MAJOR);
    });
}

HRESULT CScryden::Cancel() {
    // Detect holds methodLock_ for its whole run, so taking that lock here would make Cancel wait
    // for the very detection it is meant to end.
    std::lock_guard guard(cancelLock_);
    CKernelServices::Trace("HRESULT CScryden::Cancel()", __FILE__, __LINE__);
    return method("CScryden::Cancel", [&] {
        // The detector is told so that it can stop the phase in progress; the flag remains for
        // Detect's final test.
        cancel_ = 1;
        detector_.Cancel();
    });
}

HRESULT CScryden::get_Device(int32_t lAddress, IQzDeviceInfo** pDeviceInfo) {
    // Waits for a running Detect, so the pool is not read while it is being filled.
    std::lock_guard guard(methodLock_);
    CKernelServices::Trace("HRESULT CScryden::get_Device(long, IQzDeviceInfo**)", __FILE__,
                           __LINE__);
    return method("CScryden::get_Device", [&] {
        if (!pDeviceInfo)
            services().LogAndRaiseText(__FILE__, __LINE__, E_POINTER, iidOf<IQzScryden>(),
                                       text::kInvalidPointer);
        // Negative addresses are sorted out before the cast, which would turn -1 into 4294967295.
        com::Ptr<CDeviceInfo> found =
            lAddress < 0 ? nullptr : pool_.FindDetected(uint32_t(lAddress));
        if (!found)
            services().LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzScryden>(),
                                       text::kNoDevice);
        // The detached reference passes to the caller, who must release it.
        com::Ptr<IQzDeviceInfo> info = found.as<IQzDeviceInfo>();
        *pDeviceInfo = info.detach();
    });
}

HRESULT CScryden::get_Group(int32_t* group) {
    std::lock_guard guard(methodLock_);
    CKernelServices::Trace("HRESULT CScryden::get_Group(long*)", __FILE__, __LINE__);
    return method("CScryden::get_Group", [&] {
        if (!group)
            services().LogAndRaiseText(__FILE__, __LINE__, E_POINTER, iidOf<IQzScryden>(),
                                       text::kInvalidPointer);
        *group = GetMessageGroup();
    });
}

HRESULT CScryden::put_Group(int32_t group) {
    std::lock_guard guard(methodLock_);
    CKernelServices::Trace("HRESULT CScryden::put_Group(long)", __FILE__, __LINE__);
    // Goes through the override, so the detector receives the new group as well.
    return method("CScryden::put_Group", [&] { SetMessageGroup(group); });
}

}  // namespace detection
