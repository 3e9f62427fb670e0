// The module detector's identification: matching against the criteria, the messages for each
// device, the time budget on the performance counter, cancellation, and the criteria of every
// supported product.
#include "module_detector.h"

#include <string>
#include <vector>

#include "com/activation.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "detection_fakes.h"
#include "detection_fixtures.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/clock_scope.h"

namespace detection::test {
namespace {

using kernel::testsupport::SeenMessage;

// Runs identification on made-up devices under a clock that moves only when a test moves it, so
// the outcome of a time budget does not depend on the speed of the machine. Callbacks of the
// devices reach back into the fixture's clock and detector, so the devices must not be read after
// the fixture is gone.
class DetectionDetector : public DetectionTest {
  protected:
    ConfigurationRef configuration(const std::string& type, const std::string& criteria) {
        ConfigurationRef out(new CConfiguration(
            nullptr,
            "<wnxDeviceConfiguration><protocol><J1939/></protocol></wnxDeviceConfiguration>", "",
            "<Scryden><Type>" + type + "</Type>" + criteria + "</Scryden>"));
        out->GetType();
        return out;
    }
    // Gives one element without a root, so that several can be joined; the product is not escaped,
    // so it must hold no XML special characters.
    static std::string criterion(const char* product) {
        return std::string("<Criteria><ProductIdentifier value=\"") + product +
               "\"/></Criteria>";
    }
    // A device that takes `costMs` of the clock whenever its product identifier is read.
    com::Ptr<FakeDeviceInfo> device(int32_t address, const char* module, const char* product,
                                    uint64_t costMs = 0) {
        com::Ptr<FakeDeviceInfo> d = com::make<FakeDeviceInfo>(address, module, product);
        d->onRead = [this, costMs] { clock_.advance(costMs); };
        return d;
    }
    com::Ptr<IQzCollection> collection(const std::vector<com::Ptr<FakeDeviceInfo>>& devices) {
        com::Ptr<IQzCollection> out = com::create<IQzCollection>("Halvard.QzCollection");
        for (const com::Ptr<FakeDeviceInfo>& d : devices)
            EXPECT_EQ(out->Add(com::Variant(static_cast<IDispatch*>(d.get())).get()), S_OK);
        return out;
    }
    static std::vector<int32_t> addressesOf(IQzCollection* devices) {
        std::vector<int32_t> out;
        int32_t count = 0;
        EXPECT_EQ(devices->get_Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            com::Variant item;
            EXPECT_EQ(devices->get_Item(com::Variant(i).get(), item.out()), S_OK);
            // The result of get_Address is not checked; an address left at -1 shows up in the
            // caller's comparison instead.
            int32_t address = -1;
            com::Ptr<IDispatch>(item.get().pdispVal).as<IQzDeviceInfo>()->get_Address(&address);
            out.push_back(address);
        }
        return out;
    }

    testsupport::ManualClockScope clock_{1000};
    FakeNetwork::Registration networks_;
    CModuleDetector detector_;
};

TEST_F(DetectionDetector, KeepsTheDevicesThatMatchAndSaysSoForEach) {
    kernel::testsupport::MessageRecorder recorder;
    ConfigurationRef config = configuration("ECMIdentification", criterion("QRZ"));
    // The criterion is looked for inside the product identifier: XQRZY contains QRZ and stays,
    // while TRV and the empty identifier are taken out of the collection.
    com::Ptr<IQzCollection> devices =
        collection({device(3, "VK", "XQRZY"), device(9, "VK", "TRV"), device(11, "VK", "")});
    detector_.SetMessageGroup(5);
    detector_.Identify(*config.get(), devices.get(), 1000);
    EXPECT_EQ(addressesOf(devices.get()), (std::vector<int32_t>{3}));

    const std::vector<SeenMessage> seen = recorder.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].identifier, 104);
    EXPECT_EQ(seen[0].text, "Module has been identified.");
    EXPECT_EQ(seen[0].progressType, MSGPROG_INCREMENTAL);
    EXPECT_EQ(seen[0].group, 5);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(seen[i].identifier, 7);
        EXPECT_EQ(seen[i].signature, "CModuleDetector::Match");
        EXPECT_EQ(seen[i].requestType, MSGREQ_INFORMATION);
        EXPECT_EQ(seen[i].severity, MSGSEV_ERROR);
    }
    // Pairs of message index and device address: the messages come in the order of the collection,
    // whether the device was kept (message 0) or dropped (messages 1 and 2).
    const std::vector<std::pair<int, int32_t>> expected = {{0, 3}, {1, 9}, {2, 11}};
    for (const auto& [message, address] : expected) {
        ASSERT_EQ(seen[message].parameters.size(), 1u);
        EXPECT_EQ(seen[message].parameters[0].first, "lDeviceAddress");
        EXPECT_EQ(seen[message].parameters[0].second.get().lVal, address);
    }
}

TEST_F(DetectionDetector, AllKeepsAnXXModuleWithoutAskingItsProduct) {
    ConfigurationRef config = configuration("All", "");
    config->AddCriteria("<Scryden>" + criterion("TQM") + "</Scryden>");
    // Neither product holds TQM, so module 1 can stay only on its XX, with no product read, while
    // module 2 is read once and dropped.
    com::Ptr<FakeDeviceInfo> wend45 = device(1, "XX", "nothing like it");
    com::Ptr<FakeDeviceInfo> other = device(2, "VK", "nothing like it");
    com::Ptr<IQzCollection> devices = collection({wend45, other});
    detector_.Identify(*config.get(), devices.get(), 1000);
    EXPECT_EQ(addressesOf(devices.get()), (std::vector<int32_t>{1}));
    EXPECT_EQ(wend45->productReads, 0);
    EXPECT_EQ(other->productReads, 1);
}

