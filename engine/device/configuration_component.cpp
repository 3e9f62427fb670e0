/*
 * Reads optimization and reconnection settings from XML text into fields, writes the fields back
 * out as XML, and passes changes on. A text is walked through fixed tables of element ids; a leaf
 * that is found updates its field and, for many switches, a bit of the option word, while settings
 * whose elements are absent keep their values. Storing a text first applies the reconnection
 * change to the process's registry and then hands the option word to the enclosing device, both
 * after the field lock is released. Functions whose names end in Locked expect the caller to hold
 * mutex_.
 */
#include "configuration_component.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "auto_reconnect.h"
#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "configuration_text.h"
#include "device/wnx_device.h"
#include "device_option_word.h"
#include "kernel/error_report.h"
#include "vocabulary.h"
#include "xml/classes.h"

namespace brastle {
namespace {

using namespace words;

// The switches' element names and option bits, in the order of the text.
struct Switch {
    const char* name;
    int id;
    uint32_t bit;  // 0 for the set switches
};
// The position in this table is also the index into switches_. The last four rows, from index 11
// on, belong under GlobSetOptimizations, and both textLocked and walkLocked rely on that 11, so a
// row inserted before them means changing both.
constexpr Switch kSwitchTable[CQzConfiguration::kSwitches] = {
    {kCombineDuplicateReqst, 240, 0x1},     {kJoinContiguousReads, 250, 0x10},
    {kJoinNearContigReads, 260, 0x20},      {kJoinContiguousWrites, 270, 0x40},
    {kJoinNearContigWrites, 280, 0x80},     {kEnableRestrictedAccess, 290, 0x100},
    {kCombineMultipleReqst, 300, 0x400},    {kPackedMfpJ1587, 310, 0x800},
    {kSplit2AvoidTransp, 320, 0x4},         {kBufferedAccessCode, 330, 0x8},
    {kEnableUnRestrictedAccess, 340, 0x200}, {kSetToRunAsyncMode, 345, 0},
    {kSetToRunContinuous, 346, 0},          {kSetToAbortOnFail, 347, 0},
    {kSetToYield, 348, 0},
};

// The element tree: containers (id below 200) name the row of their children.
struct Entry {
    // An id of 200 or more marks a leaf whose text goes to readLocked. A new container needs an id
    // below 200 and a case of its own in walkLocked.
    int id;
    const char* name;
};
constexpr Entry kRoot[] = {{1, kOptimizations}, {4, kAutoReconnect}};
constexpr Entry kSorRow[] = {{3, kMultiplePendingRequests}};
constexpr Entry kPending[] = {{210, kMaxPendingReplies}, {220, kEnable}};
constexpr Entry kAuto[] = {{230, kEnable}};

constexpr const char* kBadEnable =
    "Invalid value specifed for MultiplePendingReplies/Enable in the \t\t       XML configuration";
constexpr const char* kBadAutoReconnect =
    "Invalid value specifed for AutoReconnect/Enable in the \t\t       XML configuration";

// 1 enabled, 0 disabled, -1 neither.
int switchValue(std::string_view text) {
    // Only the beginning of the text is compared, so "true" followed by other characters still
    // counts as enabled.
    if (startsWith(text, "true") || startsWith(text, "ENABLE")) return 1;
    if (startsWith(text, "false") || startsWith(text, "DISABLE")) return 0;
    return -1;
}

}  // namespace

HRESULT CQzConfiguration::get_Configuration(BSTR* configuration) {
    return kernel::guardMethod("CQzConfiguration::get_Configuration", classInfo.clsid, [&] {
        if (!configuration) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzConfiguration>(), "NULL pointer supplied.");
        }
        std::lock_guard lock(mutex_);
        *configuration = com::bstrFromAnsi(textLocked());
        return S_OK;
    });
}

HRESULT CQzConfiguration::put_Configuration(BSTR configuration) {
    return kernel::guardMethod("CQzConfiguration::put_Configuration", classInfo.clsid, [&] {
        if (!configuration) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzConfiguration>(), "NULL pointer supplied.");
        }
        uint32_t word = 0;
        int change = -1;
        {
            std::lock_guard lock(mutex_);
            // -1 stands for no mention of AutoReconnect. Without this reset, a change noted by an
            // earlier parse would be applied again for a text that says nothing about it.
            reconnectionChange_ = -1;
            parseLocked(configuration);
            change = reconnectionChange_;
            appliedOptionWord_ = word = optionWord_;
        }
        // This runs with mutex_ released because the failure path in applyReconnection takes
        // mutex_ itself, and unregistering may wait for a running attempt to end.
        applyReconnection(change);
        // Outside the lock: the device takes its own lock and may ask this object again.
        com::Ptr<IWnxDeviceOptionWord> device;
        // The question goes to the controlling object, so a device that contains this
        // configuration answers it. When the interface is not offered, the word is simply kept
        // here.
        if (SUCCEEDED(controllingUnknown()->QueryInterface(iidOf<IWnxDeviceOptionWord>(),
                                                           device.putVoid())) &&
            device) {
            device->TakeOptionWord(word);
        }
        return S_OK;
    });
}

