// What the tests of set conversion and set processing share: a data server over the module
// double (or another data source), set requests and items made by ProgID, the results written
// into items, and the sets-of-requests messages one call posts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "addressable_fixtures.h"
#include "caldata/sets_of_requests.h"
#include "caldata/sor_results.h"
#include "device/mfp_request.h"
#include "device/vorn_request.h"
#include "kernel_testsupport/message_recorder.h"

namespace caldata::test {

struct ItemResult {
    HRESULT result = S_OK;
    std::string text;
    bool operator==(const ItemResult&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ItemResult& r) {
    return out << std::hex << "0x" << uint32_t(r.result) << std::dec << " \"" << r.text << "\"";
}

// Where a client item's data travels in the converted set.
struct ItemMapping {
    tagQzMappingType type = SOR_MT_NA;
    int32_t position = 0;
    int32_t size = 0;
    bool operator==(const ItemMapping&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ItemMapping& m) {
    return out << "{" << int32_t(m.type) << ", " << m.position << ", " << m.size << "}";
}

// A request object that answers every IQzRequest property with nothing: a kind device control
// does not know (BRASTLE_UNKNOWN), still REQUEST_NEED_PROCESS. `More` are further interfaces.
template <class Derived, class... More>
class IdleRequest : public com::Object<Derived, IQzRequest, More...> {
  public:
    HRESULT get_Timeout(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT put_Timeout(int32_t) override { return S_OK; }
    HRESULT get_Retries(int16_t* v) override { return *v = 0, S_OK; }
    HRESULT put_Retries(int16_t) override { return S_OK; }
    HRESULT get_ReqProtocol(tagReqProtocolEnum* v) override { return *v = REQUEST_MFP, S_OK; }
    HRESULT put_ReqProtocol(tagReqProtocolEnum) override { return S_OK; }
    HRESULT get_ReqType(tagRequestTypeEnum* v) override { return *v = BRASTLE_UNKNOWN, S_OK; }
    HRESULT put_ReqType(tagRequestTypeEnum) override { return S_OK; }
    HRESULT get_ReqStatus(tagRequestStatusEnum* v) override {
        return *v = REQUEST_NEED_PROCESS, S_OK;
    }
    HRESULT put_ReqStatus(tagRequestStatusEnum) override { return S_OK; }
    HRESULT get_ReqDataLength(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT put_ReqDataLength(int32_t) override { return S_OK; }
    HRESULT get_ReqData(VARIANT* v) override { return VariantInit(v), S_OK; }
    HRESULT put_ReqData(VARIANT) override { return S_OK; }
    HRESULT get_WnxStatus(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT put_WnxStatus(int32_t) override { return S_OK; }
    HRESULT get_WnxStatusDescription(BSTR* v) override { return *v = nullptr, S_OK; }

  protected:
    ~IdleRequest() = default;
};

// A device refuses such a request and a set that holds it, so nothing of the set is processed.
// `onLook` runs when the device first asks for its protocol.
class UnknownRequest : public IdleRequest<UnknownRequest> {
  public:
    std::function<void()> onLook;

    HRESULT get_ReqProtocol(tagReqProtocolEnum* v) override {
        if (onLook) std::exchange(onLook, nullptr)();
        return *v = REQUEST_MFP, S_OK;
    }

  protected:
    ~UnknownRequest() = default;
};

// Set requests and items as a client makes, processes and reads them.
struct SetRequests {
    static com::Ptr<IQzSetRequest> newSet(tagQzSetProcessingMode mode) {
        auto set = com::create<IQzSetRequest>("Halvard.QzSetRequest");
        EXPECT_EQ(set->put_Requests(com::create<IQzCollection>("Halvard.QzCollection")), S_OK);
        EXPECT_EQ(set->put_SetProcessingMode(mode), S_OK);
        return set;
    }
    static com::Ptr<IQzCollection> requestsOf(IQzSetRequest* set) {
        com::Ptr<IQzCollection> out;
        EXPECT_EQ(set->get_Requests(out.put()), S_OK);
        return out;
    }
    static com::Ptr<IQzCollection> convertedOf(IQzSetRequest* set) {
        com::Ptr<IQzCollection> out;
        EXPECT_EQ(
            com::Ptr<IQzSetRequest>(set).as<IQzManageSetRequest>()->get_ProcessRequests(out.put()),
            S_OK);
        return out;
    }
    // A new item for `request` added to the set as a client adds it (VT_DISPATCH).
    static com::Ptr<IQzSetItem> add(IQzSetRequest* set, IUnknown* request,
                                    tagRequestTypeEnum type = BRASTLE_READ) {
        auto item = com::create<IQzSetItem>("Halvard.QzSetItem");
        EXPECT_EQ(item->put_request(request), S_OK);
        EXPECT_EQ(item->put_RequestType(type), S_OK);
        EXPECT_EQ(requestsOf(set)->Add(com::Variant(item.as<IDispatch>().get()).get()), S_OK);
        return item;
    }
    static com::Ptr<IQzSetItem> itemAt(IQzCollection* collection, int32_t index) {
        com::Variant element;
        EXPECT_EQ(collection->get_Item(com::Variant(index).get(), element.out()), S_OK);
        return com::Ptr<IUnknown>(element.get().punkVal).as<IQzSetItem>();
    }
    static int32_t countOf(IQzCollection* collection) {
        int32_t count = 0;
        EXPECT_EQ(collection->get_Count(&count), S_OK);
        return count;
    }
    static HRESULT process(IQzAmbrel* server, IQzRequest* request) {
        return com::Ptr<IQzAmbrel>(server).as<IQzProcessRequest>()->Process(request);
    }
    static HRESULT process(IQzAmbrel* server, IQzSetRequest* set) {
        return process(server, com::Ptr<IQzSetRequest>(set).as<IQzRequest>().get());
    }
    static ItemResult resultOf(IQzSetItem* item) {
        ItemResult out;
        com::Bstr text;
        EXPECT_EQ(item->get_Result(&out.result), S_OK);
        EXPECT_EQ(item->get_ResultText(text.out()), S_OK);
        out.text = text.ansi();
        return out;
    }
    static ItemMapping mappingOf(IQzSetItem* item) {
        auto manage = com::Ptr<IQzSetItem>(item).as<IQzManageSetItem>();
        ItemMapping out;
        EXPECT_EQ(manage->get_MappingType(&out.type), S_OK);
        EXPECT_EQ(manage->get_DataPosition(&out.position), S_OK);
        EXPECT_EQ(manage->get_DataSize(&out.size), S_OK);
        return out;
    }
    static com::Ptr<IQzSetItem> convertedItemOf(IQzSetItem* item) {
        com::Ptr<IQzSetItem> out;
        EXPECT_EQ(com::Ptr<IQzSetItem>(item).as<IQzManageSetItem>()->get_ProcessSetItem(out.put()),
                  S_OK);
        return out;
    }
    // A device control read by address, as a client makes it.
    static com::Ptr<IQzRequest> mfpRead(int32_t at, int32_t length) {
        auto read = com::create<IQzMfpReadRequest>("Halvard.MfpReadRequest");
        EXPECT_EQ(read->put_ReadType(MFP_GET_DATA_BY_ADDR), S_OK);
        EXPECT_EQ(read->put_Address(at), S_OK);
        EXPECT_EQ(read->put_ReadLength(length), S_OK);
        EXPECT_EQ(read->put_ReqDataLength(length), S_OK);
        return read.as<IQzRequest>();
    }
};

class SetsOnModule : public CaldataAddressable, public SetRequests {
  protected:
    explicit SetsOnModule(moduledouble::Link link = moduledouble::Link::J1939, bool secured = false)
        : CaldataAddressable(link, secured) {}

    // A server over the tree on `source` (a device or an image) at that level.
    com::Ptr<IQzAmbrel> serveOn(const char* level, IDispatch* source) {
        harnix_ = com::create<IQzHarnix>("Halvard.QzHarnix");
        EXPECT_EQ(harnix_->put_DataSource(source), S_OK);
        com::Ptr<IQzAmbrel> server = newServer();
        EXPECT_EQ(server->put_Configuration(
                      com::Bstr(std::string("<Wend_Level>") + level + "</Wend_Level>")),
                  S_OK);
        EXPECT_EQ(server->put_Harnix(harnix_), S_OK);
        EXPECT_EQ(server->put_SymbolicTree(tree_), S_OK);
        return server;
    }

    using AmbrelTest::add;  // tree nodes
    using SetRequests::add;

    // A device request of the data access's own making (Mfp below level 4.5).
    com::Ptr<IQzRequest> deviceRead(IQzAmbrel* server, int32_t at, int32_t size) {
        com::Ptr<IQzRequest> out;
        EXPECT_EQ(harnix_.as<IQzRawDataRequestFactory>()->CreateReadRequest(
                      address, com::Variant(at).get(), 0, size, 0, 0, -1, server, out.put()),
                  S_OK);
        return out;
    }
    // An entity item by parameter identifier `id` of `size` bytes, the module's parameter at
    // `at` (secured modules).
    void parameter(const std::string& name, uint32_t id, uint32_t at, int32_t size) {
        com::Ptr<IQzSymbolicData> data = block(name, com::Variant(int32_t(0)), com::Variant(size));
        EXPECT_EQ(data->put_ID(int32_t(0x30000000 | id)), S_OK);
        module_.addParameter(id, at, uint32_t(size));
    }
    std::vector<moduledouble::Call> vornCalls(tagQzVornInstructionEnum instruction) const {
        std::vector<moduledouble::Call> out;
        for (const moduledouble::Call& call : module_.calls())
            if (call.protocol == REQUEST_VORN && call.instruction == instruction)
                out.push_back(call);
        return out;
    }

    // The sets-of-requests messages `act` posts: a set processed afterwards on a server of
    // group 777 marks their end.
    template <class Act>
    std::vector<kernel::testsupport::SeenMessage> setMessagesDuring(Act&& act) {
        com::Ptr<IQzAmbrel> marker = newServer();
        EXPECT_EQ(marker->put_Harnix(harnix_), S_OK);
        EXPECT_EQ(marker.as<IQzAssignMsgGroup>()->put_Group(777), S_OK);
        kernel::testsupport::MessageRecorder recorder({15, true});
        act();
        EXPECT_EQ(process(marker, newSet(SOR_SPM_CONTROLLED)), S_OK);
        for (std::size_t n = 1;; ++n) {
            const std::vector<kernel::testsupport::SeenMessage> seen = recorder.waitFor(n);
            for (std::size_t i = 0; i < seen.size(); ++i)
                if (seen[i].group == 777) return {seen.begin(), seen.begin() + std::ptrdiff_t(i)};
        }
    }
    static std::vector<int32_t> identifiersOf(
        const std::vector<kernel::testsupport::SeenMessage>& messages) {
        std::vector<int32_t> out;
        for (const auto& message : messages) out.push_back(message.identifier);
        return out;
    }
};

inline const ItemResult kUnprocessed{SOR_S_UNPROCESSED, "Unprocessed"};
inline const ItemResult kSuccess{S_OK, "Success"};

}  // namespace caldata::test
