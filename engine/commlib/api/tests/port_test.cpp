// The port over a recording data-link seam: construction, settings, devices, listening,
// pinging and the adapter's texts, with the events each posts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/port_tables.h"
#include "commlib/port_twins.h"
#include "commlib/system.h"
#include "quelt/report_capture.h"
#include "recording_wnx.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace commlib_api_test {
namespace {

// Records each port event as its code and first number.
class PortEventRecorder : public tvlPortListener {
  public:
    explicit PortEventRecorder(tvlPort* port) : tvlPortListener(port) {}

    // The numbers 200 to 209 tell the callbacks apart in the log. Those with nothing to store,
    // such as evDestroy, log 0.
    void evCalcBusLoading(TVLStatus s, uint16_t, float) override { add(200, s); }
    void evDestroy() override { add(201, 0); }
    void evDisableAutoDetect() override { add(202, 0); }
    void evEnableAutoDetect() override { add(203, 0); }
    void evListen(TVLStatus s, uint16_t, uint16_t count, uint32_t* addresses) override {
        add(204, s);
        // Copies the addresses into the recorder's own vector, so a test can compare them after
        // the callback has returned.
        listened.assign(addresses, addresses + count);
    }
    void evPingDLA(TVLStatus s, uint16_t, uint16_t left) override {
        add(205, s);
        // Kept beside the log, because a log entry has room for one number only and the status
        // takes it.
        triesLeft = left;
    }
    void evSetBaudRate(uint32_t baud) override { add(206, baud); }
    // All three evSetDLA overloads log 207 and the type, so a test sees the same entry whichever
    // form of setDLA was called.
    void evSetDLA(TVLDlaType type, const char*, const char*, uint8_t, TVLProtType) override {
        add(207, type);
    }
    void evSetDLA(TVLDlaType type, const char*, uint8_t, TVLProtType) override { add(207, type); }
    void evSetDLA(TVLDlaType type, TVLProtType, uint16_t, uint32_t, uint32_t, uint32_t,
                  void*) override {
        add(207, type);
    }
    void evSetLocalAddress(uint32_t address, TVLProtType) override { add(208, address); }
    void evYieldResources(uint32_t address) override { add(209, address); }

    std::vector<std::pair<uint16_t, uint32_t>> heard;
    std::vector<uint32_t> listened;
    // Starts at a value no test expects, so reading 0 later proves that evPingDLA ran.
    uint16_t triesLeft = 0xFFFF;

  private:
    void add(uint16_t code, uint32_t value) { heard.emplace_back(code, value); }
};

class CommlibPort : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the config exists before the
    // recording link and the listener and outlives both.
    std::unique_ptr<tvlConfig> config_ = makeConfig();
    RecordingWnx wnx_;

    // A port with a registered listener.
    std::unique_ptr<tvlPort> makePort(uint8_t number) {
        auto port = std::make_unique<tvlPort>(number, 0);
        // There is one listener slot: a second makePort call replaces the recorder, and events()
        // then follows the newer port only.
        listener_ = std::make_unique<PortEventRecorder>(port.get());
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns the port.
        EXPECT_EQ(listener_->tvlRegister(), TVL_NO_ERROR);
        return port;
    }
    std::vector<std::pair<uint16_t, uint32_t>> events() {
        // Servicing the config comes before the log is read, so events posted by the calls under
        // test have been delivered by then.
        config_->service();
        // The exchange leaves the log empty, so each call returns only what came since the one
        // before.
        return std::exchange(listener_->heard, {});
    }
    // getDevice belongs to the implementation object, not to the public port, so tests reach
    // through to it here.
    tvlLocalPort& local(tvlPort& port) { return *port.obj()->localImp(); }

    std::unique_ptr<PortEventRecorder> listener_;
};

using Events = std::vector<std::pair<uint16_t, uint32_t>>;

