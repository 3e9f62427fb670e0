// The configuration, port and system controllers on the fake library: what each method pops,
// calls and pushes, the methods they do not offer, missing objects and arguments of the wrong
// kind.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

// The tests are tables of such rows: check() runs each function with its pushes, then compares the
// library calls and the pushed results. The fixture scripts the fake with distinct statuses and a
// password, and single tests change those before running more rows. Failures are tested apart from
// the tables, by their code, their message and the stack they leave. A last fixture builds the
// interface by hand, so that creating the port can fail.
struct Row {
    uint32_t id;
    std::vector<Argument> pushes;  // in the host's order: the last one is popped first
    std::vector<std::string> calls;
    std::vector<Result> results;  // the last pushed first
};

class GorvinCoreControllers : public InterfaceOnFake {
  protected:
    void SetUp() override {
        start();
        // The two statuses differ so that a result shows which one was pushed: setBaudRate answers
        // 5 and setDLA answers 6.
        fake_.status = 5;
        fake_.dlaStatus = 6;
        // Four bytes with a size of 3: a password is right only if it ends at the size, as "abc".
        fake_.password = {3, {'a', 'b', 'c', 'd'}};
    }

    void check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << row.id);
            const std::vector<Result> results = runWith(row.id, row.pushes);
            // take() also empties the record, so the next row starts with no calls.
            EXPECT_EQ(fake_.take(), row.calls);
            EXPECT_EQ(results, row.results);
        }
    }
};

// Arguments of 16 bits lose their upper half: 0x00010003 becomes simulator type 3 and 0x00020009
// language 9.
TEST_F(GorvinCoreControllers, ConfigurationMethods) {
    check({
        {0x00030001, {std::string("xyz")}, {"tvlConfig::decryptPassword xyz"}, {text("abc")}},
        {0x00030002, {std::string("pw")}, {"tvlConfig::encryptPassword pw"}, {text("abc")}},
        {0x00030008, {0x00010003u}, {"tvlConfig::setSimulatorType 3"}, {}},
        {0x00030011, {11u}, {"tvlConfig::dlaIsValid 11"}, {ulong(1)}},
        {0x00030016, {0x00020009u}, {"tvlConfig::langIsValid 9"}, {ulong(1)}},
    });
    // A boolean of -1 is widened with its sign, so the host receives 0xFFFFFFFF and not 1.
    fake_.boolean = -1;
    check({{0x00030011, {12u}, {"tvlConfig::dlaIsValid 12"}, {ulong(0xFFFFFFFF)}}});
}

// The size decides the length: 2 cuts the four bytes to "ab". A size of 2000 is limited to 1023,
// which is also the number of bytes the fake supplies here.
TEST_F(GorvinCoreControllers, APasswordGivesTheNormalisedSizeOfBytesAtMost1023) {
    fake_.password.typeSize = 2;
    check({{0x00030001, {std::string("xyz")}, {"tvlConfig::decryptPassword xyz"}, {text("ab")}}});
    fake_.password = {2000, std::vector<uint8_t>(1023, 'q')};
    check({{0x00030002,
            {std::string("xyz")},
            {"tvlConfig::encryptPassword xyz"},
            {text(std::string(1023, 'q'))}}});
}

// The setDLA row fixes the argument order: 4 is pushed last and reaches the library first, 30 is
// pushed first and arrives last. Its third argument is cut from 0x00010002 to 2. The baud rate
// 250000 does not fit in 16 bits and must pass whole.
TEST_F(GorvinCoreControllers, PortMethods) {
    check({
        {0x00050001, {}, {"tvlPort::autoDetectEnabled"}, {ulong(1)}},
        {0x00050003, {}, {"tvlPort::disableAutoDetect"}, {}},
        {0x00050004, {}, {"tvlPort::enableAutoDetect"}, {}},
        {0x00050013, {250000u}, {"tvlPort::setBaudRate 250000"}, {ulong(5)}},
        {0x00050014, {30u, 20u, 10u, 0x00010002u, 7u, 4u}, {"tvlPort::setDLA 4 7 2 10 20 30"},
         {ulong(6)}},
        {0x00050015, {1u, 0xF9u}, {"tvlPort::setLocalAddress 249 1"}, {}},
        {0x00050017, {}, {"tvlPort::yieldResources"}, {}},
    });
}

