/*
 * Tests mailslots, which are kept as socket files in the runtime directory: one server owns a name
 * and reads, and clients write whole messages to it. The tests go from the mapping of names
 * through order, time-outs and ownership to a second process that writes messages or is killed
 * while it serves. Each case creates the server before a client opens the name, except where the
 * missing server is the point.
 */
#include "testsupport/clock_scope.h"
#include "win/mailslot.h"

#include "base/clock.h"
#include "win/error.h"
#include "win/install_root.h"
#include "win/process.h"

#include "temp_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include "testsupport/build_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kPeer = testsupport::buildProgramDir().string() + "/win_mailslot_peer";
constexpr uint32_t kGenerous = 60000;  // only reached when something is broken

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Each test gets its own install root, so mailslot names cannot meet across tests.
class Mailslot : public win_test::TempRootTest {
protected:
    // Builds the local form of a name, with the process number added so that two test programs
    // running at once use different names.
    static std::string name(const std::string& base) {
        return "\\\\.\\mailslot\\" + base + "_" + std::to_string(::getpid());
    }
};

TEST_F(Mailslot, NamesMapToSocketFiles) {
    const fs::path run = win::runtimeDirectory();
    EXPECT_EQ(win::mailslotPath("\\\\.\\mailslot\\BRENLOW_ROLTVCI_TRAYINFO"),
              run / "mailslot.brenlow_roltvci_trayinfo");
    EXPECT_EQ(win::mailslotPath("\\\\.\\MailSlot\\Brenlow_RoltVCI_TrayInfo"),
              win::mailslotPath("\\\\.\\mailslot\\BRENLOW_ROLTVCI_TRAYINFO"));
    // Separators and blanks are written as percent codes, so "/../" in a name cannot lead out of
    // the runtime directory, and "%" itself is coded to keep the mapping clear.
    EXPECT_EQ(win::mailslotPath("\\\\.\\mailslot\\a\\b c/../%"), run / "mailslot.a%5Cb%20c%2F..%2F%25");
    // A name of 300 characters would exceed the 255 bytes Linux file systems commonly allow for a
    // file name, so it must come out shortened.
    fs::path hashed = win::mailslotPath("\\\\.\\mailslot\\" + std::string(300, 'x'));
    EXPECT_EQ(hashed.parent_path(), run);
    EXPECT_LT(hashed.filename().string().size(), 40u);
    for (const char* bad : {"", "\\\\.\\mailslot\\", "\\\\server\\mailslot\\x", "mailslot\\x", "\\\\*\\mailslot\\x"})
        EXPECT_TRUE(win::mailslotPath(bad).empty()) << bad;
}

TEST_F(Mailslot, MessagesArriveWholeInOrder) {
    auto server = win::MailslotServer::create(name("order"));
    ASSERT_TRUE(server.has_value());
    win::MailslotInfo info = server->info();
    EXPECT_EQ(info.nextSize, win::MAILSLOT_NO_MESSAGE);
    EXPECT_EQ(info.messageCount, 0u);
    win::setLastError(0);
    EXPECT_EQ(server->read(), std::nullopt);  // time-out 0: returns at once
    EXPECT_EQ(win::lastError(), win::ERROR_SEM_TIMEOUT);

    auto client = win::MailslotClient::open(name("ORDER"));
    ASSERT_TRUE(client.has_value());
    // An empty message still counts as a message, and 70000 bytes must arrive in one piece
    // although the length does not fit in 16 bits.
    const std::vector<uint8_t> messages[] = {bytes("first"), {}, std::vector<uint8_t>(70000, 0xA5)};
    for (const auto& m : messages) EXPECT_TRUE(client->write(m));

    info = server->info();
    EXPECT_EQ(info.messageCount, 3u);
    // The size is that of the oldest waiting message, "first" with its 5 bytes, and asking for it
    // removes nothing.
    EXPECT_EQ(info.nextSize, 5u);
    for (const auto& m : messages) EXPECT_EQ(server->read(), m);
    EXPECT_EQ(server->info().nextSize, win::MAILSLOT_NO_MESSAGE);
}

TEST_F(Mailslot, ReadTimeOutRunsOnTheClock) {
    // The scaled clock lets the 2000 ms time-out pass quickly in real time; start and end are read
    // from the same clock.
    testsupport::ScaledClockScope fast(1000.0);
    auto server = win::MailslotServer::create(name("timeout"), 2000);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->info().readTimeoutMs, 2000u);
    uint64_t start = fast.monotonicMs();
    EXPECT_EQ(server->read(), std::nullopt);
    EXPECT_EQ(win::lastError(), win::ERROR_SEM_TIMEOUT);
    EXPECT_GE(fast.monotonicMs() - start, 2000u);
}