TEST_F(CommlibPort, ConstructionSetsDefaultsAndValidatesTheNumber) {
    auto port = makePort(0);
    EXPECT_EQ(port->verify(), TVL_NO_ERROR);
    EXPECT_EQ(port->getDLAType(), TVL_DLA_TESK);
    EXPECT_EQ(port->getDLAProtocol(), TVL_PROT_J1708);
    EXPECT_EQ(port->getBaudRate(), 9600u);
    EXPECT_EQ(port->getDLABaudRate(), 9600u);
    EXPECT_EQ(port->autoDetectEnabled(), 1);
    const uint32_t local[] = {249, 249, 172, 0, 0, 0, 0, 0, 249};
    for (int32_t p = 0; p < 9; ++p) EXPECT_EQ(port->getLocalAddress(TVLProtType(p)), local[p]);
    // TVL_PROT_NONE stands for the protocol in use, which is J1708 on a new port.
    EXPECT_EQ(port->getLocalAddress(TVL_PROT_NONE), 172u);  // the current protocol's

    // A bad number does not stop construction: the object exists, answers its getters and gives
    // the error through verify.
    tvlPort invalid(9, 0);
    EXPECT_EQ(invalid.verify(), TVL_INV_PORT);
    // An invalid port keeps its settings.
    EXPECT_EQ(invalid.setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
              TVL_INV_PORT);
    EXPECT_EQ(invalid.getDLAProtocol(), TVL_PROT_J1708);

    tvlPort none(254, 0);
    EXPECT_EQ(none.verify(), TVL_NO_ERROR);
    EXPECT_EQ(none.getDLAType(), TVL_DLA_NONE);
    // All three ports are still alive here, and the one with the invalid number is counted too.
    EXPECT_EQ(config_->appNumPorts(), 3);
}

TEST_F(CommlibPort, BaudRatesLocalAddressesAndAutoDetectPostTheirEvents) {
    auto port = makePort(0);
    // Pairs of the rate asked for and the rate stored, rounded down to a PC row.
    const std::pair<uint32_t, uint32_t> bauds[] = {{57600, 56700}, {115200, 115000}, {10000, 9600}};
    for (auto [asked, stored] : bauds) {
        EXPECT_EQ(port->setBaudRate(asked), TVL_NO_ERROR);
        EXPECT_EQ(port->getBaudRate(), stored);
    }
    port->setLocalAddress(5, TVLProtType(99));  // nothing, no event
    EXPECT_EQ(port->getLocalAddress(TVLProtType(99)), 0u);
    port->setLocalAddress(128, TVL_PROT_NONE);
    EXPECT_EQ(port->getLocalAddress(TVL_PROT_J1708), 128u);
    port->disableAutoDetect();
    port->enableAutoDetect();
    // The event carries the rate as asked, 57600, while getBaudRate returns the stored 56700. The
    // ignored call with protocol 99 leaves no entry between the baud events and the address event.
    EXPECT_EQ(events(), (Events{{206, 57600}, {206, 115200}, {206, 10000}, {208, 128},
                                {202, 0}, {203, 0}}));
}

