// The shared card and its processor thread (contract in cardsim/simulated_card.h).
//
// Shared memory: a 4096-byte control block, then the window. Control block, 32-bit fields:
// 0 ready (set by the creator once laid out), 4 halted, 8 program (0 telegram firmware,
// 1 boot monitor, 2 system-mode monitor), 12 program epoch (a change restarts the program),
// 16 interrupt count, 20 resume indication, 24 attention through the ports, 28 resume count,
// 32 the epoch whose telegram firmware laid out the memory, 36 rounds the processor has run;
// bytes 64-79 the I/O registers.
#include "cardsim/simulated_card.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "cardsim/card_program.h"
#include "cardsim/window_command_monitor.h"
#include "programs.h"
#include "win/file_mapping.h"
#include "win/named_objects.h"
#include "win/sync.h"

namespace cardsim {
namespace {

constexpr uint32_t kControlSize = 4096;
constexpr uint32_t kReady = 0, kHalted = 4, kProgram = 8, kEpoch = 12, kIrqCount = 16, kResumed = 20,
                   kPortAttention = 24, kResumeCount = 28, kLaidOut = 32, kRounds = 36, kPorts = 64;
constexpr uint32_t kPortCount = 16;
constexpr uint32_t kTelegram = 0, kBoot = 1, kSystem = 2;
constexpr auto kTurn = std::chrono::microseconds(100);

}  // namespace

struct SimulatedCard::Impl final : CardBus {
    CardConfig cfg;
    const CardLayout* lay = nullptr;
    std::shared_ptr<win::FileMapping> mapping;
    uint8_t* base = nullptr;
    uint32_t size = 0;
    std::shared_ptr<win::NamedMutex> cpu;
    std::atomic<uint32_t> interruptEvent{0}, resumeEvent{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex lock;  // host-side calls of this process

    // Processor state, touched by the processor thread only.
    SystemModeMonitorFactory monitorFactory;
    std::unique_ptr<SystemModeMonitor> monitor;
    std::unique_ptr<TelegramFirmware> telegram;
    std::unique_ptr<BootMonitor> boot;
    bool freshBoot = false;  // the boot program has not had a turn yet
    uint8_t heartbeat = 0;

    std::atomic_ref<uint32_t> field(uint32_t offset) { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + offset)); }

    // ---- CardBus ----
    uint8_t* window() override { return base + kControlSize; }
    uint32_t windowSize() const override { return size; }
    const CardConfig& config() const override { return cfg; }
    const CardLayout& layout() const override { return *lay; }
    uint8_t port(uint32_t index) const override { return index < kPortCount ? load8(base + kPorts + index) : 0; }
    void setPort(uint32_t index, uint8_t value) override {
        if (index < kPortCount) store8(base + kPorts + index, value);
    }
    bool takeAttention() override {
        if (lay->attentionByte != 0) {
            if (read8(lay->attentionByte) != 0xFF) return false;
            write8(lay->attentionByte, 0);
            return true;
        }
        return field(kPortAttention).exchange(0) != 0;
    }
    void raiseInterrupt() override { field(kIrqCount).fetch_add(1); }

    // ---- Processor ----
    void restart(uint32_t program) {
        field(kProgram).store(program);
        field(kEpoch).fetch_add(1);
    }

    void startProgram(uint32_t program) {
        telegram.reset();
        boot.reset();
        if (program == kBoot && lay->bootable) {
            boot = std::make_unique<BootMonitor>(*this);
            freshBoot = true;
        }
        else if (program == kSystem && monitor) return;
        else {
            // A processor taken over from another process finds the memory laid out already.
            const uint32_t epoch = field(kEpoch).load();
            telegram = std::make_unique<TelegramFirmware>(*this, field(kLaidOut).exchange(epoch) != epoch);
        }
    }