TEST_F(GorvinCoreControllers, SystemMethods) {
    // As a signed 16-bit number 0x8001 is -32767, which widens to 0xFFFF8001.
    fake_.moduleCount = 0x8001;  // sign-extended, as the host has always had it
    check({
        {0x00060003, {}, {"tvlSystem::connect"}, {}},
        {0x00060004, {0xFFFFFFFFu}, {"tvlSystem::detect 4294967295"}, {ulong(5)}},
        {0x00060005, {}, {"tvlSystem::disconnect"}, {}},
        {0x00060009, {0x00010014u}, {"tvlSystem::hasModule 20"}, {ulong(1)}},
        {0x0006000B, {}, {"tvlSystem::numModules"}, {ulong(0xFFFF8001)}},
        {0x0006000D, {7u}, {"tvlSystem::removeModule 7"}, {ulong(5)}},
    });
}

TEST_F(GorvinCoreControllers, MethodsNotOfferedAnswer76WithTheClassText) {
    const struct {
        uint32_t id;
        const char* message;
    } cases[] = {
        {0x00030003, "Exception (CTvlConfigController::dispatch): Invalid function"},
        {0x00030000, "Exception (CTvlConfigController::dispatch): Invalid function"},
        {0x00050002, "Exception (CTvlPortController::dispatch): Invalid function"},
        {0x00050018, "Exception (CTvlPortController::dispatch): Invalid function"},
        {0x00060006, "Exception (CTvlSystemController::dispatch): Invalid function"},
        {0x0006FFFF, "Exception (CTvlSystemController::dispatch): Invalid function"},
    };
    for (const auto& c : cases) {
        // An argument is left for the failing call, so the element count of 0 below shows that a
        // failure also empties the stack.
        pushLong(1);
        EXPECT_EQ(run(c.id), 76) << std::hex << c.id;
        EXPECT_EQ(failure(), c.message);
        EXPECT_EQ(face_->elementCount(), 0);
    }
    EXPECT_EQ(fake_.take(), std::vector<std::string>{});
}

// Text is not converted to a number or the reverse: "20" fails as a module number and 20 fails as
// a password, both with 73. An argument that is missing altogether gives 75.
TEST_F(GorvinCoreControllers, WrongKindsAndMissingArgumentsCallNothing) {
    pushText("20");
    EXPECT_EQ(run(0x00060009), 73);
    EXPECT_EQ(failure(), "Exception (CLongValue::CLongValue): Invalid data type");
    pushLong(20);
    EXPECT_EQ(run(0x00030001), 73);
    EXPECT_EQ(failure(), "Exception (CStringValue::CStringValue): Invalid data type");
    pushLong(20);  // the address is missing
    EXPECT_EQ(run(0x00060001), 75);
    EXPECT_EQ(face_->elementCount(), 0);
    EXPECT_EQ(fake_.take(), std::vector<std::string>{});
}

// The function pops the 20 on top and leaves the 9. The surplus is noticed when the result is
// pushed, since that needs an empty stack.
TEST_F(GorvinCoreControllers, ArgumentsLeftOnTheStackFailTheFirstResult) {
    pushLong(9);
    pushLong(0x00010014);
    EXPECT_EQ(run(0x00060009), 75);
    EXPECT_EQ(failure(), "Exception (CPluginInterface::push): Stack is not empty");
    EXPECT_EQ(face_->elementCount(), 0);
}

class GorvinCoreMissingObjects : public InterfaceOnFake {};

// The one failing port status leaves both the port and the system missing, while the configuration
// exists and keeps working until the interface is destroyed.
TEST_F(GorvinCoreMissingObjects, WithoutPortAndSystemTheirFunctionsAnswer73) {
    fake_.portStatus = 2;
    testsupport::writeFile(dir_ / "SARABEL.INI", "[TVL]\r\nSimulation=1\r\n");
    // The interface is built here without start(), because create() has to fail.
    config_ = std::make_unique<frame::CPluginConfig>((dir_ / "SARABEL.INI").string(), "", 0);
    ASSERT_TRUE(config_->parseTemplate(gorvin::gorvinSettings().configTemplate));
    ASSERT_TRUE(config_->read());
    face_ = std::make_unique<gorvin::CTvlInterface>(*config_, nullptr, nullptr, rp1210a_, fake_);
    EXPECT_FALSE(face_->create());
    face_->rememberAdministration();
    EXPECT_FALSE(fake_.portExists());
    EXPECT_FALSE(fake_.systemExists());
    EXPECT_EQ(run(0x00050001), 73);
    EXPECT_EQ(run(0x0006000B), 73);
    // This method is not offered and gives 76 when the port exists. Without the port the answer is
    // 73.
    EXPECT_EQ(run(0x00050002), 73);  // the missing object is found before the method
    pushLong(3);
    EXPECT_EQ(run(0x00030008), 0);  // the configuration is there
    face_.reset();
    EXPECT_FALSE(fake_.configExists());
}

}  // namespace
}  // namespace gorvin_test