TEST_F(CommlibPort, SetDlaFormsCheckTheirTypesAndTheTokenFile) {
    auto port = makePort(0);
    // The current settings again: nothing closes, the event still comes.
    WNX_DEVICE device = 0;
    // Opens a device first, because an empty closed list would prove nothing if no device were
    // open.
    ASSERT_EQ(local(*port).getDevice(&device, nullptr, 0), TVL_NO_ERROR);
    EXPECT_EQ(port->setDLA(TVL_DLA_TESK, TVL_PROT_NONE, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
              TVL_NO_ERROR);
    EXPECT_TRUE(wnx_.closed().empty());
    EXPECT_EQ(events(), (Events{{207, TVL_DLA_TESK}}));

    // The wrong form for its type: no change, no event.
    EXPECT_EQ(port->setDLA(TVLDlaType(11), TVL_PROT_J1708, 0, 9600, 0, 0, nullptr), TVL_INV_TYPE);
    // The form with a protocol text and a library name is accepted for type 11, and the one with
    // just a device name for type 12, so type 4 is refused by both.
    EXPECT_EQ(port->setDLA(TVL_DLA_TESK, "J1708", "lib", 3, TVL_PROT_J1708, 0), TVL_INV_TYPE);
    EXPECT_EQ(port->setDLA(TVL_DLA_TESK, "usb0", 1, TVL_PROT_J1708), TVL_INV_TYPE);
    EXPECT_TRUE(events().empty());

    // A type the token file does not list: refused, but the event comes.
    EXPECT_EQ(port->setDLA(TVL_DLA_TOVRIX, TVL_PROT_J1708, 0, 9600, 0, 0, nullptr), TVL_INV_TYPE);
    EXPECT_EQ(port->getDLAType(), TVL_DLA_TESK);
    // The event names the type still in force, not the refused one, so a listener cannot read it
    // as proof that the change took place.
    EXPECT_EQ(events(), (Events{{207, TVL_DLA_TESK}}));

    // The RP1210A form: the device becomes the port address, and the devices close.
    EXPECT_EQ(port->setDLA(TVLDlaType(11), "J1939", "adapter.so", 3, TVL_PROT_J1939_11, 1),
              TVL_NO_ERROR);
    EXPECT_EQ(port->getDLAType(), TVLDlaType(11));
    EXPECT_EQ(port->getPCPortAddr(), 3u);
    // This form takes no adapter baud. The rate follows from the protocol: 250000 for J1939 in
    // place of the 9600 held under J1708.
    EXPECT_EQ(port->getDLABaudRate(), 250000u);
    // Changing the adapter makes the open handle useless for the new settings, so the port closes
    // it without being asked to.
    EXPECT_EQ(wnx_.closed(), std::vector<WNX_DEVICE>{device});
    EXPECT_EQ(events(), (Events{{207, 11}}));
}

TEST_F(CommlibPort, DevicesOpenOncePerDestinationWithTheirSettings) {
    auto port = makePort(0);
    WNX_DEVICE first = 0, again = 0, second = 0;
    // Three requests for two destinations: the second 128 must return the handle already held, so
    // the library sees only two opens.
    EXPECT_EQ(local(*port).getDevice(&first, nullptr, 128), TVL_NO_ERROR);
    EXPECT_EQ(local(*port).getDevice(&again, nullptr, 128), TVL_NO_ERROR);
    EXPECT_EQ(local(*port).getDevice(&second, nullptr, 136), TVL_NO_ERROR);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second);
    const auto opens = wnx_.opens();
    // ASSERT, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(opens.size(), 2u);
    const auto& o = opens[0];
    EXPECT_EQ(o.port, 1);                     // COM1
    EXPECT_EQ(o.dlaType, 4);                  // type 4 reaches the library as 4
    EXPECT_EQ(o.protocol, 2);
    EXPECT_EQ(o.pcBaud, 0);                   // 9600
    EXPECT_EQ(o.dlaBaud, 0);
    EXPECT_EQ(o.password, std::vector<uint8_t>{0});  // nine zero bytes, read to the first
    EXPECT_EQ(o.localAddressIn, 172);
    EXPECT_EQ(o.destination, 128);
    EXPECT_TRUE(o.hasOptions);

    // A failing open hands out nothing and keeps no entry.
    wnx_.script("wnxOpenDevice", {23});
    WNX_DEVICE failed = 0;
    // The library status scripted above, 23, comes back mapped to TVL_DL_TIME.
    EXPECT_EQ(local(*port).getDevice(&failed, nullptr, 140), TVL_DL_TIME);
    EXPECT_EQ(failed, 0);

    // A null module means every device of the port, and the event then carries 0xFFFFFFFF as its
    // address.
    port->yieldResources(nullptr);
    // Just the two good handles are closed, so the failed open for 140 left nothing behind to be
    // closed.
    EXPECT_EQ(wnx_.closed(), (std::vector<WNX_DEVICE>{first, second}));
    EXPECT_EQ(events(), (Events{{209, 0xFFFFFFFF}}));
}