    // Boards halted and released through window bytes.
    void byteSwitches() {
        const bool halted = field(kHalted).load() != 0;
        if (lay->boardType == 0) {
            if (!halted && read8(0xFFC) == 0xAA) {
                write8(0xFFC, 0);
                field(kHalted).store(1);
            } else if (halted && read8(0xFFA) == 0xAA && read8(0xFFC) != 0xAA) {
                write8(0xFFA, 0);
                release();
            }
            return;
        }
        if (!halted && read8(0x2000) == 0xFF && read8(0x3000) == 0xFF) {
            write8(0x2000, 0);
            write8(0x3000, 0);
            field(kHalted).store(1);
        } else if (read8(0x2800) == 0xFF) {
            write8(0x2800, 0);
            if (halted) release();
        }
    }

    void release() {
        const bool wasHalted = field(kHalted).exchange(0) != 0;
        restart(wasHalted && lay->bootable ? kBoot : kTelegram);
    }

    void turn() {
        switch (field(kProgram).load()) {
            case kBoot:
                // Board 7's firmware looks at its system-mode flag when it leaves a reset: a
                // host that set it enters system mode without a boot.
                if (std::exchange(freshBoot, false) && lay->boardType == 7 && monitor && monitor->entered(*this)) {
                    restart(kSystem);
                    break;
                }
                if (boot && boot->turn(*this))
                    restart(monitor && monitor->entered(*this) ? kSystem : kTelegram);
                break;
            case kSystem:
                if (!monitor || !monitor->poll(*this)) restart(kTelegram);
                break;
            default:
                if (monitor && monitor->entered(*this)) restart(kSystem);
                else if (telegram) {
                    telegram->turn(*this);
                    writeHeartbeat(*this, heartbeat);
                }
                break;
        }
    }

    void run() {
        bool owner = false;
        uint32_t epoch = 0;
        uint32_t irqSeen = field(kIrqCount).load(), resumeSeen = field(kResumeCount).load();
        while (!stop.load()) {
            if (!owner) {
                const uint32_t r = cpu->wait(0);
                if (r == win::WAIT_OBJECT_0 || r == win::WAIT_ABANDONED_0) {
                    owner = true;
                    epoch = field(kEpoch).load() - 1;  // start the current program afresh
                    if (monitorFactory) monitor = monitorFactory(cfg);
                }
            }
            if (owner) {
                if (const uint32_t now = field(kEpoch).load(); now != epoch) {
                    epoch = now;
                    startProgram(field(kProgram).load());
                }
                if (lay->byteSwitches) byteSwitches();
                if (field(kHalted).load() == 0) turn();
                field(kRounds).fetch_add(1);
            }
            if (const uint32_t irq = field(kIrqCount).load(); irq != irqSeen) {
                irqSeen = irq;
                if (const uint32_t event = interruptEvent.load()) win::setEvent(event);
            }
            if (const uint32_t resumes = field(kResumeCount).load(); resumes != resumeSeen) {
                resumeSeen = resumes;
                if (const uint32_t event = resumeEvent.load()) win::setEvent(event);
            }
            std::this_thread::sleep_for(kTurn);
        }
        telegram.reset();
        boot.reset();
        monitor.reset();
        if (owner) cpu->release();
    }

    // A real card halts or resets at once; the simulated processor takes a halt or a reset at
    // the start of its next round. Once two rounds have ended after the change, the round
    // that may have been under way when the host made it is over and the change has taken
    // effect: the host goes on only then, as it would with the real card.
    void awaitProcessor() {
        const uint32_t seen = field(kRounds).load();
        while (field(kRounds).load() - seen < 2 && !stop.load()) std::this_thread::sleep_for(kTurn);
    }
};

