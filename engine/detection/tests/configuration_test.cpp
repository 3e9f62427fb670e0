// The detection configuration: type, timeouts and criteria read from the detect
// configuration, the protocol from the data-link configuration, and their failures.
#include "configuration.h"

#include <optional>
#include <string>
#include <vector>

#include "detection/scryden.h"
#include "detection_fixtures.h"
#include "fake_wnx_device.h"

namespace detection::test {
namespace {

// Pins down how CConfiguration turns its data-link and detect texts into a protocol, type,
// timeouts and criteria. Most tests build one through make, run the failing call inside thrownBy
// and pass what it caught to expectFailure. Texts that cannot be used as XML fail in the
// constructor, while faults in the type, timeouts or criteria surface only from the call that asks
// for them, so a test must make that call to see its failure. The protocol is the name of the
// element under protocol, which is why dataLink builds an element from its argument.
std::string dataLink(const std::string& protocol) {
    return "<wnxDeviceConfiguration><protocol><" + protocol + "><Tesk_II/></" + protocol +
           "></protocol></wnxDeviceConfiguration>";
}

class DetectionConfiguration : public DetectionTest {
  protected:
    // A configuration over the detect text on a J1939 (or the named) link.
    ConfigurationRef make(const std::string& detect, const std::string& protocol = "J1939") {
        // The reference takes over the new object at a count of one; the last test relies on that
        // when AddRef returns 2.
        return ConfigurationRef(new CConfiguration(device_.get(), dataLink(protocol), "", detect));
    }
    static Failure invalid(const char* text) {
        // The chain holds exactly one description. expectFailure compares whole chains, so a
        // second record, such as a method name, would make the comparison fail.
        return {E_INVALIDARG, iidOf<IQzScryden>(), {text}};
    }