TEST_F(CommlibPort, AModulesDevicesCarryItsPasswordAndItsYieldNamesIt) {
    auto port = makePort(0);
    tvlSystem system;
    system.connect(*port);
    tvlModule* module = nullptr;
    // The module sits at address 0x21, which is the address its yield event carries further down.
    ASSERT_EQ(system.addModule(20, 0x21, 0, &module), TVL_NO_ERROR);
    const std::vector<uint8_t> modulePassword{'E', 'C', 'M', '2', '0', 0};  // decrypted

    WNX_DEVICE own = 0;
    ASSERT_EQ(local(*port).getDevice(&own, module, 0x21), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.opens().back().password, modulePassword);

    // A device opened for no module gets the module's password when the module claims it.
    WNX_DEVICE unclaimed = 0, claimed = 0;
    ASSERT_EQ(local(*port).getDevice(&unclaimed, nullptr, 0x30), TVL_NO_ERROR);
    // Keeps the pointer the library was given, not a copy of the text, so the check after the
    // claim reads the same memory again.
    const char* held = wnx_.opens().back().heldPassword;
    EXPECT_STREQ(held, "");
    ASSERT_EQ(local(*port).getDevice(&claimed, module, 0x30), TVL_NO_ERROR);
    EXPECT_EQ(claimed, unclaimed);
    // The same address now holds the module's password. The port must therefore rewrite its buffer
    // in place, and that buffer must not move while the device is open.
    EXPECT_STREQ(held, "ECM20");

    // Throws away the events of the setup, so the last check sees only the two yields.
    events();
    port->yieldResources(module);
    // The claimed device closes together with the module's own, so a claim really makes the module
    // its holder.
    EXPECT_EQ(wnx_.closed(), (std::vector<WNX_DEVICE>{own, claimed}));
    // No device is left open by now, yet the yield still posts its event.
    port->yieldResources(nullptr);
    EXPECT_EQ(events(), (Events{{209, 0x21}, {209, 0xFFFFFFFF}}));
}