std::unique_ptr<SimulatedCard> SimulatedCard::open(const CardConfig& config) {
    auto impl = std::make_unique<Impl>();
    impl->cfg = config;
    impl->lay = cardLayout(config.boardType);
    if (!impl->lay || config.memSize < 0x100) return nullptr;
    const std::string name = "MirrowCard " + config.name;
    bool existed = false;
    impl->mapping = win::FileMapping::create(uint64_t(kControlSize) + config.memSize, name, &existed);
    if (!impl->mapping) return nullptr;
    impl->base = static_cast<uint8_t*>(win::mapView(impl->mapping));
    if (!impl->base) return nullptr;
    // A card already open elsewhere keeps the size it was made with.
    impl->size = static_cast<uint32_t>(impl->mapping->size() - kControlSize);
    if (!existed) {
        impl->field(kProgram).store(kTelegram);
        impl->field(kEpoch).store(1);
        impl->field(kResumed).store(config.resumed ? 1 : 0);
        // The firmware has laid out its channels before anyone can open the card.
        TelegramFirmware(*impl, true);
        impl->field(kLaidOut).store(1);
        impl->field(kReady).store(1);
    } else {
        for (int i = 0; i < 20000 && impl->field(kReady).load() == 0; ++i) std::this_thread::sleep_for(kTurn);
        if (impl->field(kReady).load() == 0) {
            win::unmapView(impl->base);
            return nullptr;
        }
    }
    impl->cpu = win::NamedMutex::create(name + " cpu", false);
    if (!impl->cpu) {
        win::unmapView(impl->base);
        return nullptr;
    }
    impl->monitorFactory = systemModeMonitor();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<SimulatedCard>(new SimulatedCard(std::move(impl)));
}

SimulatedCard::SimulatedCard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SimulatedCard::~SimulatedCard() {
    impl_->stop.store(true);
    impl_->thread.join();
    win::unmapView(impl_->base);
}

const CardConfig& SimulatedCard::config() const { return impl_->cfg; }
uint8_t* SimulatedCard::window() { return impl_->window(); }
uint32_t SimulatedCard::windowSize() const { return impl_->size; }

bool SimulatedCard::readPort(uint32_t port, uint32_t width, uint32_t* value) {
    if ((width != 1 && width != 4) || port + width > kPortCount || !value) return false;
    // The ISA board answers its identification at registers 0 to 3, whatever was written.
    static const uint8_t kIsaIdentification[] = {0x58, 0x04, 0x55, 0xAA};
    const bool isa = impl_->lay->boardType == 3;
    *value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t at = port + i;
        const uint8_t byte = isa && at < 4 ? kIsaIdentification[at] : impl_->port(at);
        *value |= uint32_t(byte) << (8 * i);
    }
    return true;
}

bool SimulatedCard::writePort(uint32_t port, uint32_t width, uint32_t value) {
    if ((width != 1 && width != 4) || port + width > kPortCount) return false;
    std::lock_guard guard(impl_->lock);
    const uint32_t before = impl_->port(0) | (uint32_t(impl_->port(1)) << 8);
    for (uint32_t i = 0; i < width; ++i) impl_->setPort(port + i, static_cast<uint8_t>(value >> (8 * i)));
    // The boards without an attention byte: board 3 is signalled by 1 in register 3, board 7
    // by a change of bit 2 of register 0.
    const int32_t board = impl_->lay->boardType;
    if (board == 3 && port <= 3 && port + width > 3 && impl_->port(3) == 1) impl_->field(kPortAttention).store(1);
    if (board == 7 && port == 0 && ((before ^ impl_->port(0)) & 0x04)) impl_->field(kPortAttention).store(1);
    return true;
}

bool SimulatedCard::control(uint32_t code) {
    {
        std::lock_guard guard(impl_->lock);
        switch (code) {
            case 0: impl_->release(); break;
            case 1: impl_->field(kHalted).store(1); break;
            case 3: return true;
            default: return false;
        }
    }
    impl_->awaitProcessor();
    return true;
}

bool SimulatedCard::halted() const { return impl_->field(kHalted).load() != 0; }
uint32_t SimulatedCard::rounds() const { return impl_->field(kRounds).load(); }

void SimulatedCard::setInterruptEvent(uint32_t event) { impl_->interruptEvent.store(event); }
void SimulatedCard::setResumeEvent(uint32_t event) { impl_->resumeEvent.store(event); }

bool SimulatedCard::testResume(bool clear) {
    const bool resumed = impl_->field(kResumed).load() != 0;
    if (clear) impl_->field(kResumed).store(0);
    return resumed;
}

void SimulatedCard::simulateSuspend() {
    std::lock_guard guard(impl_->lock);
    for (uint32_t i = 0; i < impl_->size; ++i) impl_->write8(i, 0);
    impl_->field(kResumed).store(1);
    impl_->field(kHalted).store(0);
    impl_->restart(kTelegram);
    impl_->field(kResumeCount).fetch_add(1);
}

}  // namespace cardsim
