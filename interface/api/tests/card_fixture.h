// Fixture of the PC-card tests: a simulated card in MIRROW.INI of the test's install root,
// unit A with the applications DEV and DIAG (the card's channels) bound to it through
// contexts whose device entry and firmware set are made here (the hardware configuration
// library lists cards only from the card driver), helpers that drive the driver port, and
// time on the card's own clock (card_clock.h).
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>

#include "admin/api_state.h"
#include "card_clock.h"
#include "dabbrel/dabbrel.h"
#include "driver/driver_state.h"
#include "hollen/dev_info.h"
#include "interp/driver_port.h"
#include "program_fixture.h"
#include "testsupport/clock_scope.h"

namespace api_test {

struct CardSpec {
    int32_t board = 1;
    uint16_t type = 0x101;
    uint32_t memSize = 0x800;
    std::string channels = "DEV,DIAG";
    std::string cardKeys;  // extra keys of [Card1]
    int32_t receiveTimeout = 2000;
    int32_t dpramBug = 1;
};

class CardTest : public ProgramTest {
  protected:
    void bindCard(const CardSpec& card = {}, const std::string& deviceKeys = "") {
        card_ = card;
        writeWindowsFile("MIRROW.INI", "[Cards]\nCount=1\n[Card1]\nName=KAVOcard1\nBoard=" + std::to_string(card.board) +
                                           "\nMemSize=" + std::to_string(card.memSize) +
                                           "\nChannels=" + card.channels + "\nBusyAnswers=0\n" + card.cardKeys);
        clock_.emplace("KAVOcard1");
        const std::string keys = deviceKeys + "Simulation=0\nInterfaceDeadlockTimeout=65535\n";
        writeConfig(configText({{"A", {{"DEV", keys}, {"DIAG", keys}}}}, "TracePath=C:\\TRC\n"));
        useLibraryFolder();
        startActivated();
        ASSERT_EQ(0, KavoInit(&h_, "A", "DEV"));
        ASSERT_EQ(0, KavoInit(&h2_, "A", "DIAG"));
        for (int32_t h : {h_, h2_}) attach(kavolib::apiState().contexts[static_cast<size_t>(h)]);
    }

    // The device entry and firmware set a found card would have (owned by the context).
    void attach(kavolib::KavoContext& context) {
        auto* device = static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
        device->name = strdup("KAVOcard1");
        device->virtName = strdup("KCARD1");
        device->altName = strdup("KCARD1");
        device->type = card_.type;
        device->u.dpram.memAddress = 0xD0000;
        device->u.dpram.memSize = card_.memSize;
        auto* set = static_cast<TKavoFwSet*>(std::calloc(1, sizeof(TKavoFwSet)));
        set->path = strdup((root_ / "fw").c_str());
        set->receiveTimeout = card_.receiveTimeout;
        set->dpramBug = card_.dpramBug;
        set->memcs16 = 1;
        set->type = card_.type;
        context.deviceInfo = device;
        context.firmwareSet = set;
    }

    // Makes a context current under the API lock for direct driver calls.
    struct OnContext {
        explicit OnContext(int32_t handle) {
            kavolib::setCurrentContextLocked(&kavolib::apiState().contexts[static_cast<size_t>(handle)]);
        }
        ~OnContext() { kavolib::setCurrentContextLocked(nullptr); }
        kavolib::ApiGuard guard;
    };

    kavolib::interp::DriverPort& port() { return kavolib::interp::driverPort(); }

    // Opens the current context's channel and waits until the channel's first reset ended
    // (an open hands the reset over and returns after 50 ms at most): 0 or the open's result.
    int32_t openSettled() {
        if (int32_t r = port().openDevice(); r != 0) return r;
        const uint8_t* state = port().getDriverStatus();
        for (int i = 0; i < 400 && state && state[0] == 3; ++i) state = port().getDriverStatus();
        return 0;
    }

    // Sends a telegram and polls until it ends: the receive result and the answer bytes.
    std::pair<int32_t, Bytes> exchange(const Bytes& telegram) {
        port().clearBuffer();
        port().putBuffer(telegram.data(), static_cast<uint16_t>(telegram.size()));
        EXPECT_EQ(2, port().sendBuffer());
        int32_t result = 2;
        for (int i = 0; i < 2000 && result == 2; ++i) result = port().receiveBuffer(1);
        Bytes answer(kavolib::kTelegramBufferSize);
        answer.resize(static_cast<size_t>(port().getBuffer(answer.data(), kavolib::kTelegramBufferSize, 1, 0)));
        return {result, answer};
    }

    uint8_t* window() { return reinterpret_cast<uint8_t*>(kavolib::driver::unitDriverSlotAt(0).windowBase); }

    CardSpec card_;
    int32_t h2_ = -1;
    // Time on the card's rounds, from the card's set-up until the fixture is gone (after
    // the library ended in TearDown).
    std::optional<testsupport::ClockScope<CardClock>> clock_;
};

}  // namespace api_test
