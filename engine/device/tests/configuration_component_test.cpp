// The configuration component: its text, what a text changes, the settings a text would give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "auto_reconnect.h"
#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/variant.h"
#include "configuration_component.h"
#include "device_option_word.h"
#include "testsupport/install_root.h"

namespace brastle {
namespace {

// Hands XML texts to the configuration component and reads the outcome back as the object's own
// text, as setting bytes, as an HRESULT or as the thread's error text. put_Configuration changes
// the object, while GetConfigurationData only works out settings and leaves the object as it was.
// GetErrorInfo takes the error off the thread, so utf8ErrorText has to follow the failing call
// directly and gives its text once. The last test puts the component inside an outer object
// instead of using the fixture's own.
std::string utf8ErrorText() {
    com::Ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    com::Bstr description;
    info->GetDescription(description.out());
    return description.utf8();
}

// Wraps `inner` in the MultiplePendingRequests element alone; the text names no other setting, so
// what a row checks comes from `inner` or from earlier rows.
std::string pending(const std::string& inner) {
    return "<Configuration><Optimizations><SOR><MultiplePendingRequests>" + inner +
           "</MultiplePendingRequests></SOR></Optimizations></Configuration>";
}

class BrastleQzConfiguration : public ::testing::Test {
  protected:
    std::string text() {
        com::Bstr out;
        EXPECT_EQ(config_->get_Configuration(out.out()), S_OK);
        return out.ansi();
    }
    HRESULT put(const std::string& xml) { return config_->put_Configuration(com::Bstr(xml)); }