TEST_F(Mailslot, OneServerPerNameAndNoServerIsAnError) {
    win::setLastError(0);
    EXPECT_FALSE(win::MailslotClient::open(name("owned")).has_value());
    EXPECT_EQ(win::lastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(win::MailslotServer::create("\\\\server\\mailslot\\x").has_value());
    EXPECT_EQ(win::lastError(), win::ERROR_INVALID_NAME);
    // The same remote name gives a client another error code than it gives a server.
    EXPECT_FALSE(win::MailslotClient::open("\\\\server\\mailslot\\x").has_value());
    EXPECT_EQ(win::lastError(), win::ERROR_BAD_PATHNAME);

    // Declared outside the block so that the client outlives the server, whose destruction at the
    // end of the block frees the name.
    std::optional<win::MailslotClient> client;
    {
        auto server = win::MailslotServer::create(name("owned"));
        ASSERT_TRUE(server.has_value());
        EXPECT_FALSE(win::MailslotServer::create(name("Owned")).has_value());
        EXPECT_EQ(win::lastError(), win::ERROR_ALREADY_EXISTS);
        client = win::MailslotClient::open(name("owned"));
        ASSERT_TRUE(client.has_value());
    }
    win::setLastError(0);
    EXPECT_FALSE(client->write(bytes("lost")));
    EXPECT_EQ(win::lastError(), win::ERROR_FILE_NOT_FOUND);

    auto again = win::MailslotServer::create(name("owned"));  // the name is free again
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(client->write(bytes("found")));  // an open client reaches the new server
    EXPECT_EQ(again->read(), bytes("found"));
}

TEST_F(Mailslot, RoundTripBetweenProcesses) {
    auto server = win::MailslotServer::create(name("tray"));
    ASSERT_TRUE(server.has_value());
    auto writer = win::Process::spawn({kPeer, "write", name("tray"), "3"});
    ASSERT_TRUE(writer.has_value());
    // The writer has ended before the first read, so its three messages must wait in the server's
    // queue.
    ASSERT_EQ(writer->wait(kGenerous), 0u);
    EXPECT_EQ(server->info().messageCount, 3u);
    for (uint8_t n = 0; n < 3; ++n) {
        EXPECT_EQ(server->info().nextSize, 24u);
        auto message = server->read();
        ASSERT_TRUE(message.has_value());
        ASSERT_EQ(message->size(), 24u);
        EXPECT_EQ((*message)[0], n);
        // Byte i of message n is n + i, so the last byte of message 2 is 2 + 23 = 25.
        EXPECT_EQ((*message)[23], n + 23);
    }
}

// A server that was killed leaves its socket file behind; the name is not lost.
TEST_F(Mailslot, KilledServerDoesNotHoldTheName) {
    // Has to exist before the peer starts, since the peer opens it to report. The long time-out
    // makes the read below wait for that report.
    auto ready = win::MailslotServer::create(name("ready"), kGenerous);
    ASSERT_TRUE(ready.has_value());
    auto peer = win::Process::spawn({kPeer, "serve", name("crash"), name("ready")});
    ASSERT_TRUE(peer.has_value());
    // The peer sends this after it has created its own mailslot, so the name is surely taken for
    // the next check.
    ASSERT_EQ(ready->read(), bytes("ready"));
    EXPECT_FALSE(win::MailslotServer::create(name("crash")).has_value());
    EXPECT_EQ(win::lastError(), win::ERROR_ALREADY_EXISTS);

    peer->kill();
    // Waits for the end of the process, so that the next create meets a leftover file and not a
    // server still alive.
    peer->wait(kGenerous);
    EXPECT_TRUE(fs::exists(win::mailslotPath(name("crash"))));
    auto server = win::MailslotServer::create(name("crash"));
    ASSERT_TRUE(server.has_value());
    auto client = win::MailslotClient::open(name("crash"));
    ASSERT_TRUE(client.has_value());
    EXPECT_TRUE(client->write(bytes("after")));
    EXPECT_EQ(server->read(), bytes("after"));
}

// Socket addresses are short; a root deep in the file system still works.
TEST_F(Mailslot, WorksUnderALongRoot) {
    // Linux allows about 108 bytes for a socket address, and these two folder names alone take
    // 200. Neither folder is created here.
    fs::path deep = root_ / std::string(100, 'd') / std::string(100, 'e');
    win::setInstallRoot(deep);
    auto server = win::MailslotServer::create(name("deep"));
    ASSERT_TRUE(server.has_value());
    EXPECT_GT(win::mailslotPath(name("deep")).string().size(), 200u);
    auto client = win::MailslotClient::open(name("deep"));
    ASSERT_TRUE(client.has_value());
    EXPECT_TRUE(client->write(bytes("deep")));
    EXPECT_EQ(server->read(), bytes("deep"));
}

}  // namespace