HRESULT CQzConfiguration::GetConfigurationData(BSTR xmlConfiguration, VARIANT* data) {
    return kernel::guardMethod("CQzConfiguration::GetConfigurationData", classInfo.clsid, [&] {
        if (!data) kernel::raiseError(E_POINTER, iidOf<IQzConfigurationData>(), "Null pointer.");
        std::lock_guard lock(mutex_);
        // The text is parsed into the live fields, so the three values that the answer reports are
        // saved first and put back whether parsing succeeds or throws. The lock is held
        // throughout, so other callers do not see the borrowed values.
        const int32_t keptLimit = replyLimit_;
        const uint8_t keptPending = pendingEnabled_, keptAuto = autoReconnect_;
        auto restore = [&] {
            replyLimit_ = keptLimit;
            pendingEnabled_ = keptPending;
            autoReconnect_ = keptAuto;
        };
        try {
            // With a null or empty text nothing is parsed, and the answer describes the current
            // settings.
            if (xmlConfiguration && com::bstrToAnsi(xmlConfiguration).size() > 0) {
                parseLocked(xmlConfiguration);
            }
        } catch (...) {
            restore();
            throw;
        }
        const uint32_t limit = static_cast<uint32_t>(replyLimit_);
        // The limit is laid out low byte first, whatever the host's order: a limit of 50 gives 32
        // 00 00 00. The two enable flags follow as one byte each, then two zero bytes.
        const uint8_t bytes[8] = {static_cast<uint8_t>(limit), static_cast<uint8_t>(limit >> 8),
                                  static_cast<uint8_t>(limit >> 16),
                                  static_cast<uint8_t>(limit >> 24), pendingEnabled_,
                                  autoReconnect_, 0, 0};
        restore();
        CByteArrayVariant result(8, bytes);
        VariantClear(data);
        result.detach(data);
        return S_OK;
    });
}

CQzConfiguration::~CQzConfiguration() {
    // The outer object is going too: its pointer is only a key to the registry here.
    if (!registry_) return;
    // Unregistering comes before Release because the reference held here may be the last one
    // keeping the registry alive.
    if (registeredDevice_) registry_->Unregister(registeredDevice_);
    registry_->Release();
}

void CQzConfiguration::applyReconnection(int change) {
    if (change < 0) return;
    // The lock order is registryLock_, then mutex_, as the failure path below shows; calling this
    // with mutex_ held would deadlock there.
    std::lock_guard guard(registryLock_);
    // The registry is fetched on the first explicit switch, off as well as on, and its one
    // reference is kept until the destructor.
    if (!registry_) {
        try {
            registry_ = CAutoReconnect::GetAutoReconnect();
        } catch (...) {
            std::lock_guard lock(mutex_);
            // The parse has already stored the new switch, so it is turned off again to keep the
            // text from reporting a reconnection that was not set up.
            autoReconnect_ = 0;
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Failed to get pointer to CAutoReconnect.               Could not "
                               "enable AutoReconnect");
        }
    }
    // Outside a device there is nothing to revive: only the switch changes.
    com::Ptr<IQzWnxDevice> device;
    controllingUnknown()->QueryInterface(iidOf<IQzWnxDevice>(), device.putVoid());
    if (change == 1) {
        if (device) {
            registry_->Register(device.get());
            // The address is remembered uncounted for the destructor, which can no longer ask the
            // outer object for its interface.
            registeredDevice_ = device.get();
        }
    } else if (device) {
        registry_->Unregister(device.get());
    }
}

std::string CQzConfiguration::textLocked() const {
    std::string text = "<Configuration><Optimizations><SOR>\n<MultiplePendingRequests>";
    text += pendingEnabled_ ? "\n<Enable>true</Enable>" : "\n<Enable>false</Enable>";
    text += "<MaxPendingReplies>" + std::to_string(replyLimit_) + "</MaxPendingReplies>";
    text += "</MultiplePendingRequests></SOR>";
    for (int i = 0; i < kSwitches; ++i) {
        // Index 11 is the first set switch, so the container opens here; it is closed after the
        // loop.
        if (i == 11) text += "\n<GlobSetOptimizations>";
        const std::string name = kSwitchTable[i].name;
        text += "\n<" + name + ">" + (switches_[i] ? "ENABLE" : "DISABLE") + "</" + name + ">";
    }
    text += "\n</GlobSetOptimizations>\n</Optimizations><AutoReconnect>";
    text += autoReconnect_ ? "\n<Enable>true</Enable>" : "\n<Enable>false</Enable>";
    text += "</AutoReconnect></Configuration>";
    return text;
}

