// The two calibration data servers of a Wend 4.5 transfer, built by the communicator on the
// real components: the configuration file and calibration file of a simulated Wend 4.5 module,
// its calibration image, the data accesses and servers, and device control's device on the
// RP1210A vendor stand-in, whose other client is the module (outside/ecmsim) with its secured
// session. The clock is manual and kept moving at the pace of real time while frames travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "caldata/ambrel.h"
#include "cipher_setting.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "communicator.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "download/calibration_settings.h"
#include "download/xml_config_settings.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "ecmsim/wend45.h"
#include "ecmsim/wend45_files.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "testsupport/temp_folder.h"
#include "dovreltest/vendor_record.h"

namespace download::test {
namespace {

// Builds a communicator's source and destination servers from files written for one simulated
// module, then connects the destination to that module over the RP1210 binding. The fixture writes
// the files and points the settings at them; InitializeAmbrels reads them and opens the device,
// ConnectDestAmbrel prepares the device or its secured session, and EndDestinationSession closes
// it again. The tests look at the result from both ends: through the servers' interfaces, and
// through what the simulated module has observed. Failures are told apart by status and by the
// step named in ServerErrorText.
const ecmsim::Wend45Identity kServersModule{};

class DownloadCommunicatorServers : public ::testing::Test {
  protected:
    // The node is made into a module before the binding puts it on the link, and both files are
    // written before a set-up can read them. The builder is given last, as it supplies the
    // configuration the device is opened with.
    DownloadCommunicatorServers() {
        ecmsim::makeWend45(node_, kServersModule, brastle::readCipherSetting());
        binding_ = std::make_unique<ecmsim::Rp1210Binding>(node_);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(configurationFile(), std::ios::binary)
            << ecmsim::wend45ConfigurationText(kServersModule, 1);
        ecmsim::Wend45Calibration calibration;
        calibration.blocks = {{kServersModule.calibrationAt, std::vector<uint8_t>(64, 0x5A)}};
        ecmsim::writeWend45CalibrationFile(calibrationFile(), kServersModule, calibration);

        settings_.SetEcmType(135);
        settings_.SetConnectedEcmType(135);
        settings_.SetDataLinkProtocol(kProtocolJ1939);
        settings_.SetAdapterType(2);
        settings_.SetRp1210LibraryName(base::ansiToUtf16(ecmsim::kVendorLibrary));
        settings_.SetRp1210DeviceNumber(1);
        settings_.SetApplicationRemoteAddress("00");
        settings_.SetTempFile(base::ansiToUtf16(configurationFile()));
        settings_.SetCalibrationFileList(base::ansiToUtf16(calibrationFile()));
        communicator_.SetXmlSettings(&builder_);
    }
    // The device is closed while the module is still bound to the link, and only then is the
    // binding dropped. deviceOf gives null when a test never built its servers, so there may be
    // nothing to close.
    ~DownloadCommunicatorServers() override {
        if (auto device = deviceOf(communicator_.GetDestinationServer().get())) device->Close();
        binding_.reset();
    }

    std::string configurationFile() const { return (files_ / "module.xml").string(); }
    std::string calibrationFile() const { return (files_ / "module.cal").string(); }

    // Walks from the server to its data access and on to that access's data source. A null server,
    // a failed call or a missing access ends the walk with null, so callers can use it before the
    // set-up has run.
    static com::Ptr<IDispatch> sourceOf(IQzAmbrel* server) {
        if (!server) return nullptr;
        com::Ptr<IQzHarnix> access;
        if (FAILED(server->get_Harnix(access.put())) || !access) return nullptr;
        com::Ptr<IDispatch> source;
        if (FAILED(access->get_DataSource(source.put()))) return nullptr;
        return source;
    }
    static com::Ptr<IQzWnxDevice> deviceOf(IQzAmbrel* server) {
        com::Ptr<IDispatch> source = sourceOf(server);
        return source ? source.as<IQzWnxDevice>() : nullptr;
    }
    static std::u16string configurationOf(IQzAmbrel* server) {
        com::Bstr text;
        EXPECT_EQ(server->get_Configuration(text.out()), S_OK);
        return std::u16string(text.view());
    }
    // The state starts as BRASTLE_UNINITIALIZE, so a get_State that writes nothing cannot be
    // mistaken for an open device.
    static tagDeviceStateEnum stateOf(IQzWnxDevice* device) {
        tagDeviceStateEnum state = BRASTLE_UNINITIALIZE;
        EXPECT_EQ(device->get_State(&state), S_OK);
        return state;
    }
    static std::string openedWith(IQzWnxDevice* device) {
        com::Bstr text;
        EXPECT_EQ(device->get_DeviceConfiguration(text.out()), S_OK);
        return text.ansi();
    }