    // Declared before config_, so the root scope is set up before the component is made and is
    // still in force when the component is released.
    testsupport::BuildRootScope root_;
    com::Ptr<CQzConfiguration> config_ = com::make<CQzConfiguration>();
};

// The whole text is compared, line breaks included, and these are not regular: Enable and
// MaxPendingReplies share a line, while most switches start a new one. It also fixes the defaults,
// such as a limit of 8 and AutoReconnect false.
TEST_F(BrastleQzConfiguration, NewObjectText) {
    EXPECT_EQ(text(),
              "<Configuration><Optimizations><SOR>\n<MultiplePendingRequests>\n<Enable>true"
              "</Enable><MaxPendingReplies>8</MaxPendingReplies></MultiplePendingRequests></SOR>"
              "\n<CombineDuplicateReqst>ENABLE</CombineDuplicateReqst>"
              "\n<JoinContiguousReads>ENABLE</JoinContiguousReads>"
              "\n<JoinNearContigReads>ENABLE</JoinNearContigReads>"
              "\n<JoinContiguousWrites>ENABLE</JoinContiguousWrites>"
              "\n<JoinNearContigWrites>ENABLE</JoinNearContigWrites>"
              "\n<EnableRestrictedAccess>ENABLE</EnableRestrictedAccess>"
              "\n<CombineMultipleReqst>ENABLE</CombineMultipleReqst>"
              "\n<PackedMfpJ1587>ENABLE</PackedMfpJ1587>"
              "\n<Split2AvoidTransp>DISABLE</Split2AvoidTransp>"
              "\n<BufferedAccessCode>ENABLE</BufferedAccessCode>"
              "\n<EnableUnRestrictedAccess>ENABLE</EnableUnRestrictedAccess>"
              "\n<GlobSetOptimizations>"
              "\n<SetToRunAsyncMode>ENABLE</SetToRunAsyncMode>"
              "\n<SetToRunContinuous>ENABLE</SetToRunContinuous>"
              "\n<SetToAbortOnFail>DISABLE</SetToAbortOnFail>"
              "\n<SetToYield>DISABLE</SetToYield>"
              "\n</GlobSetOptimizations>\n</Optimizations><AutoReconnect>\n<Enable>false</Enable>"
              "</AutoReconnect></Configuration>");
}

// The limit is accepted from 1 to 50, both ends included; 0, 51 and text that is no number are
// refused. The rows share one object and depend on their order: the refused ones must leave the 8
// of a new object, then 1 and 50 are stored, and "Off" must leave the false that "DISABLED" set
// just before.
TEST_F(BrastleQzConfiguration, ReplyLimitAndSwitchValues) {
    struct Row {
        std::string xml;
        HRESULT hr;
        const char* kept;  // in the text afterwards
    } rows[] = {
        {pending("<MaxPendingReplies>0</MaxPendingReplies>"), E_INVALIDARG,
         "<MaxPendingReplies>8<"},
        {pending("<MaxPendingReplies>51</MaxPendingReplies>"), E_INVALIDARG,
         "<MaxPendingReplies>8<"},
        {pending("<MaxPendingReplies>x</MaxPendingReplies>"), E_INVALIDARG,
         "<MaxPendingReplies>8<"},
        {pending("<MaxPendingReplies>1</MaxPendingReplies>"), S_OK, "<MaxPendingReplies>1<"},
        {pending("<MaxPendingReplies>50</MaxPendingReplies>"), S_OK, "<MaxPendingReplies>50<"},
        {pending("<Enable>DISABLED</Enable>"), S_OK, "<Enable>false</Enable><Max"},
        {pending("<Enable>Off</Enable>"), E_INVALIDARG, "<Enable>false</Enable><Max"},
        {"<Configuration><AutoReconnect><Enable>maybe</Enable></AutoReconnect></Configuration>",
         E_INVALIDARG, "<Enable>false</Enable></AutoReconnect>"},
        {"not xml", E_FAIL, "<Enable>false</Enable></AutoReconnect>"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(put(row.xml), row.hr) << row.xml;
        EXPECT_NE(text().find(row.kept), std::string::npos) << row.xml << "\n" << text();
    }
    // Sent again because the thread's error now belongs to the last row of the loop; the text
    // checked next must come from this failure.
    EXPECT_EQ(put(pending("<Enable>Off</Enable>")), E_INVALIDARG);
    EXPECT_NE(
        utf8ErrorText().find("Invalid value specifed for MultiplePendingReplies/Enable in the "
                             "\t\t       XML configuration"),
        std::string::npos);
    EXPECT_EQ(put(pending("<MaxPendingReplies>51</MaxPendingReplies>")), E_INVALIDARG);
    EXPECT_NE(utf8ErrorText().find("cannot be greater maximum          limit : 50"),
              std::string::npos);
}

TEST_F(BrastleQzConfiguration, AutoReconnectKeepsTheRegistryWhileTheObjectLives) {
    const std::string enable =
        "<Configuration><AutoReconnect><Enable>true</Enable></AutoReconnect></Configuration>";
    // A query leaves the registry alone.
    com::Variant data;
    // The query is given the same text as the put below, so the difference in the registry comes
    // from the method called and not from the XML.
    ASSERT_EQ(config_->GetConfigurationData(com::Bstr(enable), data.out()), S_OK);
    EXPECT_FALSE(CAutoReconnect::exists());
    ASSERT_EQ(put(enable), S_OK) << utf8ErrorText();
    EXPECT_TRUE(CAutoReconnect::exists());
    EXPECT_NE(text().find("<AutoReconnect>\n<Enable>true</Enable>"), std::string::npos);
    ASSERT_EQ(put("<Configuration><AutoReconnect><Enable>false</Enable></AutoReconnect>"
                  "</Configuration>"),
              S_OK);
    EXPECT_NE(text().find("<AutoReconnect>\n<Enable>false</Enable>"), std::string::npos);
    // Switching off shows in the text, but the registry stays until the object itself goes.
    EXPECT_TRUE(CAutoReconnect::exists());
    // Drops the fixture's reference, the only one the test holds; the registry must be gone as
    // soon as this returns.
    config_ = nullptr;
    EXPECT_FALSE(CAutoReconnect::exists());
}

TEST_F(BrastleQzConfiguration, ConfigurationDataLeavesTheObjectsLimit) {
    com::Variant data;
    ASSERT_EQ(config_->GetConfigurationData(
                  com::Bstr(pending("<MaxPendingReplies>12</MaxPendingReplies><Enable>false"
                                    "</Enable>")),
                  data.out()),
              S_OK);
    CByteArrayVariant bytes(data.get());
    uint8_t got[8] = {};
    ASSERT_TRUE(bytes.copyTo(8, got));
    // The first four bytes are the limit, low byte first, and the switch starts at byte 4: 12 and
    // false give 12, 0, 0, 0, 0, 0, 0, 0.
    const uint8_t expected[8] = {12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(got, expected, 8));
    // The object still has 8 and true, although the query's text said 12 and false.
    EXPECT_NE(text().find("<Enable>true</Enable><MaxPendingReplies>8<"), std::string::npos);

    ASSERT_EQ(config_->GetConfigurationData(com::Bstr(""), data.out()), S_OK);
    CByteArrayVariant own(data.get());
    ASSERT_TRUE(own.copyTo(8, got));
    // Here the bytes carry the object's own settings: limit 8 at byte 0 and the switch, on, at
    // byte 4.
    EXPECT_EQ(got[0], 8);
    EXPECT_EQ(got[4], 1);
    EXPECT_EQ(config_->GetConfigurationData(com::Bstr(""), nullptr), E_POINTER);
}

// An outer object that takes the option word, as a device does.
class OptionWordTaker : public com::Object<OptionWordTaker, IWnxDeviceOptionWord> {
  public:
    void TakeOptionWord(uint32_t word) override { taken.push_back(word); }
    // Passes a request on to the component inside, which is how the outer object answers for
    // IQzConfiguration. Until `inner` is set there is nobody to ask, hence E_NOINTERFACE.
    HRESULT queryAggregate(REFIID riid, void** ppv) override {
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    std::vector<uint32_t> taken;
    com::Ptr<IUnknown> inner;

  protected:
    ~OptionWordTaker() = default;
};

TEST_F(BrastleQzConfiguration, InsideADeviceTheDeviceTakesTheOptionWord) {
    com::Ptr<OptionWordTaker> outer = com::make<OptionWordTaker>();
    // COM aggregation requires IUnknown to be asked for at creation. What comes back is the
    // component's own IUnknown, which does not delegate to the outer object, so queryAggregate can
    // call it without going round in a circle.
    ASSERT_EQ(com::createAggregated<CQzConfiguration>(outer->controllingUnknown(),
                                                      iidOf<IUnknown>(), outer->inner.putVoid()),
              S_OK);
    com::Ptr<IQzConfiguration> config = outer.as<IQzConfiguration>();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->put_Configuration(com::Bstr(
                  "<Configuration><Optimizations><Split2AvoidTransp>ENABLE</Split2AvoidTransp>"
                  "</Optimizations></Configuration>")),
              S_OK);
    // One put hands over exactly one word. With Split2AvoidTransp on and the other switches left
    // as a new object has them, that word is 0.
    EXPECT_EQ(outer->taken, std::vector<uint32_t>{0});
    // An interface of an aggregated object counts its references on the outer one, so it is
    // released first, and the component goes while the outer object is still alive.
    config = nullptr;
    outer->inner = nullptr;
}

}  // namespace
}  // namespace brastle
