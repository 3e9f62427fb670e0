// Lock order between the data server and its data access: a caller going to the data access
// directly (an image read by index-table number, which looks the table up through the server)
// while another thread's set processing holds the server's object lock.
#include <chrono>
#include <future>
#include <thread>

#include "image/bin_image.h"
#include "sets_fixtures.h"

namespace caldata::test {
namespace {

// A set item that runs `whileHeld` when the processing asks for its request (under the
// server's object lock, before the data access is called) and then has no request.
class HoldingSetItem : public com::Object<HoldingSetItem, IQzSetItem> {
  public:
    std::function<void()> whileHeld;
    HRESULT get_request(IUnknown** request) override {
        if (whileHeld) std::exchange(whileHeld, nullptr)();
        *request = nullptr;
        return S_OK;
    }
    HRESULT put_request(IUnknown*) override { return S_OK; }
    HRESULT get_RequestType(tagRequestTypeEnum* type) override {
        return *type = BRASTLE_READ, S_OK;
    }
    HRESULT put_RequestType(tagRequestTypeEnum) override { return S_OK; }
    HRESULT get_Result(HRESULT* result) override { return *result = S_OK, S_OK; }
    HRESULT put_Result(HRESULT) override { return S_OK; }
    HRESULT get_ResultText(BSTR* text) override { return *text = nullptr, S_OK; }
    HRESULT put_ResultText(BSTR) override { return S_OK; }

  protected:
    ~HoldingSetItem() = default;
};

class CaldataSetProcessingLocks : public SetsOnModule {};

TEST_F(CaldataSetProcessingLocks, AnIndexTableLookupWaitsForTheServerWithoutHoldingTheDataAccess) {
    com::Ptr<IQzTreeNode> top = add(tree_, nullptr, "ConfigFile");
    com::Ptr<IQzSymbolicData> table = item("CAL_E2", tagQzSymbolicType::SymDataBlock);
    ASSERT_EQ(table->put_Address(com::Variant(int32_t(0x2000)).get()), S_OK);
    ASSERT_EQ(table->put_Size(com::Variant(int32_t(4)).get()), S_OK);
    add(tree_, top.get(), table.get());
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    ASSERT_EQ(image->AddNewImage(0x2000, 4), S_OK);
    ASSERT_EQ(image->AddNewImage(0x100, 4), S_OK);  // entry 1 of the table
    com::Variant bytes = variantOf({0x00, 0x01, 0x01, 0x00});
    ASSERT_EQ(image.as<IQzBinaryDataList>()->WriteDataValues(0x2000, 0, 4, bytes.ptr()), S_OK);
    com::Ptr<IQzAmbrel> server = serveOn("Wend38", image.as<IDispatch>().get());
    com::Ptr<IQzHarnix> harnix = harnix_;

    auto item = com::make<HoldingSetItem>();
    std::future<HRESULT> direct;
    std::future<HRESULT> other;
    item->whileHeld = [&] {
        direct = std::async(std::launch::async, [&] {
            com::Variant data;
            return harnix->ReadData(indexTableNumber, 1, 0, 1, 0, 0, server.get(), data.out());
        });
        // Time for the direct read to reach the server's lock; it must not hold the data
        // access meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other = std::async(std::launch::async, [&] {
            tagQzAddressingMode mode{};
            return harnix->get_PreferredAddressMode(&mode);
        });
        // Only a guard against a hang: nothing held here is needed for the answer.
        EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    };
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_CONTROLLED);
    ASSERT_EQ(requestsOf(set)->Add(com::Variant(item.as<IQzSetItem>().get()).get()), S_OK);
    EXPECT_EQ(process(server, set), SOR_E_SETFAILED);
    SetErrorInfo(0, nullptr);
    ASSERT_TRUE(direct.valid());
    EXPECT_EQ(direct.get(), S_OK);
    EXPECT_EQ(other.get(), S_OK);
}

}  // namespace
}  // namespace caldata::test