TEST_F(CommlibPort, OptionsAndLocalAddressFollowTheAdapterAndProtocol) {
    auto port = makePort(0);
    ASSERT_EQ(port->setDLA(TVLDlaType(11), "J1939", "adapter.so", 2, TVL_PROT_J1939_11, 1),
              TVL_NO_ERROR);
    // The address the recording library hands back from an open. It differs from the 249 sent in,
    // so a write-back can be seen.
    wnx_.openedLocalAddress = 250;
    WNX_DEVICE device = 0;
    ASSERT_EQ(local(*port).getDevice(&device, nullptr, 0), TVL_NO_ERROR);
    const auto open = wnx_.opens().back();
    EXPECT_EQ(open.optionProtocol, "J1939");
    EXPECT_EQ(open.optionName, "adapter.so");
    EXPECT_EQ(open.options.j1939Flags & 0x2u, 0x2u);
    EXPECT_EQ(open.pcPortAddr, 2);
    EXPECT_EQ(open.localAddressIn, 249);
    EXPECT_EQ(port->getLocalAddress(TVL_PROT_J1939_11), 250u);  // J1939 writes it back

    ASSERT_EQ(port->setDLA(TVL_DLA_TESK, TVL_PROT_J1708, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
              TVL_NO_ERROR);
    ASSERT_EQ(local(*port).getDevice(&device, nullptr, 0), TVL_NO_ERROR);
    // The library still hands back 250 here, so reading 172 shows that the J1708 port ignored it.
    EXPECT_EQ(port->getLocalAddress(TVL_PROT_J1708), 172u);  // J1708 keeps its own
}

// A token file listing the forms the realistic data set does not: the modem (its option
// pointer) and the USB interface (its device name).
class CommlibPortForms : public ::testing::Test {
  protected:
    CommlibPortForms() {
        tvldata::TokenFile t;
        t.header = tvldata::fileHeader("tokens", "build 1");
        t.adapters = {{TVL_DLA_MODEM, {{0x01, TVL_PROT_J1939_11, 0, 0, 0, 0, 0}}},
                      {12, {{0x01, TVL_PROT_J1708, 0, 0, 0, 0, 0}}}};
        // The token file must be on disk before makeConfig is given its folder, since the adapters
        // it lists decide which types setDLA accepts.
        testsupport::writeFile(folder_ / "tokens.qzc", t.bytes());
        config_ = makeConfig(folder_.path().string());
    }

    // Declared before the config, so the folder is removed only after the config is gone.
    testsupport::TempFolder folder_{"commlib-port-forms"};
    std::unique_ptr<tvlConfig> config_;
    RecordingWnx wnx_;
};

// Almost every argument gets a value of its own, so two swapped arguments would show up in the
// checks.
TEST_F(CommlibPortForms, EveryOpenArgumentFollowsTheSettings) {
    tvlPort port(2, 5);
    char dial[] = "ATDT5551234";
    // For the modem, setDLA takes the address of a pointer to the text, hence the extra variable.
    void* option = dial;
    ASSERT_EQ(port.setDLA(TVL_DLA_MODEM, TVL_PROT_J1939_11, 1, 500000, 0x2F8, 0xD0000, &option),
              TVL_NO_ERROR);
    // Comes after setDLA, so the PC rate of 19200 replaces the one the adapter change put in
    // place.
    ASSERT_EQ(port.setBaudRate(19200), TVL_NO_ERROR);
    tvlLocalPort& local = *port.obj()->localImp();
    WNX_DEVICE modem = 0;
    ASSERT_EQ(local.getDevice(&modem, nullptr, 0), TVL_NO_ERROR);
    auto o = wnx_.opens().back();
    EXPECT_EQ(o.port, 3);  // COM3
    EXPECT_EQ(o.irq, 5);
    EXPECT_EQ(o.pcPortAddr, 0x2F8);
    EXPECT_EQ(o.pcMemAddr, 0xD0000u);
    EXPECT_EQ(o.dlaType, 11);
    EXPECT_EQ(o.protocol, 0);
    EXPECT_EQ(o.channel, 1);
    EXPECT_EQ(o.pcBaud, 1);   // 19200
    // 500000 has its own adapter row, between code 5 for 250000 and code 7 for 1000000.
    EXPECT_EQ(o.dlaBaud, 6);  // 500000
    EXPECT_EQ(o.piggyback, 0);
    EXPECT_EQ(o.localAddressIn, 249);
    EXPECT_EQ(o.destination, 0);
    EXPECT_EQ(o.optionName, "ATDT5551234");
    const char* handed = o.options.name;  // read by value: the record is packed
    EXPECT_EQ(handed, dial);              // the caller's own text, not a copy

    // The USB form: its device name, and its device as the port address.
    ASSERT_EQ(port.setDLA(TVLDlaType(12), "usb-7", 4, TVL_PROT_J1708), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.closed(), std::vector<WNX_DEVICE>{modem});
    WNX_DEVICE usb = 0;
    ASSERT_EQ(local.getDevice(&usb, nullptr, 0), TVL_NO_ERROR);
    o = wnx_.opens().back();
    EXPECT_EQ(o.dlaType, 12);
    EXPECT_EQ(o.protocol, 2);
    EXPECT_EQ(o.pcPortAddr, 4);
    // The 19200 set for the modem does not survive the change of adapter; the new type brings its
    // own PC rate.
    EXPECT_EQ(o.pcBaud, 5);  // 115000, the interface's default
    EXPECT_EQ(o.optionName, "usb-7");
    EXPECT_TRUE(o.optionProtocol.empty());
}

TEST_F(CommlibPort, ListenCountsEachSenderOnceInArrivalOrder) {
    testsupport::ManualClockScope clock;
    // The manual clock moves only here. At 10 per service pass, a listen of 100 ends after about
    // ten passes; without this step its deadline would never come.
    wnx_.onService = [&] { clock.advance(10); };  // virtual time passes with each pass
    auto port = makePort(0);
    // The second header byte is the sender. 128 and 136 are stored, the repeated 128 is dropped,
    // and the count ends at 2.
    for (uint8_t mid : {128, 136, 128}) wnx_.queueMessage({{6, mid}, {1, 2, 3}});
    uint16_t count = 0;
    // More room than senders, so the listen has to run to its deadline and does not end because
    // the array is full.
    uint32_t addresses[4] = {};
    EXPECT_EQ(port->listen(100, &count, addresses, 4), TVL_NO_ERROR);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(addresses[0], 128u);
    EXPECT_EQ(addresses[1], 136u);
    EXPECT_EQ(events(), (Events{{204, TVL_NO_ERROR}}));
    EXPECT_EQ(listener_->listened, (std::vector<uint32_t>{128, 136}));

    // The closing calls in order, each once.
    std::vector<std::string> calls;
    // Service and message calls depend on how many passes the loop makes, so they are left out and
    // the rest can be compared exactly.
    for (const auto& c : wnx_.calls())
        if (c != "wnxService" && c != "rmbGetMessage") calls.push_back(c);
    // The first rmbSetMode starts the receive buffer and the second stops it. The buffer is
    // destroyed before the link it was created on is disconnected.
    EXPECT_EQ(calls, (std::vector<std::string>{"latConnect", "rmbCreate", "rmbSetMode",
                                               "rmbSetMode", "rmbDestroy", "latDisconnect"}));

    // Capacity 0 stops at the first message.
    for (uint8_t mid : {140, 141}) wnx_.queueMessage({{6, mid}, {1}});
    EXPECT_EQ(port->listen(100, &count, addresses, 0), TVL_NO_ERROR);
    // The first sender counts even with no room for its address, and 141 is not counted, so the
    // count can be larger than the capacity.
    EXPECT_EQ(count, 1);
}

TEST_F(CommlibPort, ListenClosesEverythingAndReportsTheFirstClosingError) {
    testsupport::ManualClockScope clock;
    wnx_.onService = [&] { clock.advance(10); };
    auto port = makePort(0);
    wnx_.queueMessage({{6, 128}, {1, 2, 3}});
    wnx_.script("rmbSetMode", {0, 23});  // the stop fails first
    // The three closing calls fail with codes that map to different statuses, so the result shows
    // which one won: 23 gives TVL_DL_TIME, 85 TVL_NOT_SUPPORTED and 27 TVL_INV_PSWD.
    wnx_.script("rmbDestroy", {85});
    wnx_.script("latDisconnect", {27});
    uint16_t count = 0;
    uint32_t addresses[1] = {};
    EXPECT_EQ(port->listen(100, &count, addresses, 1), tvlMapWnxStatus(23));
    EXPECT_EQ(count, 1);  // what was heard still counts
    // A failed stop must not cut the cleanup short, or the buffer and the link would stay open.
    EXPECT_EQ(wnx_.count("rmbDestroy"), 1u);
    EXPECT_EQ(wnx_.count("latDisconnect"), 1u);
    EXPECT_EQ(events(), (Events{{204, tvlMapWnxStatus(23)}}));
}

TEST_F(CommlibPort, ListenAnswersWithoutTheLinkWhereItCannotListen) {
    auto port = makePort(0);
    ASSERT_EQ(port->setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
              TVL_NO_ERROR);
    // A leftover value, so the 0 expected after the simulator's listen must have been written by
    // the call.
    uint16_t count = 7;
    EXPECT_EQ(port->listen(100, &count, nullptr, 0), TVL_NOT_SUPPORTED);

    auto simulator = std::make_unique<tvlPort>(23, 0);
    // Port 23 has a name but no library code, so listen answers as if nobody had spoken, without
    // trying to connect.
    EXPECT_EQ(simulator->listen(100, &count, nullptr, 0), TVL_DL_TIME);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(wnx_.count("latConnect"), 0u);
}

TEST_F(CommlibPort, PingTriesWhileTheLinkFails) {
    auto port = makePort(0);
    // The second argument is the number of tries, and 0 still makes one.
    EXPECT_EQ(port->pingDLA(1, 0), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.count("wnxGetDLAInfo"), 1u);
    wnx_.script("wnxGetDLAInfo", {22, 22, 22});
    EXPECT_EQ(port->pingDLA(2, 3), TVL_DL_ERR);
    // The recorder's counts add up over the test: one query from the first ping and three from the
    // second.
    EXPECT_EQ(wnx_.count("wnxGetDLAInfo"), 4u);
    // One event per ping, not per try, and it carries the final status.
    EXPECT_EQ(events(), (Events{{205, TVL_NO_ERROR}, {205, TVL_DL_ERR}}));
    EXPECT_EQ(listener_->triesLeft, 0);
}

TEST_F(CommlibPort, AdapterTextsComeFromTheirFields) {
    auto port = makePort(0);
    std::memcpy(wnx_.info.driverId, "simhal.txt", 10);  // no terminator
    std::strcpy(wnx_.info.hardwareId, "HW");
    std::strcpy(wnx_.info.firmwareId, "2.10");
    std::strcpy(wnx_.info.versionText1, "v1");
    std::strcpy(wnx_.info.versionText2, "v2");
    std::strcpy(wnx_.info.versionText3, "v3");
    tvlValue a, b, c;
    EXPECT_EQ(port->getDLAVersionInfo(a, b, c), TVL_NO_ERROR);
    EXPECT_STREQ(a.asText(), "HW");
    EXPECT_STREQ(b.asText(), "2.10");
    EXPECT_STREQ(c.asText(), "simhal.txt");
    EXPECT_EQ(port->getDLACompatibility(a, b, c), TVL_NO_ERROR);
    // The fields do not come out in number order: the second text is returned first, then the
    // third, then the first.
    EXPECT_STREQ(a.asText(), "v2");
    EXPECT_STREQ(b.asText(), "v3");
    EXPECT_STREQ(c.asText(), "v1");

    // RP1210A asks no adapter: the text set before, cut to its field.
    ASSERT_EQ(port->setDLA(TVLDlaType(11), "J1708", "adapter.so", 1, TVL_PROT_J1708, 0),
              TVL_NO_ERROR);
    port->setDLAVersionInfo(tvlValue("3.14-long-version"));
    // Counts are never reset, so the number is noted here and compared after the call to show that
    // no query was made.
    const size_t asked = wnx_.count("wnxGetDLAInfo");
    EXPECT_EQ(port->getDLAVersionInfo(a, b, c), TVL_NO_ERROR);
    // The text set by the caller comes back as the firmware value, cut to nine characters.
    EXPECT_STREQ(b.asText(), "3.14-long");
    EXPECT_EQ(wnx_.count("wnxGetDLAInfo"), asked);
}

TEST_F(CommlibPort, TwinsFillTheirValuesOnlyOnSuccess) {
    // The C-style functions hand out a raw pointer, so the test must give it back through
    // TVLPORT_destroy.
    tvlPort* port = TVLPORT_create(0, 4);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(TVLPORT_verify(port), TVL_NO_ERROR);
    EXPECT_EQ(TVLPORT_getIrq(port), 4);
    EXPECT_EQ(TVLPORT_setDLA(port, TVLDlaType(12), TVL_PROT_J1708, 0, 9600, 0, 0, nullptr),
              TVL_INV_TYPE);
    std::strcpy(wnx_.info.hardwareId, "HW");
    // The preset texts show whether a call wrote to its output: the first must change and the
    // third must stay.
    tvlValue first("kept"), third("kept");
    // A null output means the caller does not want that value; the others are still filled.
    EXPECT_EQ(TVLPORT_getDLAVersionInfo(port, &first, nullptr, nullptr), TVL_NO_ERROR);
    EXPECT_STREQ(first.asText(), "HW");
    wnx_.script("wnxGetDLAInfo", {22});
    EXPECT_EQ(TVLPORT_getDLAVersionInfo(port, nullptr, nullptr, &third), TVL_DL_ERR);
    EXPECT_STREQ(third.asText(), "kept");
    EXPECT_EQ(TVLPORT_calcBusLoading(port, 1, nullptr), TVL_NOT_SUPPORTED);
    TVLPORT_destroy(port);
    // Destroying a null port must do nothing.
    TVLPORT_destroy(nullptr);
}

TEST_F(CommlibPort, UnmappedStatusesAreReported) {
    auto port = makePort(0);
    quelt::ReportCapture reports;
    wnx_.script("wnxGetDLAInfo", {17});
    // With a single try the unknown code is mapped once, which is why exactly one report is
    // expected.
    EXPECT_EQ(port->pingDLA(0, 1), TVL_COMP_ERR);
    EXPECT_EQ(reports.take(), std::vector<std::string>{"Failed to map Wnx error code 17"});
}

}  // namespace
}  // namespace commlib_api_test

