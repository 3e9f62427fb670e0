// A seeded soak of the receive and close paths, one row per outside library the adapter drivers
// load (their stand-ins) and one for the link simulator. Frames arrive from the library's side
// at random while other threads switch receive mailboxes on and off, change their filters, read
// them, close them, close the link and stop the library; nothing may hang or reach freed memory
// (run it under ThreadSanitizer and AddressSanitizer). A watchdog turns a hang into a failure
// that prints the seed.
//
// KAVO_SOAK_SECONDS sets how long each row runs (2 by default); KAVO_SOAK_SEED repeats a run
// (a fresh seed otherwise, printed with the row's name).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adapters/hal.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx.h"
#include "datalink/wnx_link.h"
#include "dpa/control.h"
#include "kernel/service.h"
#include "link/link_stack.h"
#include "sorv32/control.h"
#include "tesk/control.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "watchdog.h"
#include "win/install_root.h"
#include "wnxusb/control.h"

namespace datalink::tests {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t envNumber(const char* name, uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : otherwise;
}

template <class F>
F* entry(testsupport::OutsideLibrary& library, const char* name) {
    F* f = nullptr;
    library.bind(f, name);
    return f;
}

// One row: the adapter and link, and how a frame is put on its network. The link simulator's
// row has no outside library: its frames are the scripted answers to what a transmit mailbox
// on the link sends.
struct SoakRow {
    const char* name;
    int32_t dlaType;
    int32_t port;
    int32_t linkProtocol;
    const char* library;
    testing::Build build;
    // Forgets what the stand-in kept; runs while no link is open.
    std::function<void(testsupport::OutsideLibrary&)> reset;
    // One frame from the network, its bytes drawn from `random`.
    std::function<void(testsupport::OutsideLibrary&, std::mt19937&)> inject;
};

uint8_t byte(std::mt19937& random) {
    return uint8_t(random());
}

void injectJ1708Tesk(testsupport::OutsideLibrary& l, std::mt19937& random) {
    const uint8_t message[4] = {uint8_t(random() % 2 ? 0x80 : 0x06), byte(random), byte(random),
                                byte(random)};
    entry<decltype(teskInject)>(l, "teskInject")(message, 4);
}

void injectJ1708Sorv(testsupport::OutsideLibrary& l, std::mt19937& random) {
    const uint8_t message[5] = {uint8_t(random() % 2 ? 0x80 : 0x07), byte(random), byte(random),
                                byte(random), 0};
    entry<decltype(sorvInject)>(l, "sorvInject")(1, message, 5);
}

void injectDpa(testsupport::OutsideLibrary& l, std::mt19937& random) {
    const uint8_t data[8] = {byte(random), byte(random), byte(random), byte(random),
                             byte(random), byte(random), byte(random), byte(random)};
    entry<decltype(dpaReceive)>(l, "dpaReceive")(random() % 2 ? 0x18EFF900u : 0x18FEF117u, 0xF9,
                                                 data, uint16_t(3 + random() % 6), 0);
}

void injectUsb(testsupport::OutsideLibrary& l, std::mt19937& random) {
    const uint8_t address[7] = {uint8_t(random() % 2 ? 0x21 : 0x22), 0, 0, 0, 0, 0, 0};
    const uint8_t data[6] = {0, 0, byte(random), byte(random), byte(random), byte(random)};
    entry<decltype(wnxusbDeliver)>(l, "wnxusbDeliver")(address, data, uint16_t(2 + random() % 5),
                                                       uint32_t(random()), 0);
}

void injectRp1210J1708(testsupport::OutsideLibrary& l, std::mt19937& random) {
    const uint8_t read[8] = {
        0, 0, 0, 10, uint8_t(random() % 2 ? 0x80 : 0x06), byte(random), byte(random), byte(random)};
    entry<void(int16_t, const uint8_t*, int16_t)>(l, "vendorQueueMessage")(0, read, 8);
}

// clang-format off
const SoakRow kRows[] = {
    {"Tesk", kAdapterTesk, 2, WNX_J1708, "WNXJ1708.dll", testing::Build::Brastle,
     [](testsupport::OutsideLibrary& l) { entry<decltype(teskReset)>(l, "teskReset")(); },
     injectJ1708Tesk},
    {"Sorv", kAdapterSorv, 1, WNX_J1708, "Sorv32.dll", testing::Build::Brastle,
     [](testsupport::OutsideLibrary& l) { entry<decltype(sorvReset)>(l, "sorvReset")(); },
     injectJ1708Sorv},
    {"DpaJ1939", kAdapterDearborn, 3, WNX_J1939_11, "dpam07.dll", testing::Build::Brastle,
     [](testsupport::OutsideLibrary& l) {
         entry<decltype(dpaReset)>(l, "dpaReset")("Dearborn,6.2,3.1,9.2");
     },
     injectDpa},
    {"DpaJ1708", kAdapterDearborn, 3, WNX_J1708, "dpam07.dll", testing::Build::Wnx,
     [](testsupport::OutsideLibrary& l) {
         entry<decltype(dpaReset)>(l, "dpaReset")("Dearborn,6.2,3.1,9.2");
     },
     [](testsupport::OutsideLibrary& l, std::mt19937& random) {
         const uint8_t message[4] = {0x80, byte(random), byte(random), byte(random)};
         entry<decltype(dpaReceive)>(l, "dpaReceive")(0, 0, message, 4, 0);
     }},
    {"Usb", kAdapterUsb, 1, WNX_USB_11, "WNXUSB.DLL", testing::Build::Wnx,
     [](testsupport::OutsideLibrary& l) { entry<decltype(wnxusbReset)>(l, "wnxusbReset")(); },
     injectUsb},
    {"Rp1210Wnx", kAdapterRp1210, 12, WNX_J1708, "RP1210VENDOR.DLL", testing::Build::Wnx,
     [](testsupport::OutsideLibrary& l) { entry<void()>(l, "vendorReset")(); },
     injectRp1210J1708},
    {"Rp1210", kAdapterRp1210, 12, WNX_J1708, "RP1210VENDOR.DLL", testing::Build::Brastle,
     [](testsupport::OutsideLibrary& l) { entry<void()>(l, "vendorReset")(); },
     injectRp1210J1708},
    {"LinkSimulator", WNX_LINK_SIMULATOR, 1, WNX_J1708, nullptr, testing::Build::Brastle,
     nullptr, nullptr},
};
// clang-format on

// Rows print as their names.
void PrintTo(const SoakRow& row, std::ostream* out) {
    *out << row.name;
}

int32_t ignoreNotice(uint32_t, wnxStatus, void*) {
    return 0;
}

// What one thread does with the receive mailboxes it owns on the link.
class MailboxWork {
  public:
    MailboxWork(LAT_HANDLE link, int32_t linkProtocol, uint64_t seed)
        : link_(link), linkProtocol_(linkProtocol), random_(uint32_t(seed)) {}