    com::Ptr<FakeWnxDevice> device_ = com::make<FakeWnxDevice>("");
};

void expectFailure(const Failure& actual, const Failure& expected, const std::string& where) {
    EXPECT_EQ(actual.hr, expected.hr) << where;
    // For E_POINTER only the HRESULT counts. The rows that expect it leave the interface and chain
    // blank as placeholders, so those must not be compared.
    if (expected.hr != E_POINTER) {
        EXPECT_EQ(actual.guid, expected.guid) << where;
        EXPECT_EQ(actual.chain, expected.chain) << where;
    }
}

TEST_F(DetectionConfiguration, TheTypeIsDeviceAddressUnlessOneTypeElementSaysOtherwise) {
    EXPECT_EQ(make("<Scryden/>")->GetType(), "DeviceAddress");
    EXPECT_EQ(make("<Scryden><Type>All</Type></Scryden>")->GetType(), "All");
    // Two Type elements are refused even when they agree. Building the configuration succeeds, as
    // make runs outside thrownBy; GetType is what fails.
    ConfigurationRef two = make("<Scryden><Type>All</Type><Type>All</Type></Scryden>");
    expectFailure(thrownBy([&] { two->GetType(); }), invalid("Invalid XML for Detction type"),
                  "two types");
}

TEST_F(DetectionConfiguration, TimeoutTextsAreReadAsDecimalNumbers) {
    struct Row {
        std::string timeouts;
        std::optional<int32_t> all;  // none: the read fails
        // Read only when all is empty; rows that expect a number leave it at its default.
        HRESULT failure = E_INVALIDARG;
    };
    auto timeout = [](const char* type, const char* text) {
        return std::string("<Timeout type=\"") + type + "\">" + text + "</Timeout>";
    };
    // Zero is accepted as "0" but not as "00", and text without a number is refused. A leading
    // blank and trailing letters are tolerated, so " 1500abc" gives 1500, and -5 passes through
    // unchanged. Of two matching elements the later wins, 200 over 100, yet four are refused. A
    // lone element of another type is an error and does not fall back to the protocol's default,
    // and an element without a type attribute ends in E_POINTER.
    const std::vector<Row> rows = {
        {timeout("All", "0"), 0},
        {timeout("All", "00"), std::nullopt},
        {timeout("All", "abc"), std::nullopt},
        {timeout("All", "-5"), -5},
        {timeout("All", " 1500abc"), 1500},
        {timeout("All", "100") + timeout("All", "200"), 200},
        {timeout("All", "1") + timeout("All", "2") + timeout("All", "3") + timeout("All", "4"),
         std::nullopt},
        {timeout("Other", "100"), std::nullopt},
        {"<Timeout>100</Timeout>", std::nullopt, E_POINTER},
    };
    for (const Row& row : rows) {
        ConfigurationRef configuration = make("<Scryden>" + row.timeouts + "</Scryden>");
        int32_t value = 0;
        const Failure failure = thrownBy([&] { value = configuration->GetTimeout("All"); });
        if (row.all) {
            // Both checks are needed because value starts at 0: in the first row a read that threw
            // would leave the very number the row expects.
            EXPECT_EQ(failure.hr, S_OK) << row.timeouts;
            EXPECT_EQ(value, *row.all) << row.timeouts;
        } else {
            expectFailure(failure,
                          row.failure == E_POINTER ? Failure{E_POINTER, {}, {}}
                                                   : invalid("Invalid XML for Timeout"),
                          row.timeouts);
        }
    }
}

TEST_F(DetectionConfiguration, TimeoutsDefaultByProtocolAndAnUnknownTypeIsRefused) {
    struct Row {
        const char* protocol;
        int32_t deviceAddress, ecmIdentification, all;
    };
    // Protocol names are case-sensitive. "j1939" is kept as written and raises no error, but it
    // matches no set of defaults, so each timeout reads -1.
    for (const Row& row : {Row{"J1939", 1250, 30000, 60000}, Row{"J1708", 9000, 15000, 15000},
                           Row{"j1939", -1, -1, -1}}) {
        ConfigurationRef configuration = make("<Scryden/>", row.protocol);
        EXPECT_EQ(configuration->GetProtocol(), row.protocol);
        EXPECT_EQ(configuration->GetTimeout("DeviceAddress"), row.deviceAddress) << row.protocol;
        EXPECT_EQ(configuration->GetTimeout("ECMIdentification"), row.ecmIdentification);
        EXPECT_EQ(configuration->GetTimeout("All"), row.all);
    }
    // An element replaces only the default of its own type: ECMIdentification drops from 15000 to
    // 700 while DeviceAddress keeps the J1708 value of 9000.
    ConfigurationRef configuration =
        make("<Scryden><Timeout type=\"ECMIdentification\">700</Timeout></Scryden>", "J1708");
    EXPECT_EQ(configuration->GetTimeout("DeviceAddress"), 9000);
    EXPECT_EQ(configuration->GetTimeout("ECMIdentification"), 700);
    // The argument is case-sensitive too, so "all" is not "All". The message differs from the one
    // for bad timeout XML, which tells a wrong call from a wrong text.
    expectFailure(thrownBy([&] { configuration->GetTimeout("all"); }),
                  invalid("Invalid input to method"), "unknown type");
}

TEST_F(DetectionConfiguration, EcmIdentificationReadsItsCriteriaWithTheAddressesInsideEach) {
    ConfigurationRef configuration = make(
        "<Scryden><Type>ECMIdentification</Type>"
        "<Criteria><ProductIdentifier value=\"TQM\"/><Address>0</Address><Address>17</Address>"
        "</Criteria>"
        "<Criteria><ProductIdentifier value=\"TRV\"/></Criteria><Address>5</Address></Scryden>");
    // GetCriteria reads the elements only for this type; the next test shows the same call finding
    // nothing when the type is All.
    ASSERT_EQ(configuration->GetType(), "ECMIdentification");
    EXPECT_EQ(configuration->GetCriteriaCount(), 2);
    // GetCriteria hands out a reference, not an owned object, so configuration has to outlive
    // first and second.
    CCriteria& first = configuration->GetCriteria(0);
    EXPECT_EQ(first.GetProductIdentifier(), "TQM");
    ASSERT_EQ(first.GetAddressCount(), 2);
    EXPECT_EQ(first.GetAddress(0), 0);
    EXPECT_EQ(first.GetAddress(1), 17);
    // Indexes run from 0 to the count less one, so with two addresses index 2 is the first to be
    // refused.
    expectFailure(thrownBy([&] { first.GetAddress(2); }), invalid("No Address available"),
                  "address index");
    CCriteria& second = configuration->GetCriteria(1);
    EXPECT_EQ(second.GetProductIdentifier(), "TRV");
    EXPECT_EQ(second.GetAddressCount(), 0);  // the address outside its element is not its
    expectFailure(thrownBy([&] { configuration->GetCriteria(2); }),
                  invalid("No Criteria available"), "criteria index");
}

TEST_F(DetectionConfiguration, CriteriaAreOnlyParsedOnDemandForEcmIdentification) {
    ConfigurationRef none = make("<Scryden><Type>ECMIdentification</Type></Scryden>");
    none->GetType();
    // A text with no Criteria element counts as 0 without an error. Fetching one fails, with a
    // different message from the one for an index past the end.
    EXPECT_EQ(none->GetCriteriaCount(), 0);
    expectFailure(thrownBy([&] { none->GetCriteria(0); }), invalid("No Detection Criteria available"),
                  "no criteria");

    ConfigurationRef all = make(
        "<Scryden><Type>All</Type><Criteria><ProductIdentifier value=\"TQM\"/></Criteria>"
        "</Scryden>");
    all->GetType();
    // The count comes from the elements in the text, not from what has been parsed: it is 1 here
    // although GetCriteria(0) finds nothing.
    EXPECT_EQ(all->GetCriteriaCount(), 1);
    expectFailure(thrownBy([&] { all->GetCriteria(0); }), invalid("No Criteria available"),
                  "all");
    // AddCriteria parses the text it is handed whatever the type is, so index 0 exists afterwards.
    // A text without a Criteria element is refused.
    all->AddCriteria("<Scryden><Criteria><ProductIdentifier value=\"\"/></Criteria></Scryden>");
    EXPECT_EQ(all->GetCriteria(0).GetProductIdentifier(), "");
    expectFailure(thrownBy([&] { all->AddCriteria("<Scryden/>"); }),
                  invalid("No Detection Criteria available"), "add none");
}

TEST_F(DetectionConfiguration, ACriterionNeedsOneProductIdentifierAndNumericAddresses) {
    struct Row {
        const char* criterion;
        Failure failure;
    };
    // No identifier and two identifiers give the same error, since exactly one is required. An
    // identifier without its value attribute gives E_POINTER instead, and one bad address refuses
    // the whole criterion.
    for (const Row& row : {
             Row{"<Criteria><ProductIdentifier value=\"A\"/><ProductIdentifier value=\"B\"/>"
                 "</Criteria>",
                 invalid("Invalid XML for Product Identifier")},
             Row{"<Criteria/>", invalid("Invalid XML for Product Identifier")},
             Row{"<Criteria><ProductIdentifier/></Criteria>", {E_POINTER, {}, {}}},
             Row{"<Criteria><ProductIdentifier value=\"A\"/><Address>x1</Address></Criteria>",
                 invalid("Invalid XML for Address")},
         }) {
        ConfigurationRef configuration = make(std::string("<Scryden><Type>ECMIdentification</Type>") +
                                              row.criterion + "</Scryden>");
        // This call must succeed: it stands outside thrownBy, so the fault has to come from
        // GetCriteria.
        configuration->GetType();
        expectFailure(thrownBy([&] { configuration->GetCriteria(0); }), row.failure,
                      row.criterion);
    }
}

TEST_F(DetectionConfiguration, TheDataLinkMustNameItsProtocolAndBothTextsMustBeXml) {
    struct Row {
        const char* dataLink;
        const char* detect;
        HRESULT hr;
    };
    // Well-formed XML that lacks the protocol element or a child inside it gives E_POINTER, while
    // text that does not parse gives E_INVALIDARG. The last row has a valid data link, so its
    // failure comes from the detect text.
    for (const Row& row : {
             Row{"<wnxDeviceConfiguration><protocol/></wnxDeviceConfiguration>", "<Scryden/>",
                 E_POINTER},
             Row{"<wnxDeviceConfiguration/>", "<Scryden/>", E_POINTER},
             Row{"<wnxDeviceConfiguration", "<Scryden/>", E_INVALIDARG},
             Row{"<wnxDeviceConfiguration><protocol><J1708/></protocol></wnxDeviceConfiguration>",
                 "", E_INVALIDARG},
         }) {
        const Failure failure = thrownBy([&] {
            // The null device is not what fails here; the device-information fixture builds a
            // configuration over one without an error.
            ConfigurationRef configuration(
                new CConfiguration(nullptr, row.dataLink, "", row.detect));
        });
        EXPECT_EQ(failure.hr, row.hr) << row.dataLink << " " << row.detect;
    }
}

TEST_F(DetectionConfiguration, KeepsTheDataSourceTextsAndLocalAddressUntilTheLastRelease) {
    ConfigurationRef configuration(new CConfiguration(device_.get(), dataLink("J1939"),
                                                      "<session/>", "<Scryden/>"));
    // COM identity is compared through the controlling unknown, because pointers to different
    // interfaces of one object need not be equal.
    EXPECT_EQ(configuration->GetDataSource().get(),
              static_cast<IUnknown*>(device_->controllingUnknown()));
    EXPECT_EQ(configuration->GetSessionConfiguration(), "<session/>");
    EXPECT_EQ(configuration->GetDataLinkConfiguration(), dataLink("J1939"));
    EXPECT_EQ(configuration->GetLocalAddress(), "");
    configuration->SetLocalAddress("F9");
    EXPECT_EQ(configuration->GetLocalAddress(), "F9");
    // Both calls return the new count. The pair must balance, so that configuration still holds
    // the last reference when it goes out of scope.
    EXPECT_EQ(configuration->AddRef(), 2);
    EXPECT_EQ(configuration->Release(), 1);
    configuration->SetDataSource(nullptr);
    EXPECT_FALSE(configuration->GetDataSource());
}

}  // namespace
}  // namespace detection::test
