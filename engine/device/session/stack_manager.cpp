// vStackMgr; see stack_manager.h.
#include "stack_manager.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "diagnostics.h"
#include "kernel/logger.h"
#include "device/link_api.h"
#include "vorn_data_link.h"
#include "vorn_instruction.h"
#include "vorn_network.h"
#include "vorn_session.h"
#include "vorn_transport.h"
#include "device/wnx_api.h"
#include "wnx_status_table.h"

namespace brastle {

namespace {

struct RegistryEntry {
    VornTransport* transport;
    VornNetwork* network;
    VornDataLink* dataLink;
    uint16_t deviceHandle;
    uint8_t localAddress;
    uint8_t remoteAddress;
    int32_t extraUsers;
};

// The process's shared stacks.
struct Registry {
    std::mutex lock;
    std::vector<RegistryEntry> entries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void logFailure(const char* operation, wnxStatus status) {
    char text[512];
    std::snprintf(text, sizeof text, "%s Failed, WNX Status = %d,%s", operation, status,
                  wnxStatusRecord(status).text);
    com::Ptr<IQzLog> logger;
    if (SUCCEEDED(com::createInstance("Halvard.Logger", logger)) && logger)
        logger->LogMessage(com::Bstr(text), QzMediumLevel, 2, com::Bstr("vStackMgr"), __LINE__, 0);
}

// The device's link addresses; false when it has no link (status 0) or a call failed.
bool linkAddresses(uint16_t deviceHandle, uint8_t* local, uint8_t* remote, wnxStatus* status) {
    wnxDeviceInfoRecord info{};
    *status = currentWnxApi().getDeviceInfo(deviceHandle, &info);
    if (*status != 0 || info.linkHandle == 0) return false;
    uint16_t adapterOwned = 0;
    uint32_t claimer = 0;
    *status =
        currentLinkApi().latGetAddress(info.linkHandle, local, remote, &adapterOwned, &claimer);
    return *status == 0;
}

}  // namespace

bool vStackMgr::createWend45Stack(uint16_t deviceHandle, VornStack& stack) {
    uint8_t local = 0;
    uint8_t remote = 0;
    wnxStatus status = 0;
    if (!linkAddresses(deviceHandle, &local, &remote, &status)) {
        if (status != 0) logFailure("createWend45Stack", status);
        return false;
    }
    Registry& shared = registry();
    std::lock_guard guard(shared.lock);
    std::unique_ptr<VornDataLink> dataLink;
    std::unique_ptr<VornNetwork> network;
    std::unique_ptr<VornTransport> transport;
    std::unique_ptr<VornSession> session;
    std::unique_ptr<VornInstruction> instruction;
    try {
        auto found = std::find_if(shared.entries.begin(), shared.entries.end(), [&](auto& e) {
            return e.deviceHandle != 0 && e.deviceHandle == deviceHandle &&
                   e.localAddress == local && e.remoteAddress == remote;
        });
        if (found != shared.entries.end()) {
            session = std::make_unique<VornSession>(found->transport);
            instruction = std::make_unique<VornInstruction>(session.get());
            session->putSessionListener(instruction.get());
            ++found->extraUsers;
            stack = {instruction.release(), session.release(), found->transport, found->network,
                     found->dataLink};
            return true;
        }
        dataLink = std::make_unique<VornDataLink>(deviceHandle);
        network = std::make_unique<VornNetwork>(dataLink.get());
        transport = std::make_unique<VornTransport>(network.get());
        session = std::make_unique<VornSession>(transport.get());
        instruction = std::make_unique<VornInstruction>(session.get());
        network->putNetworkListener(transport.get());
        dataLink->putDataLinkListener(network.get());
        session->putSessionListener(instruction.get());
        dataLink->init();
        shared.entries.push_back(
            {transport.get(), network.get(), dataLink.get(), deviceHandle, local, remote, 0});
    } catch (...) {
        std::printf("in catch in createWend45Stack()\n");
        // The stack is refused either way: a mailbox that cannot be destroyed now must not
        // turn the refusal into an error out of the clean-up.
        try {
            if (dataLink) dataLink->destroyMB();
        } catch (...) {
        }
        return false;
    }
    stack = {instruction.release(), session.release(), transport.release(), network.release(),
             dataLink.release()};
    return true;
}

bool vStackMgr::destroyWend45Stack(uint16_t deviceHandle, VornStack& stack) {
    // The upper layers first: nothing may reach them once the lower layers are gone, and a
    // shared transport keeps serving the other sessions.
    if (stack.session && stack.session->state() == VornSession::kOpen) {
        try {
            stack.session->close(0);  // its connection must not outlive it
        } catch (...) {
        }
    }
    if (stack.session) stack.session->putSessionListener(nullptr);
    delete stack.instruction;
    stack.instruction = nullptr;
    delete stack.session;
    stack.session = nullptr;
    Registry& shared = registry();
    std::unique_lock guard(shared.lock);
    bool result = true;
    auto found = std::find_if(shared.entries.begin(), shared.entries.end(), [&](auto& e) {
        return deviceHandle != 0 && e.deviceHandle == deviceHandle;
    });
    if (found != shared.entries.end()) {
        if (found->extraUsers > 0) {
            --found->extraUsers;
        } else {
            RegistryEntry entry = *found;
            shared.entries.erase(found);
            guard.unlock();
            // The dispatcher may be delivering a frame up into the network and transport right
            // now: detaching waits for that delivery, and drops any later frame, while the
            // transmit mailbox stays for whatever the transport's end still sends.
            entry.dataLink->putDataLinkListener(nullptr);
            // A keep-alive may still wait for its frame's confirmation, on a timer thread the
            // closed connection let go: it is released and waited for before the layers it
            // runs in go, and no later send waits.
            entry.dataLink->stopSending();
            delete entry.transport;
            delete entry.network;
            entry.dataLink->destroyMB();
            for (uint32_t poll = 0; poll < kMailboxPolls && entry.dataLink->mbCreatedStatus() == 1;
                 ++poll) {
                SpoorlogText("VornDevice: in VornDevice Disconnect \n");
                base::clock().sleepMs(kMailboxPollMs);
            }
            delete entry.dataLink;
        }
    }
    stack.transport = nullptr;
    stack.network = nullptr;
    stack.dataLink = nullptr;
    return result;
}

size_t vStackMgr::registrySize() {
    std::lock_guard guard(registry().lock);
    return registry().entries.size();
}

int32_t vStackMgr::usersOf(uint16_t deviceHandle) {
    std::lock_guard guard(registry().lock);
    for (const RegistryEntry& e : registry().entries)
        if (e.deviceHandle == deviceHandle) return e.extraUsers + 1;
    return 0;
}

}  // namespace brastle