void CQzConfiguration::parseLocked(BSTR text) {
    com::Ptr<IXMLDOMDocument> document;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (SUCCEEDED(com::createInstance(xml::CLSID_DOMDocument, document)) && document) {
        // Loading must be synchronous, so that the result and the document element are final when
        // loadXML returns.
        document->put_async(VARIANT_FALSE);
        document->loadXML(text, &loaded);
    }
    com::Ptr<IXMLDOMElement> root;
    if (loaded == VARIANT_TRUE) document->get_documentElement(root.put());
    // A parser that cannot be created, malformed text and a document without a root all end in
    // this one error.
    if (!root) {
        kernel::raiseError(E_FAIL, iidOf<IQzConfiguration>(),
                           "Failed to load the input XML string into a DOM!");
    }
    walkLocked(0, root.get());
}

void CQzConfiguration::walkLocked(int row, IXMLDOMNode* node) {
    auto each = [&](const Entry* entries, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            com::Ptr<IXMLDOMNode> child;
            // Only the first matching child is used, so a repeated element counts once. Settings
            // are read in table order, not in the order of the document.
            node->selectSingleNode(com::Bstr(entries[i].name), child.put());
            if (!child) continue;
            if (entries[i].id < 200) {
                walkLocked(entries[i].id, child.get());
                continue;
            }
            com::Variant typed;
            if (SUCCEEDED(child->get_nodeTypedValue(typed.out())) && typed.vt() == VT_BSTR) {
                readLocked(entries[i].id, com::bstrToAnsi(typed.get().bstrVal));
            }
        }
    };
    switch (row) {
        case 0: return each(kRoot, std::size(kRoot));
        case 1: {
            // Optimizations: SOR first, then the switches, then the set switches' container.
            const Entry sor{2, kSor};
            // The SOR row is walked before the switches, so an invalid value there raises before
            // any switch of this text is stored.
            each(&sor, 1);
            Entry switches[11];
            for (int i = 0; i < 11; ++i) switches[i] = {kSwitchTable[i].id, kSwitchTable[i].name};
            each(switches, 11);
            const Entry set{17, kGlobSetOptimizations};
            return each(&set, 1);
        }
        case 2: return each(kSorRow, std::size(kSorRow));
        case 3: return each(kPending, std::size(kPending));
        case 4: return each(kAuto, std::size(kAuto));
        case 17: {
            Entry switches[4];
            for (int i = 0; i < 4; ++i) switches[i] = {kSwitchTable[11 + i].id, kSwitchTable[11 + i].name};
            return each(switches, 4);
        }
        default: return;
    }
}

void CQzConfiguration::readLocked(int id, const std::string& text) {
    if (id == 210) {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // No digits at all is an error, but characters after a number are ignored: "12abc" is read
        // as 12. Limits from 1 to 50 are accepted, both ends included.
        if (end == text.c_str()) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzConfiguration>(),
                               "Invalid MaxPendingReplies count specified in the configuration");
        }
        if (value < 1) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzConfiguration>(),
                               "MaxPendingReplies count cannot be less than         minimum "
                               "Limit : %d",
                               1);
        }
        if (value > 50) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzConfiguration>(),
                               "MaxPendingReplies count cannot be greater maximum          "
                               "limit : %d",
                               50);
        }
        replyLimit_ = static_cast<int32_t>(value);
        return;
    }
    if (id == 230) {
        // Unlike the other switches, this one takes only true and false; ENABLE and DISABLE are
        // refused. The change is only noted here and acted on by put_Configuration once the lock
        // is released.
        if (startsWith(text, "true")) {
            autoReconnect_ = 1;
            reconnectionChange_ = 1;
            return;
        }
        if (!startsWith(text, "false")) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzConfiguration>(), "%s", kBadAutoReconnect);
        }
        autoReconnect_ = 0;
        reconnectionChange_ = 0;
        return;
    }
    const int enabled = switchValue(text);
    if (enabled < 0) kernel::raiseError(E_INVALIDARG, iidOf<IQzConfiguration>(), "%s", kBadEnable);
    if (id == 220) {
        pendingEnabled_ = static_cast<uint8_t>(enabled);
        // Bits of the option word mean disabled: enabling clears the bit and disabling sets it.
        // Bit 0x2 belongs to pending requests and is therefore absent from the switch table.
        optionWord_ = enabled ? (optionWord_ & ~0x2u) : (optionWord_ | 0x2u);
        return;
    }
    for (int i = 0; i < kSwitches; ++i) {
        if (kSwitchTable[i].id != id) continue;
        switches_[i] = static_cast<uint8_t>(enabled);
        const uint32_t bit = kSwitchTable[i].bit;
        // Disabling the switch with id 250 sets 0x10, and enabling it clears 0x10. The set
        // switches have bit 0, so they change switches_ but leave the word as it is.
        optionWord_ = enabled ? (optionWord_ & ~bit) : (optionWord_ | bit);
    }
}

}  // namespace brastle
