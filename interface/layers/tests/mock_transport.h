// A transport double for the device-layer tests and the cross-process peer: connections that
// open at once, collect WriteData parts in the shared pending buffer (with a 6-byte header
// {channel, 0, 0, 0, total le16}), and log every call into a log that outlives them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "layers/transport.h"

namespace layers_test {

// Stands in for a real link: a test fills in a shared log to steer the connections and reads from
// it what they did. One log is passed from the transport to each connection it creates, so counts
// and telegrams of several connections add up in the same place. The failure flags and the waiting
// bytes are looked at on each call, so a change takes effect at once, even on an open connection.
// The mutex guards the fields; code that touches them directly while another thread uses a
// connection must hold it.
struct MockLog {
    std::mutex mutex;
    int opens = 0;
    int destroys = 0;
    bool failOpen = false;
    bool linkBroken = false;
    bool faulted = false;
    std::vector<std::string> calls;             // control steps and starts, in order
    std::vector<std::vector<uint8_t>> sent;     // telegrams that went out
    std::vector<layers::CommEventSet> started;  // event sets of startCommunication
    std::vector<uint8_t> waiting;               // what read() hands out

    // Takes the mutex itself, and std::mutex is not recursive: calling this with the lock already
    // held would deadlock.
    void note(std::string call) {
        std::lock_guard g(mutex);
        calls.push_back(std::move(call));
    }
};

class MockConnection final : public layers::Connection {
  public:
    explicit MockConnection(std::shared_ptr<MockLog> log) : log_(std::move(log)) {}
    ~MockConnection() override {
        std::lock_guard g(log_->mutex);
        ++log_->destroys;
    }

    // The attempt is noted and counted even when failOpen makes it fail. The note comes before the
    // guard because it locks the same mutex.
    bool open(uint16_t type, uint32_t address) override {
        log_->note("open " + std::to_string(type) + " " + std::to_string(address));
        std::lock_guard g(log_->mutex);
        ++log_->opens;
        return !log_->failOpen;
    }
    int32_t startCommunication(const layers::CommEventSet& events) override {
        std::lock_guard g(log_->mutex);
        log_->started.push_back(events);
        return 1;
    }
    int32_t stopCommunication() override { return step("stop"); }
    // All four channels drain the same waiting bytes, whichever is asked first. With 10 bytes
    // waiting and a size of 4, successive reads return 4, 4, 2 and then 0; a channel outside 0 to
    // 3 gives -1.
    int32_t read(int32_t channel, uint8_t* buffer, int32_t size) override {
        if (channel < 0 || channel > 3) return -1;
        std::lock_guard g(log_->mutex);
        const size_t n = std::min<size_t>(size_t(size), log_->waiting.size());
        std::copy_n(log_->waiting.begin(), n, buffer);
        log_->waiting.erase(log_->waiting.begin(), log_->waiting.begin() + long(n));
        return int32_t(n);
    }
    int32_t write(int32_t channel, int32_t total, const uint8_t* data, int32_t length,
                  uint32_t flags) override {
        if (channel < 0 || channel > 3) return 0;
        // The total goes in low byte first: 300 (0x012C) becomes 0x2C, 0x01.
        const uint8_t header[6] = {uint8_t(channel), 0, 0, 0, uint8_t(total), uint8_t(total >> 8)};
        std::span<const uint8_t> head;
        // Without the header flag the head stays empty, so later parts of a telegram add data
        // only.
        if (flags & layers::kWriteHeader) head = header;
        if (!pending_.append(head, data, length)) return 0;
        if (layers::writeSendsNow(flags)) {
            std::lock_guard g(log_->mutex);
            log_->sent.emplace_back(pending_.bytes().begin(), pending_.bytes().end());
            // Emptied only after a send; until then the parts stay pending across calls.
            pending_.clear();
        }
        return 1;
    }
    int32_t resetPipe(int32_t channel) override {
        return step("resetPipe " + std::to_string(channel));
    }
    int32_t enterSystemMode() override { return step("enterSystemMode"); }
    int32_t powerDown() override { return step("powerDown"); }
    int32_t powerUp() override { return step("powerUp"); }
    int32_t synchronise() override { return step("synchronise"); }
    bool linkBroken() const override {
        std::lock_guard g(log_->mutex);
        return log_->linkBroken;
    }
    // A broken link also counts as a fault, while faulted alone leaves linkBroken() false.
    bool faulted() const override {
        std::lock_guard g(log_->mutex);
        return log_->linkBroken || log_->faulted;
    }

  private:
    int32_t step(std::string call) {
        log_->note(std::move(call));
        return 1;
    }

    std::shared_ptr<MockLog> log_;
    layers::PendingWrite pending_{6};
};

class MockTransport final : public layers::Transport {
  public:
    explicit MockTransport(std::shared_ptr<MockLog> log) : log_(std::move(log)) {}
    std::unique_ptr<layers::Connection> createConnection(layers::TraceWriter&) override {
        return std::make_unique<MockConnection>(log_);
    }

  private:
    std::shared_ptr<MockLog> log_;
};

}  // namespace layers_test
