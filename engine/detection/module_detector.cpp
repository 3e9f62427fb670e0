// The module detector of a detection component.
#include "module_detector.h"

#include <mutex>
#include <utility>

#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "configuration.h"
#include "detection_texts.h"
#include "device_pool.h"
#include "kernel/error_report.h"
#include "network.h"
#include "pyxel_globals.h"

namespace detection {
namespace {

// A macro, so that file and line are those of the traced function. Trace is static, so this also
// works where no services object is at hand.
#define TRACE(signature) CKernelServices::Trace(signature, __FILE__, __LINE__)

// Returns the device at a zero-based index with its own reference. An item that is not a non-null
// IDispatch throws E_POINTER; a failing call throws its own HRESULT.
com::Ptr<IQzDeviceInfo> deviceAt(IQzCollection* devices, int32_t index) {
    com::Variant item;
    com::check(devices->get_Item(com::Variant(index).get(), item.out()));
    if (item.vt() != VT_DISPATCH || !item.get().pdispVal) throw com::ComError(E_POINTER);
    com::Ptr<IQzDeviceInfo> device;
    com::check(item.get().pdispVal->QueryInterface(iidOf<IQzDeviceInfo>(), device.putVoid()));
    return device;
}

}  // namespace

// Holds a reference to each network for the detector's lifetime, so that SetMessageGroup and
// ResetCancel can reach it between detections.
CModuleDetector::CModuleDetector() {
    TRACE("CModuleDetector::CModuleDetector()");
    try {
        for (const char* name : {"J1939", "J1708"}) networks_.push_back(CNetwork::Create(name));
    } catch (...) {
        // A network that cannot be made is left out; Detect then reports it by name.
    }
}

CModuleDetector::~CModuleDetector() {
    // The shared logger is still there, since the base class drops its services only after this
    // body has run.
    TRACE("CModuleDetector::~CModuleDetector()");
    for (CNetwork* network : networks_) network->Release();
}

void CModuleDetector::SetMessageGroup(int32_t group) {
    TRACE("void CModuleDetector::SetMessageGroup(unsigned long messageGroup)");
    AssignMessageGroup::SetMessageGroup(group);
    for (CNetwork* network : networks_) network->SetMessageGroup(group);
}

// Runs one detection on the network named by the configuration's protocol. The name is published
// first and cleared on both ways out, so Cancel can find the network exactly while it may be in
// use.
void CModuleDetector::Detect(CConfiguration& configuration, CDevicePool& pool) {
    TRACE("void CModuleDetector::Detect(CConfiguration& configuration, CDevicePool& pool)");
    SetRunning(configuration.GetProtocol());
    CNetwork* network = nullptr;
    try {
        // For "All" the criteria come from the product cache's supported IDs instead of from the
        // caller.
        if (configuration.GetType() == "All" && !cancel_.load(std::memory_order_relaxed))
            configuration.AddCriteria(GetSupportedProductCriteria());
        network = CNetwork::Create(configuration.GetProtocol());
        // Tested again because a cancel may have arrived while the criteria were being built.
        if (!cancel_.load(std::memory_order_relaxed)) network->DetectPresence(configuration, pool);
    } catch (...) {
        CKernelServices::LogError(text::kDetectFailedLog, __FILE__, __LINE__);
        SetRunning(std::nullopt);
        // Still null when the criteria or Create threw, and then there is no reference to give
        // back.
        if (network) network->Release();
        throw;
    }
    SetRunning(std::nullopt);
    network->Release();
}

// Moves the devices to a private list, empties the caller's collection and adds back only those
// that match. Whatever ends the loop early, the collection then holds just the matches found so
// far.
void CModuleDetector::Identify(CConfiguration& configuration, IQzCollection* devices,
                               double budgetMs) {
    TRACE("void CModuleDetector::Identify(CConfiguration& configuration, IQzCollection* "
          "devices, double timeout)");
    int32_t count = 0;
    com::check(devices->get_Count(&count));
    com::Ptr<IQzCollection> pending = com::create<IQzCollection>("Halvard.QzCollection");
    for (int32_t i = 0; i < count; ++i) {
        com::Variant item;
        com::check(devices->get_Item(com::Variant(i).get(), item.out()));
        com::check(pending->Add(item.get()));
    }
    com::check(devices->Clear());

    const double frequency = double(base::performanceFrequency());
    // A budget of 0 or less on entry, or a cancel, ends the loop without an error. The cancel flag
    // is looked at between devices, not within one.
    for (int32_t i = 0; budgetMs > 0 && !cancel_.load(std::memory_order_relaxed) && i < count;
         ++i) {
        const int64_t start = base::performanceCounter();
        com::Ptr<IQzDeviceInfo> device = deviceAt(pending.get(), i);
        bool matched = false;
        com::Bstr moduleIdentifier;
        // Under "All", a device whose module identifier reads "XX" is kept without consulting the
        // criteria. If the identifier cannot be read, the decision falls to Match.
        if (configuration.GetType() == "All" &&
            SUCCEEDED(device->get_ModuleIdentifier(moduleIdentifier.out())) &&
            moduleIdentifier.ansi() == "XX")
            matched = true;
        else
            matched = Match(configuration, device.get());
        int32_t address = 0;
        com::check(device->get_Address(&address));
        if (matched) {
            // Stored as IDispatch, the variant type deviceAt demands when it reads an item.
            com::check(devices->Add(com::Variant(static_cast<IDispatch*>(device.get())).get()));
            services().PostProgress(104, text::kModuleIdentified,
                                    deviceAddressParameters(address).get(), MSGPROG_INCREMENTAL);
        } else {
            // A device outside the criteria is reported and left out, and the loop goes on.
            services().PostDiagnostic(7, MSGREQ_INFORMATION, text::kProductNotInCriteria,
                                      "CModuleDetector::Match", MSGSEV_ERROR,
                                      deviceAddressParameters(address).get(), __FILE__, __LINE__);
        }
        const int64_t end = base::performanceCounter();
        // The time charged includes the posts above. For example, 3,000,000 ticks at 10,000,000
        // per second take 300 ms off the budget.
        budgetMs -= double(end - start) / frequency * 1000.0;
        // Raised only if devices remain. With 500 ms and devices taking 300 and 250 ms, the budget
        // falls to 200 and then -50: a third device makes this a timeout, while with only two the
        // call ends normally.
        if (budgetMs < 0 && i + 1 < count) {
            services().PostDiagnostic(8, MSGREQ_INFORMATION, text::kTimeoutIdentify,
                                      "CModuleDetector::Identify", MSGSEV_ERROR, nullptr,
                                      __FILE__, __LINE__);
            services().LogAndRaiseText(__FILE__, __LINE__, kIdentificationTimeout,
                                       iidOf<IQzScryden>(), text::kTimeoutIdentify);
        }
    }
}

// Looks for each criterion's identifier anywhere within the device's product identifier, so "BC"
// matches "ABCD". The first hit decides, and no criteria means no match. A com::ComError on the
// way also counts as no match, so one unreadable device does not stop Identify.
bool CModuleDetector::Match(CDetectionCriteria& criteria, IQzDeviceInfo* device) {
    TRACE("bool CModuleDetector::Match(CDetectionCriteria& criteria, IQzDeviceInfo* device)");
    try {
        const int32_t count = criteria.GetCriteriaCount();
        com::Bstr productIdentifier;
        const HRESULT hr = device->get_ProductIdentifier(productIdentifier.out());
        if (FAILED(hr))
            kernel::raiseChainedText(__FILE__, __LINE__, kernel::kChainStart, hr,
                                     iidOf<IQzScryden>(), text::kNoProductIdentifierForMatch);
        const std::string identifier = productIdentifier.ansi();
        for (int32_t index = 0; index < count; ++index)
            if (identifier.find(criteria.GetCriteria(index).GetProductIdentifier()) !=
                std::string::npos)
                return true;
    } catch (const com::ComError&) {
    }
    return false;
}

void CModuleDetector::Cancel() {
    TRACE("void CModuleDetector::Cancel()");
    // Set before the protocol is read, while Detect publishes the protocol before it tests the
    // flag. Whichever comes first, either Detect sees the flag or this call sees the protocol.
    cancel_.store(1, std::memory_order_relaxed);
    // The running configuration may be freed as soon as its detection ends: only the copy of
    // its protocol name is read here.
    std::optional<std::string> protocol;
    {
        std::lock_guard guard(runningLock_);
        protocol = runningProtocol_;
    }
    // Without a running detection the flag alone is enough, as Identify polls it.
    if (protocol) {
        // Takes a reference of its own, so the network stays valid here even if Detect finishes
        // and releases its reference meanwhile.
        CNetwork* network = CNetwork::Create(*protocol);
        network->Cancel();
        network->Release();
    }
}

void CModuleDetector::SetRunning(std::optional<std::string> protocol) {
    std::lock_guard guard(runningLock_);
    runningProtocol_ = std::move(protocol);
}

// Has to run before a new operation: with the flag left set, Detect would skip the network and
// Identify would return an emptied collection.
void CModuleDetector::ResetCancel() {
    cancel_.store(0, std::memory_order_relaxed);
    for (CNetwork* network : networks_) network->SetCancelFlag(0);
}

// Builds the criteria document that Detect adds for "All", with one criterion per supported
// product ID. With no IDs it yields just the empty root element.
std::string CModuleDetector::GetSupportedProductCriteria() {
    TRACE("std::string CModuleDetector::GetSupportedProductCriteria()");
    com::Ptr<IQzCollection> ids = productCache_->GetSupportedProductIDs();
    if (!ids) throw com::ComError(E_POINTER);
    int32_t count = 0;
    com::check(ids->get_Count(&count));
    std::string xml = "<Scryden>";
    for (int32_t i = 0; i < count; ++i) {
        com::Variant id;
        com::check(ids->get_Item(com::Variant(i).get(), id.out()));
        com::Variant text;
        // Converts into a second variant, so IDs held as numbers work as well as strings.
        com::check(VariantChangeType(text.out(), &id.get(), 0, VT_BSTR));
        // Escaping keeps the document well formed when an ID contains a quote or an ampersand.
        xml += "<Criteria><ProductIdentifier value=\"" +
               XmlEscaped(com::bstrToAnsi(text.get().bstrVal)) + "\"/></Criteria>";
    }
    return xml + "</Scryden>";
}

}  // namespace detection
