// The interface trace file of a simulated unit, on a manual clock: its lines at levels 1 to
// 3 and the byte dumps, checked against whole expected texts.
#include "trace/interface_trace.h"

#include "program_fixture.h"

namespace api_test {
namespace {

// 13.12.2026 12:05:09 UTC, local time = UTC.
constexpr int64_t kNow = 1797163509000;

// Binds a simulated unit at a given IfhTrace level, runs programs on a clock moved by hand and
// compares the text of ifhA.trc. The simulation files written in SetUp decide the answers: request
// 22 gets 45 bytes, while request 23 has no entry. run starts a program, advances the clock by 25
// ms and polls it, so the start and the end of a program carry different times. The manual clock
// is installed before a unit is bound, because the trace header shows its date.
class InterfaceTraceTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        clock_ = std::make_unique<base::ScopedClock>(manual_);
        std::string ecu = "[REQUEST]\nLong = 22\nShort = 21\n[RESPONSE]\nShort = 61\nLong = ";
        // Writes the values 00 to 44 with two digits each. They are read as hex, so the dump shows
        // the same digits again.
        for (int i = 0; i < 45; ++i)
            ecu += (i ? "," : "") + std::string(i < 10 ? "0" : "") + std::to_string(i);
        writeSim("kavo.sim", "[VERSION]\nVersion = 01\n");
        writeSim("ecu_ffff.sim", ecu + "\n");
    }
    void TearDown() override {
        ProgramTest::TearDown();
        clock_.reset();
    }
    std::string trace() { return readFile(root_ / "c" / "TRC" / "ifhA.trc"); }
    void run(int16_t (*start)(int32_t)) {
        ASSERT_EQ(0, start(h_));
        manual_.advance(25);
        poll();
    }
    base::ManualClock manual_{100000, kNow, 0};
    std::unique_ptr<base::ScopedClock> clock_;
};

TEST_F(InterfaceTraceTest, LevelOneWritesProgramsWithInputOutputAndError) {
    bindSimulated("IfhTrace=1\n");
    run(KavoOpen);
    uint8_t telegram[] = {0x22};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, telegram));
    poll();
    // No request in the simulation file matches 23, so the program ends with an error and its
    // output is traced as two dashes.
    uint8_t missing[] = {0x23};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, missing));
    poll();
    std::string dump = "ADEV      OUTPUT: ";
    // A dump line holds 20 bytes and the following lines are indented to stand under the first, so
    // 45 bytes make lines of 20, 20 and 5.
    for (int i = 0; i < 20; ++i) dump += (i < 10 ? "0" : "") + std::to_string(i) + " ";
    dump += "\nADEV              ";
    for (int i = 20; i < 40; ++i) dump += std::to_string(i) + " ";
    dump += "\nADEV              40 41 42 43 44 \n";
    EXPECT_EQ(
        "ADEV      >>>> Interface Communication Trace from 13.12.2026 12:05:09 <<<<\n"
        "ADEV     OPEN /13.12.2026 12:05:09\n"
        "ADEV      INPUT: --\n"
        "ADEV      OUTPUT: 02 \n"
        "ADEV      ERROR: NO ERROR\n"
        "ADEV     SENDECUTEL\n"
        "ADEV      INPUT: 22 \n" +
            dump +
            "ADEV      ERROR: NO ERROR\n"
            "ADEV     SENDECUTEL\n"
            "ADEV      INPUT: 23 \n"
            "ADEV      OUTPUT: --\n"
            "ADEV      ERROR: IFH_0009\n",
        trace());
}

TEST_F(InterfaceTraceTest, LevelThreeAddsMillisecondsSinceTheProgramStarted) {
    bindSimulated("IfhTrace=3\n");
    run(KavoOpen);
    // The clock starts at 100000, yet the first stamp is 0, as the count begins with the program.
    // The 25 is the advance made in run.
    EXPECT_EQ(
        "ADEV      >>>> Interface Communication Trace from 13.12.2026 12:05:09 <<<<\n"
        "ADEV     [         0] OPEN /13.12.2026 12:05:09\n"
        "ADEV     [         0]  INPUT: --\n"
        "ADEV     [        25]  OUTPUT: 02 \n"
        "ADEV     [        25]  ERROR: NO ERROR\n",
        trace());
}

TEST_F(InterfaceTraceTest, DirectLinesFollowTheirLevels) {
    bindSimulated("IfhTrace=4\n");
    run(KavoOpen);
    const std::size_t before = trace().size();
    {
        kavolib::ApiGuard guard;
        ASSERT_EQ(0, kavolib::doSetCurrentContext(h_));
        // This call leaves no line at level 4, while the next one, with 0x81, does. The expected
        // text therefore holds a single DRIVERERROR.
        kavolib::itrace::ddError(5, 1, 2, 3);
        kavolib::itrace::ddError(0x81, 0x2, 0x0, 0x1f);
        kavolib::itrace::dpram(0x12, 'S', 0xA, 0xBC, 0x1234, 0xF);
    }
    EXPECT_EQ(
        "ADEV     [        25]    DRIVERERROR: 0x2:0x0:0x1f\n"
        "ADEV                     DP: 12 S 0a bc 1234 000f\n",
        trace().substr(before));
    EXPECT_STREQ("ungueltig", kavolib::itrace::programName(34));
    EXPECT_STREQ("SYSRESET", kavolib::itrace::programName(33));
}

}  // namespace
}  // namespace api_test