    void step() {
        const uint32_t choice = random_() % 16;
        if (mailboxes_.empty() || choice == 0) {
            wnxRmbHandle made = 0;
            if (rmbCreate(&made, link_, ignoreNotice, nullptr, uint16_t(1 + random_() % 6), 1, 255,
                          nullptr) == 0)
                mailboxes_.push_back(made);
            return;
        }
        const size_t at = random_() % mailboxes_.size();
        const wnxRmbHandle mailbox = mailboxes_[at];
        if (choice <= 5) {
            static constexpr int32_t kModes[] = {WNX_RMB_OFF, WNX_RMB_KEEP_NEWEST,
                                                 WNX_RMB_KEEP_OLDEST, WNX_RMB_ONCE};
            rmbSetMode(mailbox, kModes[random_() % 4]);
        } else if (choice <= 9) {
            static constexpr int32_t kKinds[] = {kFilterOpen, kFilterProprietary, kFilterMask};
            uint8_t first[10] = {}, second[10] = {};
            first[1] = uint8_t(random_() % 2 ? 0xFF : 0);
            second[1] = 0x80;
            if (linkProtocol_ == WNX_USB_11) {
                first[0] = first[1];
                second[0] = 0x21;
            }
            rmbSetFilter(mailbox, kKinds[random_() % 3], first, second);
        } else if (choice <= 13) {
            uint8_t address[7], data[255];
            uint16_t length = 0;
            uint32_t stamp = 0;
            for (int i = 0; i < 4; ++i) {
                if (rmbGetMessage(mailbox, address, data, &length, &stamp) != 0) break;
                ++read_;
            }
        } else {
            rmbDestroy(mailbox);
            mailboxes_.erase(mailboxes_.begin() + long(at));
        }
    }

    uint64_t read() const { return read_; }

  private:
    uint64_t read_ = 0;
    LAT_HANDLE link_;
    int32_t linkProtocol_;
    std::mt19937 random_;
    std::vector<wnxRmbHandle> mailboxes_;  // left open at the round's end: the stop closes them
};

class ReceiveSoak : public ::testing::TestWithParam<SoakRow> {
  protected:
    void SetUp() override { std::filesystem::create_directories(win::windowsDirectory()); }