TEST_F(DetectionDetector, ABudgetSpentBeforeTheLastDeviceEndsTheIdentification) {
    // The budget is looked at before a device, not after it. With 50, the first device takes the
    // time to 60, so the second is never started and only 1 is kept. With 130, the time is 60 and
    // then 120 before the third device, which still starts; it ends at 180, past the budget, and
    // yet no timeout is raised.
    struct Row {
        double budget;
        std::vector<int32_t> kept;
        HRESULT hr;
    };
    // Each device costs 60 ms of the clock.
    for (const Row& row : {Row{50, {1}, CModuleDetector::kIdentificationTimeout},
                           Row{130, {1, 2, 3}, S_OK}}) {
        kernel::testsupport::MessageRecorder recorder;
        ConfigurationRef config = configuration("ECMIdentification", criterion("T"));
        com::Ptr<IQzCollection> devices = collection(
            {device(1, "VK", "TQM", 60), device(2, "VK", "TRV", 60), device(3, "VK", "TSK", 60)});
        // The clock is not set back between the rows, so the budget has to count from the call of
        // Identify. Counted from the start of the test, the second row would reach its third
        // device at 180 and time out.
        const Failure failure =
            thrownBy([&] { detector_.Identify(*config.get(), devices.get(), row.budget); });
        EXPECT_EQ(failure.hr, row.hr) << row.budget;
        EXPECT_EQ(addressesOf(devices.get()), row.kept) << row.budget;
        if (row.hr != S_OK) {
            EXPECT_EQ(failure.chain,
                      (std::vector<std::string>{
                          "Timeout specified is not enough for identifying all detected devices."}));
            // The first message is the 104 for module 1; the timeout follows it, without
            // parameters because it belongs to no single device.
            const std::vector<SeenMessage> seen = recorder.waitFor(2);
            EXPECT_EQ(seen[1].identifier, 8);
            EXPECT_EQ(seen[1].signature, "CModuleDetector::Identify");
            EXPECT_FALSE(seen[1].hasParameters);
        }
    }
}

TEST_F(DetectionDetector, ACancelBeforeTheSecondDeviceLeavesTheRestOut) {
    ConfigurationRef config = configuration("ECMIdentification", criterion("T"));
    com::Ptr<FakeDeviceInfo> first = device(1, "VK", "TQM");
    // The cancel arrives while the first device is being read. That device is still finished and
    // kept; the second and third are removed without the second's product being read. Identify
    // returns normally instead of raising an error.
    first->onRead = [this] { detector_.Cancel(); };
    com::Ptr<FakeDeviceInfo> second = device(2, "VK", "TRV");
    com::Ptr<IQzCollection> devices = collection({first, second, device(3, "VK", "TSK")});
    detector_.Identify(*config.get(), devices.get(), 1000);
    EXPECT_EQ(addressesOf(devices.get()), (std::vector<int32_t>{1}));
    EXPECT_EQ(second->productReads, 0);

    // Clears the cancel before the detector is used again; the second device, passed over above,
    // is now read and kept.
    detector_.ResetCancel();
    com::Ptr<IQzCollection> again = collection({second});
    detector_.Identify(*config.get(), again.get(), 1000);
    EXPECT_EQ(addressesOf(again.get()), (std::vector<int32_t>{2}));
}

TEST_F(DetectionDetector, TheCriteriaOfAllAreEverySupportedProduct) {
    EXPECT_EQ(detector_.GetSupportedProductCriteria(),
              "<Scryden>"
              "<Criteria><ProductIdentifier value=\"DORSK\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TDR\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TMC\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TQM\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TRV\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TRW\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TSK\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TSL\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TVK\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TWF\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TWG\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TXB\"/></Criteria>"
              "<Criteria><ProductIdentifier value=\"TXD\"/></Criteria>"
              "</Scryden>");
    // It has no criteria of its own: for the type All, Detect adds the supported ones to the
    // configuration, 13 in all, so index 12 is the last of the list above, TXD.
    ConfigurationRef config = configuration("All", "");
    CDevicePool pool;
    detector_.Detect(*config.get(), pool);
    EXPECT_EQ(config->GetCriteriaCount(), 13);
    EXPECT_EQ(config->GetCriteria(12).GetProductIdentifier(), "TXD");
}

TEST_F(DetectionDetector, ProductIdentifiersAreEscapedInTheCriteriaText) {
    com::Ptr<IQzMetaData> metadata = com::create<IQzMetaData>("Halvard.Metadata");
    // Leaves a single supported product, whose identifier holds a quote and both angle brackets
    // once the XML is read. Written out unescaped, they would end the attribute early. The
    // detector is not handed this object, yet its list follows what is read here.
    ASSERT_EQ(metadata.as<IQzFile>()->ReadFile(com::Bstr(
                  "<dataroot><ProductInformation><ProductID>A\"/&gt;&lt;x</ProductID>"
                  "</ProductInformation></dataroot>")),
              S_OK);
    // The supported identifiers are asked of the component every time.
    const std::string xml = detector_.GetSupportedProductCriteria();
    EXPECT_EQ(xml,
              "<Scryden><Criteria><ProductIdentifier value=\"A&quot;/&gt;&lt;x\"/></Criteria>"
              "</Scryden>");
    // The way back: parsing the escaped text must give the identifier as it was, with its quote
    // and brackets.
    CDetectionCriteria criteria("<Scryden/>");
    criteria.AddCriteria(xml);
    EXPECT_EQ(criteria.GetCriteria(0).GetProductIdentifier(), "A\"/><x");
}

}  // namespace
}  // namespace detection::test
