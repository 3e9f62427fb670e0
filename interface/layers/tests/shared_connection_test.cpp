// The connection manager across processes: peers (bin/layers_peer) share one interface
// through the named mutex, the shared table and their signal events. Each test has its own
// install root, so its named objects are its own.
#include <gtest/gtest.h>

#include <string>

#include "layer_fixture.h"
#include "peer_process.h"

namespace layers_test {
namespace {

const std::string kHandle0 = std::to_string(int32_t(0x80000000));
const std::string kHandle1 = std::to_string(int32_t(0x80000001));

class SharedConnectionTest : public LayerTest {
  protected:
    void writePeerIni(const layers::LayerProfile& profile, const std::string& extra = {}) {
        writeIni(profile, "[Trace]\nTraceLevel=65535\nTraceMode=0\nTimestamp=0\n" + extra);
    }
    // Whether process `pid` wrote the trace line.
    bool traced(const layers::LayerProfile& profile, uint32_t pid, const std::string& line) {
        return traceText(profile).find("{@" + std::to_string(pid) + "}" + line) !=
               std::string::npos;
    }
};

TEST_F(SharedConnectionTest, ReopenBySameProcessKeepsTheDevice) {
    writePeerIni(layers::travetProfile());
    PeerProcess a("travet", libDir_);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.ask("open 336 5"), kHandle0);
    ASSERT_EQ(a.ask("close " + kHandle0), "1");
    EXPECT_EQ(a.ask("open 336 5"), kHandle0);
    EXPECT_EQ(a.ask("stats"), "1 0");  // opened once, never destroyed
}

TEST_F(SharedConnectionTest, ClosedPendingDeviceIsHandedToAnotherProcess) {
    for (const char* library : {"travet", "glimmet"}) {
        SCOPED_TRACE(library);
        const layers::LayerProfile& profile =
            std::string(library) == "travet" ? layers::travetProfile() : layers::glimmetProfile();
        writePeerIni(profile);
        const std::string key = std::string(library) == "travet" ? "336 5" : "352 COM3";
        PeerProcess a(library, libDir_), b(library, libDir_);
        ASSERT_TRUE(a.ready() && b.ready());
        ASSERT_EQ(a.ask("open " + key), kHandle0);
        ASSERT_EQ(a.ask("close " + kHandle0), "1");
        EXPECT_EQ(b.ask("open " + key), kHandle0);
        EXPECT_EQ(a.ask("stats"), "1 1");  // A's watcher let the device go
        EXPECT_EQ(b.ask("counter"), "1");
        EXPECT_TRUE(traced(profile, a.pid(), "--# GDB_LogoutCon answering request\n"));
    }
}

TEST_F(SharedConnectionTest, OpenWhileHeldOpenIsRefusedAndTheHolderKeepsIt) {
    struct Case {
        const layers::LayerProfile* profile;
        const char* library;
        const char* key;
        bool asksAgain;
    };
    for (const Case& c : {Case{&layers::travetProfile(), "travet", "336 5", false},
                          Case{&layers::narwelProfile(), "narwel", "368 10.1.2.3", true}}) {
        SCOPED_TRACE(c.library);
        // Narwel asks again until its response time-out has passed since the first request;
        // the owner answers each request at once, so the time-out only has to outlast the
        // first answer on a busy machine (Travet gives up at that first answer).
        writePeerIni(*c.profile, "[CONMAN]\nGDB_RESPONSE_TIMEOUT=3000\n");
        PeerProcess a(c.library, libDir_), b(c.library, libDir_);
        ASSERT_TRUE(a.ready() && b.ready());
        ASSERT_EQ(a.ask("open " + std::string(c.key)), kHandle0);
        EXPECT_EQ(b.ask("open " + std::string(c.key)), "0");
        EXPECT_TRUE(traced(*c.profile, b.pid(),
                           "--# GDB_LoginCon failed to get connection from other process\n"));
        const int requests = std::stoi(b.ask("counter"));
        if (c.asksAgain)
            EXPECT_GT(requests, 1);
        else
            EXPECT_EQ(requests, 1);
        EXPECT_EQ(a.ask("stats"), "1 0");
        EXPECT_EQ(a.ask("close " + kHandle0), "1");  // A still holds it
        EXPECT_EQ(a.ask("open " + std::string(c.key)), kHandle0);
        EXPECT_EQ(a.ask("stats"), "1 0");
    }
}

TEST_F(SharedConnectionTest, KilledHolderDoesNotKeepTheInterface) {
    writePeerIni(layers::glimmetProfile());
    PeerProcess a("glimmet", libDir_), b("glimmet", libDir_);
    ASSERT_TRUE(a.ready() && b.ready());
    ASSERT_EQ(a.ask("open 352 COM3"), kHandle0);
    a.kill();
    EXPECT_EQ(b.ask("open 352 COM3"), kHandle0);
    EXPECT_EQ(b.ask("counter"), "0");  // taken at once, nobody asked
    EXPECT_TRUE(
        traced(layers::glimmetProfile(), b.pid(), "--# GDB_HealthCheck process has died\n"));
}

TEST_F(SharedConnectionTest, HolderKilledInsideTheSharedTableBlocksNobody) {
    writePeerIni(layers::travetProfile());
    PeerProcess a("travet", libDir_), b("travet", libDir_), c("travet", libDir_);
    ASSERT_TRUE(a.ready() && b.ready() && c.ready());
    ASSERT_EQ(a.ask("open 336 5"), kHandle0);
    ASSERT_EQ(a.ask("holdmutex"), "held");
    a.kill();  // dies with the table's mutex taken
    EXPECT_EQ(b.ask("open 336 5"), kHandle0);
    EXPECT_TRUE(traced(layers::travetProfile(), b.pid(),
                       "--# GDB mutex abandoned by a dead process, cleaning up\n"));
    EXPECT_EQ(c.ask("trymutex"), "taken");  // released normally afterwards
    EXPECT_EQ(c.ask("open 336 6"), kHandle0);
}

TEST_F(SharedConnectionTest, FifthTravetKeyFindsTheTableFull) {
    writePeerIni(layers::travetProfile());
    PeerProcess a("travet", libDir_), b("travet", libDir_), c("travet", libDir_);
    ASSERT_TRUE(a.ready() && b.ready() && c.ready());
    ASSERT_EQ(a.ask("open 336 1"), kHandle0);
    ASSERT_EQ(a.ask("open 336 2"), kHandle1);
    ASSERT_EQ(b.ask("open 336 3"), kHandle0);
    ASSERT_EQ(b.ask("open 560 4"), kHandle1);
    EXPECT_EQ(c.ask("open 336 5"), "0");
    EXPECT_TRUE(traced(layers::travetProfile(), c.pid(), "--# GDB_LoginCon failed GBD full\n"));
    EXPECT_EQ(c.ask("trymutex"), "taken");
    EXPECT_EQ(a.ask("trymutex"), "taken");
}

TEST_F(SharedConnectionTest, RequestCounterWrapsToOne) {
    writePeerIni(layers::travetProfile());
    PeerProcess a("travet", libDir_), b("travet", libDir_);
    ASSERT_TRUE(a.ready() && b.ready());
    ASSERT_EQ(b.ask("setcounter 4294967295"), "ok");
    ASSERT_EQ(a.ask("open 336 5"), kHandle0);
    ASSERT_EQ(a.ask("close " + kHandle0), "1");
    EXPECT_EQ(b.ask("open 336 5"), kHandle0);
    EXPECT_EQ(b.ask("counter"), "1");
}

}  // namespace
}  // namespace layers_test