    // One round: the library started, the link open, frames arriving beside the mailbox work
    // of two threads; then the link closed and the library stopped with mailboxes left open,
    // while frames still arrive.
    void round(const SoakRow& row, testsupport::OutsideLibrary* outside, uint64_t seed) {
        if (outside) row.reset(*outside);
        std::atomic<bool> feeding{outside != nullptr};
        std::thread feeder([&] {
            std::mt19937 random{uint32_t(seed ^ 0x5EED)};
            while (feeding.load()) {
                row.inject(*outside, random);
                std::this_thread::yield();
            }
        });
        {
            testing::LibraryScope library(row.build);
            ASSERT_TRUE(library.started());
            // The service thread runs the mailboxes' notifications and the adapters' events.
            ASSERT_EQ(svcAcquire(), 0);
            wnxDeviceOptions options{};
            ASSERT_EQ(wnxSetDefaultDeviceOptions(row.linkProtocol, row.dlaType, &options), 0);
            if (row.dlaType == kAdapterDearborn) options.optionFlags = 1;
            if (row.dlaType == kAdapterRp1210) {
                options.name = row.library;
                options.protocolString = "J1708";
            }
            if (row.dlaType == WNX_LINK_SIMULATOR) options.name = simScript_.c_str();
            LAT_HANDLE link = 0;
            const wnxStatus connected = latConnect(&link, row.port, 0, row.dlaType, 1,
                                                   row.linkProtocol, 5, 2, &options, nullptr);
            if (connected == 0) {
                std::mt19937 random{uint32_t(seed)};
                const uint32_t steps = 20 + random() % 400;
                std::vector<std::thread> workers;
                if (!outside) workers.emplace_back([&] { sendForAnswers(link, steps); });
                for (uint64_t t = 0; t < 2; ++t)
                    workers.emplace_back([&, t] {
                        MailboxWork work(link, row.linkProtocol, seed + 7919 * (t + 1));
                        for (uint32_t i = 0; i < steps; ++i) work.step();
                        messagesRead_ += work.read();
                    });
                for (std::thread& w : workers) w.join();
                if (random() % 2) latDisconnect(link);  // else the stop closes it
            } else {
                ADD_FAILURE() << "the link did not open: " << connected;
            }
            svcRelease();
            // The stop that releases what callers left open, then ends the locks and threads.
            wnxTerminate();
        }
        feeding = false;
        feeder.join();
        if (row.dlaType == kAdapterSorv) entry<decltype(sorvSettle)>(*outside, "sorvSettle")();
    }

    // The simulator's frames: it answers each message to MID 0x80 with one of its own.
    static void sendForAnswers(LAT_HANDLE link, uint32_t steps) {
        wnxTmbHandle transmit = 0;
        if (tmbCreate(&transmit, link, ignoreNotice, nullptr, 8, 8, 0, 0) != 0) return;
        const uint8_t address[7] = {3, 0x80, 0, 0, 0, 0, 0};
        for (uint32_t i = 0; i < steps; ++i) {
            const uint8_t data[2] = {uint8_t(i), uint8_t(i >> 8)};
            tmbInsertMessage(transmit, address, data, 2);
        }
        if (steps % 2) tmbDestroy(transmit);  // else the stop closes it
    }

    std::atomic<uint64_t> messagesRead_{0};
    testsupport::TempRoot root{"receive_soak"};
    std::string simScript_ = [this] {
        const auto path = root.path() / "answers.sim";
        std::ofstream(path) << "D1708\nI 80 _\nO 80 01 02\nO 80 03\n";
        return path.string();
    }();
};

TEST_P(ReceiveSoak, FramesAtAnyMomentNeverHangTheLibraryOrReachFreedMemory) {
    const SoakRow& row = GetParam();
    const uint64_t seed = envNumber("KAVO_SOAK_SEED", std::random_device{}());
    const auto seconds = std::chrono::seconds(envNumber("KAVO_SOAK_SECONDS", 2));
    std::printf("receive soak %s: seed %llu\n", row.name, static_cast<unsigned long long>(seed));
    std::fflush(stdout);  // seen even when a sanitizer ends the process
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::unique_ptr<testsupport::OutsideLibrary> outside;
    if (row.library) outside = std::make_unique<testsupport::OutsideLibrary>(row.library);
    std::mt19937_64 rounds(seed);
    const Clock::time_point end = Clock::now() + seconds;
    uint32_t n = 0;
    do {
        const uint64_t roundSeed = rounds();
        Watchdog watchdog(std::string("receive soak ") + row.name + " seed " +
                              std::to_string(seed) + " round " + std::to_string(n),
                          std::chrono::seconds(120));
        round(row, outside.get(), roundSeed);
        ++n;
    } while (!HasFailure() && Clock::now() < end);
    std::printf("receive soak %s: %u rounds, %llu messages read\n", row.name, n,
                static_cast<unsigned long long>(messagesRead_.load()));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ReceiveSoak, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace datalink::tests