    // Members are destroyed in reverse order, so the communicator goes before the builder and the
    // settings it holds pointers to, and the pump goes before the clock it drives. Keep that order
    // when adding members.
    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    testsupport::TempFolder files_{"servers"};
    dovreltest::VendorRecord vendor_;
    ecmsim::EcmNode node_{};
    std::unique_ptr<ecmsim::Rp1210Binding> binding_;
    CCalibrationSettings settings_;
    CXMLConfigSettings builder_{&settings_, nullptr};
    CCommunicator communicator_{&settings_, nullptr};
};

TEST_F(DownloadCommunicatorServers, TwoServersShareOneTreeAndTheModuleTypeSetsTheDestinationLevel) {
    struct Case {
        uint16_t moduleType;
        uint16_t connectedType;  // token 15's ECM type, which does not decide
        const char16_t* destinationLevel;
    };
    // The two cases swap the same pair of types. If the connected type decided, 135 with 125 would
    // give the destination Wend2 and 125 with 135 would give it Wend45, and both rows would fail.
    for (const Case& c : {Case{135, 125, u"<Wend_Level>Wend45</Wend_Level>"},
                          Case{125, 135, u"<Wend_Level>Wend2</Wend_Level>"}}) {
        SCOPED_TRACE(c.moduleType);
        settings_.SetModuleType(c.moduleType);
        settings_.SetConnectedEcmType(c.connectedType);
        ASSERT_EQ(communicator_.InitializeAmbrels(), 0) << communicator_.ServerErrorText();
        IQzAmbrel* source = communicator_.GetSourceServer().get();
        IQzAmbrel* destination = communicator_.GetDestinationServer().get();
        ASSERT_TRUE(source && destination);
        EXPECT_NE(source, destination);

        com::Ptr<IQzSymbolicTree> sourceTree, destinationTree;
        ASSERT_EQ(source->get_SymbolicTree(sourceTree.put()), S_OK);
        ASSERT_EQ(destination->get_SymbolicTree(destinationTree.put()), S_OK);
        // The servers are separate objects but must hold the same tree, so the pointers themselves
        // are compared; two trees with equal contents would not pass.
        EXPECT_TRUE(sourceTree && sourceTree.get() == destinationTree.get());

        // The source's level is the same in both cases, since it does not follow the module type
        // as the destination's does.
        EXPECT_EQ(configurationOf(source), u"<Wend_Level>Wend45</Wend_Level>");
        EXPECT_EQ(configurationOf(destination), c.destinationLevel);
        // Starts at a value other than the expected one, so the check passes only if the call
        // writes MSB.
        tagQzByteOrder order = tagQzByteOrder::ECM;
        EXPECT_EQ(destination->get_ByteOrder(&order), S_OK);
        EXPECT_EQ(order, tagQzByteOrder::MSB);

        // The source reads the calibration file's image, the destination the opened device.
        com::Ptr<IDispatch> image = sourceOf(source);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image.as<IQzBinImage>());
        com::Ptr<IQzWnxDevice> device = deviceOf(destination);
        ASSERT_TRUE(device);
        EXPECT_EQ(stateOf(device.get()), BRASTLE_OPEN);
        // Ends the session before the next round sets up servers again on the same communicator
        // and link.
        EXPECT_EQ(communicator_.EndDestinationSession(), S_OK);
    }
}

TEST_F(DownloadCommunicatorServers, ASetUpStopsAtItsFirstFailingStepWith47) {
    const std::string noConfiguration = (files_ / "none.xml").string();
    const std::string noCalibration = (files_ / "none.cal").string();
    struct Case {
        const char* name;
        std::string configuration;
        std::string calibration;
        bool builderGiven;
        std::string failure;
    };
    // Each row gets one step further than the row before: configuration file, calibration file,
    // then opening the device. In the last row both files are good but there is no builder, so the
    // configuration quoted in the message is empty and nothing stands between the colon and the
    // full stop.
    const Case cases[] = {
        // The calibration file is missing too: the configuration file is read first.
        {"no configuration file", noConfiguration, noCalibration, true,
         "Failed to load configuration file: " + noConfiguration + "."},
        {"no calibration file", configurationFile(), noCalibration, true,
         "Failed to load calibration file: " + noCalibration + "."},
        {"no device configuration", configurationFile(), calibrationFile(), false,
         "Failed to open the device with the configuration as: ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings delete the temporary file they no longer record: write it again.
        std::ofstream(configurationFile(), std::ios::binary)
            << ecmsim::wend45ConfigurationText(kServersModule, 1);
        settings_.SetTempFile(base::ansiToUtf16(c.configuration));
        settings_.SetCalibrationFileList(base::ansiToUtf16(c.calibration));
        // The builder is given or taken away in every round, so a row does not depend on what the
        // row before left in the communicator.
        communicator_.SetXmlSettings(c.builderGiven ? &builder_ : nullptr);
        EXPECT_EQ(communicator_.InitializeAmbrels(), kCommunicatorServersFailed);
        EXPECT_EQ(communicator_.ServerErrorText(),
                  "CCommunicator::InitializeAmbrels: " + c.failure);
    }
}

TEST_F(DownloadCommunicatorServers, AnOpenDeviceIsKeptAndAClosedOneOpenedAndBothTakeThePassword) {
    ASSERT_EQ(communicator_.InitializeAmbrels(), 0) << communicator_.ServerErrorText();
    com::Ptr<IQzWnxDevice> device = deviceOf(communicator_.GetDestinationServer().get());
    ASSERT_TRUE(device);
    // Another module address than the builder's (00): a reopened device would show 00.
    const std::string other =
        ecmsim::testing::rp1210DeviceConfiguration(ecmsim::kVendorLibrary, true, 0x07);
    struct Case {
        const char* name;
        bool openFirst;
        const char* destination;
    };
    // The destination address shows whether the device was reopened. An open device keeps the 07
    // it was opened with here; a closed one is opened with the builder's configuration and shows
    // 00.
    for (const Case& c : {Case{"open", true, "07"}, Case{"closed", false, "00"}}) {
        SCOPED_TRACE(c.name);
        // Both rounds start from a closed device with its password overwritten, so the password
        // read at the end was put there by this round's ConnectDestAmbrel.
        ASSERT_EQ(device->Close(), S_OK);
        ASSERT_EQ(device->put_Password(com::Bstr("")), S_OK);
        if (c.openFirst) {
            ASSERT_EQ(device->Open(com::Bstr(other)), S_OK);
        }
        EXPECT_EQ(communicator_.ConnectDestAmbrel(false), 0) << communicator_.ServerErrorText();
        EXPECT_EQ(stateOf(device.get()), BRASTLE_OPEN);
        EXPECT_NE(openedWith(device.get())
                      .find("<destinationAddress>" + std::string(c.destination) + "<"),
                  std::string::npos);
        // No password was given: the device takes the master password.
        com::Bstr password;
        ASSERT_EQ(device->get_Password(password.out()), S_OK);
        EXPECT_EQ(password.ansi(), kDefaultMasterPassword);
    }
}

TEST_F(DownloadCommunicatorServers, TheModulesSecuredSessionTakesTheBuildersContextAndEndsClosed) {
    ASSERT_EQ(communicator_.InitializeAmbrels(), 0) << communicator_.ServerErrorText();
    ASSERT_EQ(communicator_.ConnectDestAmbrel(true), 0) << communicator_.ServerErrorText();
    // The observations are returned by value from inside withNode, so the reference into them
    // below stays valid while the node goes on running.
    const vornmodule::Observed seen =
        binding_->withNode([](ecmsim::EcmNode& n) { return n.securedModule()->observed(); });
    ASSERT_EQ(seen.toolContexts.size(), 1u);
    const vornmodule::Bytes& context = seen.toolContexts[0];
    // The six session parameters, among them the tool family and the tool id.
    ASSERT_FALSE(context.empty());
    EXPECT_EQ(context[0], 6u);
    for (const vornmodule::Bytes& parameter :
         {vornmodule::Bytes{0x01, 0x00, 0x22, 0x2A, 0x01, 0x02},
          vornmodule::Bytes{0x01, 0x00, 0x22, 0x2B, 0x02, 0x00, 0x0F}}) {
        // The parameter is searched for anywhere in the context, so the test fixes its bytes but
        // not its place among the six.
        EXPECT_NE(std::search(context.begin(), context.end(), parameter.begin(), parameter.end()),
                  context.end());
    }

    // The device is taken before the session ends, so its state can still be asked for afterwards.
    com::Ptr<IQzWnxDevice> device = deviceOf(communicator_.GetDestinationServer().get());
    ASSERT_TRUE(device);
    EXPECT_EQ(communicator_.EndDestinationSession(), S_OK);
    EXPECT_NE(stateOf(device.get()), BRASTLE_OPEN);
    // The module's own count shows that the close reached it once, which the state of the device
    // alone would not prove.
    EXPECT_EQ(
        binding_->withNode([](ecmsim::EcmNode& n) { return n.securedModule()->observed().closes; }),
        1u);
}

TEST_F(DownloadCommunicatorServers, AConnectThatFailsGives11WithItsStep) {
    // Before the set-up there is no destination server to take a device from.
    EXPECT_EQ(communicator_.ConnectDestAmbrel(false), kCommunicatorFailed);
    // A result of 0 from rfind with start 0 means that the text begins with this prefix; the rest
    // of the message is left open here.
    EXPECT_EQ(communicator_.ServerErrorText().rfind("CCommunicator::ConnectDestAmbrel: ", 0), 0u);
    EXPECT_EQ(communicator_.EndDestinationSession(), S_OK);

    ASSERT_EQ(communicator_.InitializeAmbrels(), 0) << communicator_.ServerErrorText();
    com::Ptr<IQzWnxDevice> device = deviceOf(communicator_.GetDestinationServer().get());
    ASSERT_TRUE(device);
    struct Case {
        const char* name;
        bool closed;
        bool builderGiven;
        bool sessionRefused;
        const char* failure;
    };
    // The rows fail at successive steps: opening the device, getting the session parameters, and
    // connecting the session. A null builder causes the first two, and only the state of the
    // device decides which of them is reached.
    const Case cases[] = {
        {"closed device, no configuration", true, false, false, "Failed to open the device."},
        {"no session parameters", false, false, false,
         "Failed to get the session context dictionary."},
        {"session refused", false, true, true, "Failed to connect the Vorn session."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.closed) {
            ASSERT_EQ(device->Close(), S_OK);
        } else if (stateOf(device.get()) != BRASTLE_OPEN) {
            // The first row leaves the device closed, so the second has to open it again to get
            // past the opening step. The configuration is asked of the builder directly, because
            // the communicator may have none in this round.
            ASSERT_EQ(device->Open(com::Bstr(builder_.GetBrastleCofig())), S_OK);
        }
        communicator_.SetXmlSettings(c.builderGiven ? &builder_ : nullptr);
        // A fresh handshake is set in every round, so the refusal applies to the last row alone.
        // The lambda returns 0 only because withNode hands back a result.
        binding_->withNode([&](ecmsim::EcmNode& n) {
            vornmodule::Handshake handshake;
            if (c.sessionRefused) handshake.open = vornmodule::Answer::Refuse;
            n.securedModule()->setHandshake(handshake);
            return 0;
        });
        EXPECT_EQ(communicator_.ConnectDestAmbrel(true), kCommunicatorFailed);
        EXPECT_EQ(communicator_.ServerErrorText(),
                  std::string("CCommunicator::ConnectDestAmbrel: ") + c.failure);
    }
}

}  // namespace
}  // namespace download::test