namespace commlib_api_test {
namespace {

// The listen callback runs on the library's thread while listen polls what it found.
class CommlibPortThreads : public CommlibPort {};

TEST_F(CommlibPortThreads, ListenHearsTheCallbackOfTheLibraryThread) {
    testsupport::ManualClockScope clock;
    wnx_.onService = [&] { clock.advance(10); };
    // The callback now runs beside the polling loop, so what it has found is shared between two
    // threads.
    wnx_.callbackOnOwnThread = true;
    auto port = makePort(0);
    for (uint8_t mid : {128, 136, 128, 140}) wnx_.queueMessage({{6, mid}, {1}});
    uint16_t count = 0;
    // Three places for three different senders. The repeated 128 takes none, so 140 still fits and
    // fills the array.
    uint32_t addresses[3] = {};
    EXPECT_EQ(port->listen(1000, &count, addresses, 3), TVL_NO_ERROR);
    EXPECT_EQ(count, 3);  // full: the listen ended early
    EXPECT_EQ(addresses[2], 140u);
    // At 10 per pass, a listen of 1000 would need 100 passes to reach its deadline, so fewer show
    // that the full array ended it.
    EXPECT_LT(wnx_.count("wnxService"), 100u);
}

}  // namespace
}  // namespace commlib_api_test
