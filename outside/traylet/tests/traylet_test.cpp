// The tray program as the set-up tool meets it: it writes its scripted messages into the
// tool's mailslot, counts the three named events, and ends when asked.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "testsupport/child_process.h"
#include "testsupport/install_root.h"
#include "win/ini_file.h"
#include "win/mailslot.h"
#include "win/named_objects.h"

namespace {

// The child works in real time; look every few ms, for at most 20 s.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(Traylet, WritesItsMessagesAndCountsTheEvents) {
    testsupport::TempRoot root("tray");
    const win::IniFile script("TRAYLET.INI");
    script.setInt("Messages", "Count", 2);
    script.setString("Messages", "Message1", "01 02 03");
    script.setString("Messages", "Message2", "0000000000000000 05000000 06000000 07000000 08000000");
    auto slot = win::MailslotServer::create("\\\\.\\mailslot\\BRENLOW_ROLTVCI_TRAYINFO");
    ASSERT_TRUE(slot);
    std::shared_ptr<win::NamedEvent> events[] = {
        win::NamedEvent::create("OlmstaveWlandDialog", false, false),
        win::NamedEvent::create("OlmstaveDoReportFile", false, false),
        win::NamedEvent::create("TrayNotifyEvent", false, false)};

    testsupport::ChildProcess tray({testsupport::buildProgram("traylet").string()});
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(eventually([&] { return slot->info().messageCount == 2; }));
    EXPECT_EQ(slot->read(), (std::vector<uint8_t>{1, 2, 3}));
    const auto second = slot->read();
    ASSERT_EQ(second->size(), 24u);
    EXPECT_EQ((*second)[8], 5);
    EXPECT_EQ((*second)[20], 8);

    for (auto& e : events) e->set();
    auto counted = [&](const char* name, int32_t n) {
        return eventually([&] { return script.getInt("Counts", name, 0) == n; });
    };
    EXPECT_TRUE(counted("OlmstaveWlandDialog", 1));
    EXPECT_TRUE(counted("OlmstaveDoReportFile", 1));
    EXPECT_TRUE(counted("TrayNotifyEvent", 1));
    events[0]->set();
    EXPECT_TRUE(counted("OlmstaveWlandDialog", 2));

    EXPECT_EQ(tray.stop(SIGTERM), 0);
}

}  // namespace
