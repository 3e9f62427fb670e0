// A node's restricted access against the tool's real device control: the seed, the response
// under the application's or the boot loader's key, a password that does not match, and a read
// the module restricts.
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "datalink/mfp_codes.h"

namespace ecmsim::testing {
namespace {

// Checks that a restricted command and a read succeed only when the tool's password matches the
// module's. Each table row sets up the node, opens a new tool device, sends both requests and
// compares the outcome with the row's granted flag. One node and one binding serve all the rows,
// so whatever a row does not set again carries over from the row before.
constexpr int32_t kRestrictedName = 0x0321;
constexpr uint32_t kRestrictedAt = 0x00400100;
constexpr uint32_t kRunLocationAt = 0x00400200;

class EcmsimRestrictedAccessBus : public BusTest {
  protected:
    EcmsimRestrictedAccessBus() {
        node_.model().addName(kRestrictedName, kRestrictedAt);
        node_.model().setMemory(kRestrictedAt, {0x51, 0x52, 0x53});
        // Giving the run location an address lets each row change it with a plain memory write.
        node_.model().addName(moduledouble::kRunLocationEntry, kRunLocationAt);
        binding_ = std::make_unique<PeakBinding>(node_, kNet);
    }
    // The tool's device opened anew with `password`, which it must be given before it opens.
    void openTool(const char* password) {
        // There is no device before the first row; later rows close the previous one before
        // opening their own.
        if (device_) device_->Close();
        device_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        ASSERT_TRUE(device_);
        ASSERT_EQ(device_->put_Password(com::Bstr(password)), S_OK);
        ASSERT_EQ(device_->Open(com::Bstr(peakLink())), S_OK) << errorText();
    }
};

TEST_F(EcmsimRestrictedAccessBus, RestrictedRequestsPassOnlyWithTheRightResponse) {
    struct Row {
        const char* what;
        const char* modulePassword;
        const char* toolPassword;
        uint8_t runLocation;
        bool readRestricted;
        bool granted;
    } const rows[] = {
        {"the application's key", "K7Q2P9", "K7Q2P9", 0xA0, false, true},
        {"the boot loader's key", "K7Q2P9", "K7Q2P9", 0xBB, false, true},
        {"no password at either end", "", "", 0xA0, false, true},
        {"another password", "OTHER1", "K7Q2P9", 0xA0, true, false},
        {"a read the module restricts", "K7Q2P9", "K7Q2P9", 0xA0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The count runs on across rows, so it is taken before the tool opens and only its growth
        // is compared.
        const uint32_t seedsBefore = binding_->withNode([&](EcmNode& n) {
            n.access().setPassword(row.modulePassword);
            // Nothing here lifts a restriction again, so rows that need an unrestricted read must
            // stand before the first row that sets one.
            if (row.readRestricted) n.access().restrict(datalink::mfp::kReadName);
            n.model().setMemory(kRunLocationAt, {row.runLocation});
            return n.access().seedsGiven();
        });
        openTool(row.toolPassword);

        auto acknowledge = command(MFP_REQUEST_ACK);
        const HRESULT acknowledged = process(acknowledge.get());
        auto restricted = read(MFP_GET_DATA_BY_NTN, kRestrictedName, 0, 3);
        const HRESULT readHr = process(restricted.get());
        // Fetched whatever the outcome, since the refused row is judged by this code.
        int32_t status = 0;
        acknowledge->get_WnxStatus(&status);
        if (row.granted) {
            EXPECT_EQ(acknowledged, S_OK) << errorText();
            EXPECT_EQ(statusOf(acknowledge.get()), REQUEST_SUCCESS) << status;
            EXPECT_EQ(readHr, S_OK) << errorText();
            EXPECT_EQ(bytesOf(restricted.get()), (Bytes{0x51, 0x52, 0x53}));
        } else {
            EXPECT_TRUE(FAILED(acknowledged));
            EXPECT_EQ(status, 27);  // the access code was not validated
            EXPECT_TRUE(FAILED(readHr));
            // Both failures are expected, so the thread's error is taken here and not left for the
            // next row.
            testsupport::takeThreadError();
        }
        // Holds for the refused row too: the module gives its seed before it can judge the
        // response.
        EXPECT_GT(binding_->withNode([](EcmNode& n) { return n.access().seedsGiven(); }),
                  seedsBefore);
    }
}

}  // namespace
}  // namespace ecmsim::testing
