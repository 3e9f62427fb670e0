// vStackMgr; see stack_manager.h.
#include "stack_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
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
#include "win/thread.h"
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

// The process's shared stacks, and the teardowns handed off by a dispatcher thread.
struct Registry {
    std::mutex lock;
    std::vector<RegistryEntry> entries;
    // The entries' count, read without the lock (from an event sink inside a delivery, say).
    std::atomic<size_t> count{0};
    std::mutex teardownLock;
    std::vector<win::Thread> teardowns;

    // Joins the teardown threads that have ended (all of them when `all`), outside the lock.
    void joinTeardowns(bool all) {
        std::vector<win::Thread> done;
        {
            std::lock_guard guard(teardownLock);
            for (auto it = teardowns.begin(); it != teardowns.end();) {
                if (all || it->finished()) {
                    done.push_back(std::move(*it));
                    it = teardowns.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (win::Thread& t : done) t.join();
    }
    // A teardown waits only for a delivery to return and for the mailboxes' bounded end.
    ~Registry() { joinTeardowns(true); }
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

// The shared layers of the last user: the data link stops sending (a delivery or keep-alive
// that is sending goes on at once), the delivery under way returns, then the layers go from the
// top; the transport joins the timers its closes let go.
void destroySharedLayers(const RegistryEntry& entry) {
    entry.dataLink->stopSending();
    entry.dataLink->putDataLinkListener(nullptr);
    delete entry.transport;
    delete entry.network;
    try {
        entry.dataLink->destroyMB();
    } catch (...) {
    }
    for (uint32_t poll = 0;
         poll < vStackMgr::kMailboxPolls && entry.dataLink->mbCreatedStatus() == 1; ++poll) {
        SpoorlogText("VornDevice: in VornDevice Disconnect \n");
        base::clock().sleepMs(vStackMgr::kMailboxPollMs);
    }
    delete entry.dataLink;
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
    shared.joinTeardowns(false);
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
        shared.count = shared.entries.size();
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
    if (stack.instruction) stack.instruction->putInstructionListener(nullptr);
    if (stack.session && stack.session->state() == VornSession::kOpen) {
        try {
            stack.session->close(0);  // its connection must not outlive it
        } catch (...) {
        }
    }
    // The dispatcher, or a timer closing the connection, may be inside these layers right now
    // (a sink that disconnects runs there): they go when the last such call has returned.
    VornInstruction* instruction = std::exchange(stack.instruction, nullptr);
    VornSession* session = std::exchange(stack.session, nullptr);
    auto freeUpper = [instruction, session] {
        delete instruction;
        delete session;
    };
    if (session && stack.transport) {
        stack.transport->releaseListener(session, freeUpper);
    } else {
        freeUpper();
    }
    Registry& shared = registry();
    std::unique_lock guard(shared.lock);
    auto found = std::find_if(shared.entries.begin(), shared.entries.end(), [&](auto& e) {
        return deviceHandle != 0 && e.deviceHandle == deviceHandle;
    });
    if (found != shared.entries.end()) {
        if (found->extraUsers > 0) {
            --found->extraUsers;
        } else {
            const RegistryEntry entry = *found;
            shared.entries.erase(found);
            shared.count = shared.entries.size();
            guard.unlock();
            if (entry.dataLink->onDeliveryThread() || entry.transport->deliveringOnThisThread()) {
                // Asked from inside a delivery: the dispatcher cannot wait for itself nor stop
                // its own thread, and a timer closing a connection cannot join itself nor free
                // the layers it is still in, so another thread tears the layers down once it
                // returns (the transport's end joins the timer).
                std::lock_guard teardowns(shared.teardownLock);
                shared.teardowns.emplace_back([entry](const win::StopToken&) -> uint32_t {
                    destroySharedLayers(entry);
                    return 0;
                });
            } else {
                destroySharedLayers(entry);
            }
        }
    }
    stack.transport = nullptr;
    stack.network = nullptr;
    stack.dataLink = nullptr;
    return true;
}

void vStackMgr::finishTeardowns() {
    registry().joinTeardowns(true);
}

size_t vStackMgr::registrySize() {
    return registry().count.load();
}

int32_t vStackMgr::usersOf(uint16_t deviceHandle) {
    std::lock_guard guard(registry().lock);
    for (const RegistryEntry& e : registry().entries)
        if (e.deviceHandle == deviceHandle) return e.extraUsers + 1;
    return 0;
}

}  // namespace brastle
