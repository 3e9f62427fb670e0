/*
 * Finds a usable J1939 source address by asking the network for address claims and choosing around
 * the answers. Open builds a filtered receive mailbox and a transmit mailbox, and
 * SendAddressClaimRequest queues the one request. Answers arrive in rxCbFn, which the library
 * calls and which stores them in the process-wide detected-module list, not in the object. Close
 * first releases the mailboxes and then picks an address from a snapshot of that list.
 */
#include "module_detect.h"

#include <cstdio>
#include <cstring>

#include "com/bstr.h"
#include "detected_modules.h"
#include "diagnostics.h"
#include "wnx_device.h"

namespace brastle {
namespace {

// The order is the order of preference, since Close takes entries from the front. The list must
// fill all kCandidateCount places: a missing entry would become 0 and be offered as an address.
constexpr uint8_t kCandidateTable[CModuleDetect::kCandidateCount] = {
    0xF9, 0xFA, 0x81, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B,
    0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

constexpr wnxStatus kLinkNotAttached = 22;
constexpr uint8_t kAddressClaimedPf = 0xEE;
constexpr uint8_t kGlobal = 0xFF;
constexpr uint8_t kNullAddress = 0xFE;

}  // namespace

CModuleDetect::CModuleDetect(std::string linkConfiguration, CWnxDevice* device,
                             uint8_t requestedAddress)
    : linkConfiguration_(std::move(linkConfiguration)),
      device_(device),
      requestedAddress_(requestedAddress) {
    std::memcpy(candidates_, kCandidateTable, sizeof candidates_);
}

CModuleDetect::~CModuleDetect() { release(); }

wnxStatus CModuleDetect::Open() {
    context_.word0 = 0;
    device_->setProbeMarker(2);
    const HRESULT opened = device_->latOpen(com::Bstr(linkConfiguration_));
    device_->setProbeMarker(3);
    if (FAILED(opened)) return kLinkNotAttached;
    // Set before the handle is checked, so release still disconnects when the check below rejects
    // the link.
    linkAttached_ = true;
    link_ = device_->publishedLink();
    // Either 16-bit half being 0xFFFF marks the handle as unusable, which also covers the initial
    // 0xFFFFFFFF.
    if ((link_ & 0xFFFF) == 0xFFFF || (link_ >> 16) == 0xFFFF) return kLinkNotAttached;

    LinkApi& api = currentLinkApi();
    const wnxRmbOptions options{1, 0};
    wnxStatus status = api.rmbCreate(&receive_, link_, &CModuleDetect::rxCbFn, &context_, 40, 0,
                                     256, &options);
    if (status != 0) {
        // Zero is what release reads as no mailbox, so a failed create must not leave another
        // value here.
        receive_ = 0;
        return status;
    }
    // The mask leaves out bit 0x04 of the PF byte, so two kinds pass: 0xEE & 0xFB and 0xEA & 0xFB
    // are both 0xEA. Requests therefore arrive along with claims, and rxCbFn has to sort them out.
    const uint8_t mask[10] = {0x00, 0x00, 0xFB};
    const uint8_t match[10] = {0x00, 0x00, 0xEA};
    if ((status = api.rmbSetFilter(receive_, 4, mask, match)) != 0) return status;
    // Emptied after the filter is set, so messages queued before it took hold are dropped.
    if ((status = api.rmbEmpty(receive_)) != 0) return status;
    if ((status = api.rmbSetMode(receive_, WNX_RMB_KEEP_NEWEST)) != 0) return status;
    status = api.tmbCreate(&transmit_, link_, &CModuleDetect::txCbFn, &context_, 40, 256, 40, 1);
    if (status != 0) transmit_ = 0;
    return status;
}

wnxStatus CModuleDetect::SendAddressClaimRequest() {
    // Cleared before the request goes out, so modules found by an earlier probe do not block
    // addresses now.
    detected_modules::clear();
    LinkApi& api = currentLinkApi();
    // A Request for Address Claimed (PGN 0xEE00) from the null address to all nodes.
    const uint8_t header[7] = {kNullAddress, kGlobal, 0xEA, 6 << 2, 0, 0, 0};
    // The requested PGN goes least significant byte first, 0xEE00 as 00 EE 00; the other five
    // bytes are 0xFF padding.
    const uint8_t data[8] = {0x00, 0xEE, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    wnxStatus status = api.tmbEmpty(transmit_);
    if (status == 0) status = api.tmbInsertMessage(transmit_, header, data, sizeof data);
    if (status == 0) status = api.tmbEnable(transmit_);
    return status;
}

// Mailboxes go before the link they were created on. Each handle or flag is reset once released,
// so the destructor can run this again after Close without effect.
void CModuleDetect::release() {
    LinkApi& api = currentLinkApi();
    if (receive_ != 0) {
        api.rmbSetMode(receive_, WNX_RMB_OFF);
        api.rmbEmpty(receive_);
        api.rmbDestroy(receive_);
        receive_ = 0;
    }
    if (transmit_ != 0) {
        api.tmbDisable(transmit_);
        api.tmbEmpty(transmit_);
        api.tmbDestroy(transmit_);
        transmit_ = 0;
    }
    if (linkAttached_) {
        api.latDisconnect(link_);
        linkAttached_ = false;
    }
}

// The requested address when free, else the first candidate no detected module holds. The
// scan stops at the end of the candidate list.
uint8_t CModuleDetect::Close() {
    release();
    const std::vector<vRemoteDevices> modules = detected_modules::snapshot();
    uint8_t candidate = requestedAddress_;
    size_t next = 0;
    // Every new candidate restarts the scan, because modules already passed may hold it. With
    // modules at 0xF9 and 0x20 and 0x20 requested, the second entry matches, 0xF9 is tried and
    // matches the first, and 0xFA passes both and is returned.
    for (size_t i = 0; i < modules.size();) {
        if (modules[i].address != candidate) {
            ++i;
            continue;
        }
        if (next == kCandidateCount) {
            exhausted_ = true;
            return requestedAddress_;
        }
        candidate = candidates_[next++];
        i = 0;
    }
    return candidate;
}

int32_t CModuleDetect::rxCbFn(uint32_t mailbox, wnxStatus queueStatus, void* userData) {
    auto* context = static_cast<CallbackContext*>(userData);
    const auto handle = static_cast<wnxRmbHandle>(mailbox);
    if (queueStatus != 0) {
        char line[80];
        std::snprintf(line, sizeof line, " CModuleDetect::rxCbFn error, queueStatus=%lx \n",
                      static_cast<unsigned long>(queueStatus));
        SpoorlogText(line);
    }
    LinkApi& api = currentLinkApi();
    uint16_t count = 0;
    wnxStatus status = api.rmbGetMessageCount(handle, &count);
    if (status == 0 && count == 0) return 0;
    // Takes out only as many messages as were counted on entry. A non-zero word0 still removes
    // them but records nothing.
    while (status == 0 && count != 0) {
        uint8_t header[7] = {};
        uint8_t data[256] = {};
        uint16_t length = 0;
        uint32_t information = 0;
        status = api.rmbGetMessage(handle, header, data, &length, &information);
        // A claim shorter than a NAME is not a claim.
        if (status == 0 && context->word0 == 0 && header[2] == kAddressClaimedPf &&
            header[1] == kGlobal && length >= 8) {
            // Eight bytes give 16 hex digits plus the terminator, in the order received.
            char name[17];
            std::snprintf(name, sizeof name, "%02x%02x%02x%02x%02x%02x%02x%02x", data[0], data[1],
                          data[2], data[3], data[4], data[5], data[6], data[7]);
            detected_modules::add(header[0], name);
        }
        --count;
    }
    if (status != 0) {
        std::printf("Flushing rx mailbox due to error (%d, 0x%hx).\n", status,
                    static_cast<unsigned short>(status));
        api.rmbEmpty(handle);
    }
    return 0;
}

int32_t CModuleDetect::txCbFn(uint32_t mailbox, wnxStatus status, void*) {
    if (status != 0) currentLinkApi().tmbEmpty(static_cast<wnxTmbHandle>(mailbox));
    return 0;
}

}  // namespace brastle
