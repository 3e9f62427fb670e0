// Request sets: the set processor on its own (what each item and request gets back) and through
// WnxDevice::Process, against the recording library double, with the calibration data server's
// set requests, set items and collections made by ProgID.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_array_variant.h"
#include "caldata/sets_of_requests.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "configuration_component.h"
#include "kernel_testsupport/message_recorder.h"
#include "mfp_requests.h"
#include "request_object.h"
#include "sets/set_process.h"
#include "wnx_device_fixture.h"

namespace brastle {
namespace {

// kInvalidSet and kSetFailed are results of processing a whole set, for one that cannot be built
// and for one that failed in the library. kWnxError is the result of a single item whose request
// failed.
constexpr HRESULT kInvalidSet = static_cast<HRESULT>(0x800402F0);
constexpr HRESULT kSetFailed = static_cast<HRESULT>(0x800402F3);
constexpr HRESULT kWnxError = static_cast<HRESULT>(0x800402F4);

using testing::errorText;

// The requests are handed out as IUnknown because that is what makeSet passes on to a set item's
// put_request.
com::Ptr<IUnknown> queuedRead(int32_t length) {
    auto request = com::make<CMfpReadRequest>();
    request->put_ReadName(0x10);
    request->put_ReadType(MFP_GET_DATA_BY_NTN);
    request->put_ReqDataLength(length);
    return request.as<IUnknown>();
}

// The requested length and the bytes are given separately, so that a test can supply fewer or more
// bytes than the request asks for.
com::Ptr<IUnknown> write(int32_t length, std::vector<uint8_t> bytes) {
    auto request = com::make<CMfpWriteRequest>();
    request->put_WriteName(0x20);
    request->put_WriteType(MFP_WRITE_DATA_BY_NTN);
    request->put_ReqDataLength(length);
    CByteArrayVariant data(uint32_t(bytes.size()), bytes.data());
    request->put_ReqData(*data.variant());
    return request.as<IUnknown>();
}

com::Ptr<IUnknown> command() {
    auto request = com::make<CMfpCommandRequest>();
    request->put_Command(MFP_STOP_BROADCAST);
    return request.as<IUnknown>();
}

// A plain request of the given protocol and type.
com::Ptr<IUnknown> plain(tagReqProtocolEnum protocol, tagRequestTypeEnum type = BRASTLE_READ) {
    // Protocol and type are the fields the tests steer the processing with; nothing else is filled
    // in.
    auto request = com::make<CRequest>();
    request->put_ReqProtocol(protocol);
    request->put_ReqType(type);
    return request.as<IUnknown>();
}

// The result and text are read from the set item, the two statuses from the request inside it. The
// two sources can disagree: through the device an item can say "Fail" while its request keeps
// REQUEST_SUCCESS.
struct Item {
    HRESULT result = S_OK;
    std::string text;
    tagRequestStatusEnum status{};
    int32_t wnxStatus = 0;
};

class BrastleRequestSets : public testing::WnxDeviceFixture {
  protected:
    // A set request whose items hold the requests; a null request puts the bare object in the
    // collection instead of a set item.
    com::Ptr<IQzSetRequest> makeSet(const std::vector<com::Ptr<IUnknown>>& requests,
                                    com::Ptr<IUnknown> notAnItem = nullptr) {
        auto set = com::create<IQzSetRequest>("Halvard.QzSetRequest");
        auto items = com::create<IQzCollection>("Halvard.QzCollection");
        for (const auto& request : requests) {
            auto item = com::create<IQzSetItem>("Halvard.QzSetItem");
            item->put_request(request.get());
            // The items are kept here as well because the tests read the results back from them.
            // The list grows with each makeSet in a test, so indexes count from the first set made
            // unless items_ is cleared in between.
            items_.push_back(item);
            items->Add(com::Variant(item.as<IDispatch>().get()).get());
        }
        // The bare object goes in last. With no requests it is therefore the collection's first
        // element, which one of the failing rows relies on.
        if (notAnItem) items->Add(com::Variant(notAnItem.get()).get());
        set->put_Requests(items.get());
        return set;
    }
    // The index must lie within items_, and the item must hold a request, since its interface is
    // used without a check. An item built from a null request cannot be read this way.
    Item item(size_t index) {
        Item out;
        items_[index]->get_Result(&out.result);
        com::Bstr text;
        items_[index]->get_ResultText(text.out());
        out.text = text.utf8();
        com::Ptr<IUnknown> object;
        items_[index]->get_request(object.put());
        com::Ptr<IQzRequest> request = object.as<IQzRequest>();
        request->get_ReqStatus(&out.status);
        request->get_WnxStatus(&out.wnxStatus);
        return out;
    }
    static std::vector<uint8_t> bytesOf(size_t index, const std::vector<com::Ptr<IQzSetItem>>& items) {
        com::Ptr<IUnknown> object;
        items[index]->get_request(object.put());
        com::Variant value;
        object.as<IQzRequest>()->get_ReqData(value.out());
        CByteArrayVariant data(value.get());
        std::vector<uint8_t> bytes(data.size());
        // A request without data gives size 0, and the copy is skipped because an empty vector has
        // no buffer to offer.
        if (!bytes.empty()) data.copyTo(uint32_t(bytes.size()), bytes.data());
        return bytes;
    }
    // A set request is a request too and has a library status of its own, apart from those of the
    // requests in its items.
    static int32_t wnxStatusOf(const com::Ptr<IQzSetRequest>& set) {
        int32_t status = 0;
        set.as<IQzRequest>()->get_WnxStatus(&status);
        return status;
    }
    // Runs the set through a set processor on its own (device handle 3, a configuration
    // object outside any device); the error it throws, or S_OK.
    com::ComError processAlone(const com::Ptr<IQzSetRequest>& set) {
        // The processor and the configuration are new in each call, so only the set object itself
        // can carry something over from one call to the next. Group 7 is the one the diagnostic
        // test expects to see.
        SetProcess processor;
        processor.SetGroup(7);
        auto configuration = com::make<CQzConfiguration>();
        // Only the MFP processor is created. A set that needs the vorn one therefore fails here,
        // which the table of sets that cannot be built makes use of.
        processor.CreateMfpSetProcessor(3, configuration.as<IQzConfiguration>().get());
        processor.SetOptions(wnxProcessOptions{4, 12, nullptr, nullptr});
        try {
            processor.ProcessSet(set.get());
        } catch (const com::ComError& error) {
            return error;
        }
        return com::ComError(S_OK);
    }
    // The arguments of the last call of `name`; empty when there was none.
    std::string lastArgs(const std::string& name) const {
        std::string args;
        for (const auto& call : api_.calls()) {
            if (call.name == name) args = call.args;
        }
        return args;
    }
    com::Ptr<CWnxDevice> openDevice() {
        auto opened = device();
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function that returns one. The calls are cleared afterwards, so the tests count only
        // what follows the opening.
        EXPECT_EQ(open(opened, testing::j1939Configuration()), S_OK) << errorText();
        api_.clearCalls();
        return opened;
    }

    // In the order in which makeSet added them; bare objects are not in this list, so its indexes
    // can differ from those of the collection.
    std::vector<com::Ptr<IQzSetItem>> items_;
};

TEST_F(BrastleRequestSets, SetsThatNeedNoProcessingTouchNothing) {
    auto device = openDevice();
    struct Row {
        const char* name;
        com::Ptr<IQzSetRequest> set;
    } rows[] = {
        {"no items", makeSet({})},
        {"no collection", com::create<IQzSetRequest>("Halvard.QzSetRequest")},
        {"binary first request", makeSet({plain(REQUEST_BINARY), queuedRead(2)})},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(device->Process(row.set.as<IQzRequest>().get()), S_OK) << row.name << errorText();
        com::Ptr<IQzWnxSet> kept;
        row.set.as<IQzManageSetRequest>()->get_WnxSet(kept.put());
        // No library set was stored in the request, which matches the empty call log checked
        // below.
        EXPECT_FALSE(kept) << row.name;
    }
    EXPECT_TRUE(api_.calls().empty());
    // Only the third row made items, so these are its two requests.
    for (size_t i = 0; i < items_.size(); ++i) EXPECT_EQ(item(i).text, "Unprocessed");
    tagDeviceStateEnum state{};
    device->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
}

TEST_F(BrastleRequestSets, ThreeReadsGiveEachItemAndRequestItsOwnResult) {
    kernel::testsupport::MessageRecorder recorder;
    auto set = makeSet({queuedRead(2), queuedRead(2), queuedRead(2)});
    // One status per request, in the order in which they are queued: the second fails with 23, the
    // others succeed.
    for (wnxStatus status : {0, 23, 0}) api_.scriptRequest(status);
    api_.scriptReadData({0x11, 0x12});
    // The empty entry belongs to the failing second read. It keeps the entries in step with the
    // requests, so that 0x31 0x32 goes to the third.
    api_.scriptReadData({});
    api_.scriptReadData({0x31, 0x32});

    const com::ComError error = processAlone(set);
    // One failed request makes the whole set fail, although the other two reads succeeded and keep
    // their data.
    EXPECT_EQ(error.hr(), kSetFailed);
    EXPECT_NE(error.description().utf8().find("Errors in controlled or optimized set processing"),
              std::string::npos);
    EXPECT_EQ(api_.count("wnxCreateSet"), 1u);
    EXPECT_EQ(api_.count("wnxRead"), 3u);
    EXPECT_EQ(lastArgs("wnxGetSetError"), "set=1 mode=2");
    // The set gets the library's status for the set, 87, while the failing request below gets its
    // own, 23.
    EXPECT_EQ(wnxStatusOf(set), 87);

    const Item first = item(0), failed = item(1), third = item(2);
    EXPECT_EQ(first.result, S_OK);
    EXPECT_EQ(first.text, "Success");
    EXPECT_EQ(first.status, REQUEST_SUCCESS);
    EXPECT_EQ(bytesOf(0, items_), (std::vector<uint8_t>{0x11, 0x12}));
    EXPECT_EQ(failed.result, kWnxError);
    EXPECT_EQ(failed.text, "WNX Error");
    EXPECT_EQ(failed.status, REQUEST_FAIL);
    EXPECT_EQ(failed.wnxStatus, 23);
    EXPECT_EQ(third.result, S_OK);
    EXPECT_EQ(bytesOf(2, items_), (std::vector<uint8_t>{0x31, 0x32}));

    // The message is waited for before it is examined. It carries the group given to the processor
    // and the set's status 87, not the 23 of the request.
    const auto seen = recorder.waitFor(1);
    EXPECT_EQ(seen[0].identifier, 1);
    EXPECT_EQ(seen[0].originator, 15);
    EXPECT_EQ(seen[0].group, 7);
    EXPECT_EQ(seen[0].signature, "CQzWnxSet::Process");
    ASSERT_EQ(seen[0].parameters.size(), 1u);
    EXPECT_EQ(seen[0].parameters[0].first, "ResultCode");
    EXPECT_EQ(seen[0].parameters[0].second.vt(), VT_ERROR);
    EXPECT_EQ(seen[0].parameters[0].second.get().scode, 87);
}

// Through the device, a failed set leaves every item E_FAIL "Fail"; the requests keep what the
// set gave each of them.
TEST_F(BrastleRequestSets, AFailedSetThroughTheDeviceMarksEveryItemFailed) {
    auto device = openDevice();
    auto set = makeSet({queuedRead(2), queuedRead(2), queuedRead(2)});
    for (wnxStatus status : {0, 23, 0}) api_.scriptRequest(status);
    EXPECT_EQ(device->Process(set.as<IQzRequest>().get()), kSetFailed);
    EXPECT_NE(errorText().find("Errors in controlled or optimized set processing"),
              std::string::npos);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(item(i).result, E_FAIL);
        EXPECT_EQ(item(i).text, "Fail");
    }
    // The overwritten item results hide which request failed; the requests still tell it, with
    // success for the first and 23 for the second.
    EXPECT_EQ(item(0).status, REQUEST_SUCCESS);
    EXPECT_EQ(item(1).wnxStatus, 23);
    tagDeviceStateEnum state{};
    device->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
}

TEST_F(BrastleRequestSets, TheSetDiagnosticCarriesTheDevicesGroup) {
    auto device = openDevice();
    // Here the group comes from the device, which must pass it to its set processor; in the test
    // of the processor alone it was set directly.
    device->put_Group(7);
    kernel::testsupport::MessageRecorder recorder;
    api_.script("wnxProcessSet", 15);
    EXPECT_EQ(device->Process(makeSet({queuedRead(2)}).as<IQzRequest>().get()), kSetFailed);
    const auto seen = recorder.waitFor(1);
    EXPECT_EQ(seen[0].originator, 15);
    EXPECT_EQ(seen[0].group, 7);
}

// The set's status becomes the device's last library status: a lost link is announced as for
// a single request. (Only device control's own receiver here: the announcement carries the
// device, which a recorder keeping the parameters would hold past the test.)
TEST_F(BrastleRequestSets, ASetThatLosesTheLinkAnnouncesIt) {
    auto device = openDevice();
    api_.script("wnxProcessSet", 22);
    EXPECT_EQ(device->Process(makeSet({queuedRead(2)}).as<IQzRequest>().get()), kSetFailed);
    // The opening in openDevice already sent the first of these messages. Clearing the library
    // calls does not clear the messages, so both are expected.
    EXPECT_EQ(messages_.identifiers(2),
              (std::vector<int32_t>{MSG_PROG_OPENDEVSUCCESS, MSG_DIAG_CONNECTION_LOST}));
    EXPECT_EQ(item(0).text, "Fail");
    // The lost link started the process-wide revival, which holds the device; closing it ends
    // the revival here rather than in the next test, on that test's library double.
    device->Close();
}

TEST_F(BrastleRequestSets, ALibrarySetFailureOtherThanAFailedRequestWritesOnlyTheSetStatus) {
    auto set = makeSet({queuedRead(2)});
    api_.script("wnxProcessSet", 15);
    const com::ComError error = processAlone(set);
    EXPECT_EQ(error.hr(), kSetFailed);
    EXPECT_NE(error.description().utf8().find("wnxProcessSet failed: 15"), std::string::npos);
    EXPECT_EQ(wnxStatusOf(set), 15);
    // After status 15 the library is not asked which request failed, and the item stays untouched.
    // With 87, in the test of three reads, it is asked and each item gets a result.
    EXPECT_EQ(api_.count("wnxGetSetError"), 0u);
    EXPECT_EQ(item(0).text, "Unprocessed");
}

TEST_F(BrastleRequestSets, TheLibrarySetIsBuiltOnceAndAgainForAnotherOpening) {
    auto device = openDevice();
    auto set = makeSet({queuedRead(2), write(2, {1, 2}), command()});
    // The second run must reuse the library set kept in the request. Over both runs that gives one
    // creation, three queued requests and two processings; building again would give two creations
    // and six queued requests.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(device->Process(set.as<IQzRequest>().get()), S_OK) << errorText();
    }
    EXPECT_EQ(api_.count("wnxCreateSet"), 1u);
    EXPECT_EQ(api_.count("wnxRead") + api_.count("wnxWrite") + api_.count("wnxCommand"), 3u);
    EXPECT_EQ(api_.count("wnxProcessSet"), 2u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(item(i).text, "Success");
    // The device put its own instruction protocol in place of the default.
    com::Ptr<IUnknown> first;
    items_[0]->get_request(first.put());
    tagMfpInstProtocolEnum protocol{};
    first.as<IQzMfpReadRequest>()->get_MfpInstProtocol(&protocol);
    EXPECT_EQ(protocol, BRASTLE_MFPJ1939);

    // Closed and opened again on another library handle: the kept set is replaced.
    ASSERT_EQ(device->Close(), S_OK);
    ASSERT_EQ(open(device, testing::j1939Configuration()), S_OK);
    // Clearing after the reopening leaves out the calls of Close and Open, so the deletion counted
    // below comes from Process, which drops the old set before it builds the new one.
    api_.clearCalls();
    EXPECT_EQ(device->Process(set.as<IQzRequest>().get()), S_OK) << errorText();
    EXPECT_EQ(api_.count("wnxDeleteSet"), 1u);
    EXPECT_EQ(api_.count("wnxCreateSet"), 1u);
    // rfind with position 0 tests only the start of the arguments. The space after the handle
    // keeps a handle 1 from matching a 10.
    EXPECT_EQ(lastArgs("wnxRead").rfind("device=" + std::to_string(device->deviceHandle()) + " ", 0),
              0u);
}

TEST_F(BrastleRequestSets, QueuedRequestsCarryTheirOwnData) {
    auto set = makeSet({write(4, {0xA1, 0xA2}), write(2, {0xB1, 0xB2, 0xB3}), write(2, {}),
                        command()});
    // This variable hides the function command() from here on, so the set has to be made before it
    // is declared.
    com::Ptr<IUnknown> command;
    items_[3]->get_request(command.put());
    uint8_t bytes[3] = {1, 2, 3};
    CByteArrayVariant data(3, bytes);
    // The command is given three bytes and a length of 3 on purpose, to show that neither is
    // passed on.
    command.as<IQzRequest>()->put_ReqData(*data.variant());
    command.as<IQzRequest>()->put_ReqDataLength(3);

    EXPECT_EQ(processAlone(set).hr(), S_OK);
    std::vector<std::vector<uint8_t>> written;
    std::string commandArgs;
    for (const auto& call : api_.calls()) {
        if (call.name == "wnxWrite") written.push_back(call.data);
        if (call.name == "wnxCommand") commandArgs = call.args;
    }
    // The requested length decides how much is written: two bytes for a length of 4 are filled up
    // with zeros, three bytes for a length of 2 are cut, and no bytes at all give two zeros.
    EXPECT_EQ(written, (std::vector<std::vector<uint8_t>>{
                           {0xA1, 0xA2, 0, 0}, {0xB1, 0xB2}, {0, 0}}));
    EXPECT_NE(commandArgs.find("length=0 data=null"), std::string::npos) << commandArgs;
}

TEST_F(BrastleRequestSets, OptimizedSetsTakeTheirPendingRepliesFromTheSetConfiguration) {
    struct Row {
        const char* enable;
        const char* limit;
    } rows[] = {{"true", "5"}, {"false", "1"}};
    for (const Row& row : rows) {
        api_.clearCalls();
        auto set = makeSet({queuedRead(2)});
        set->put_SetProcessingMode(SOR_SPM_OPTIMIZED);
        const std::string text =
            std::string("<Configuration><Optimizations><SOR><MultiplePendingRequests>"
                        "<MaxPendingReplies>5</MaxPendingReplies><Enable>") +
            row.enable + "</Enable></MultiplePendingRequests></SOR></Optimizations></Configuration>";
        ASSERT_EQ(set.as<IQzConfiguration>()->put_Configuration(com::Bstr(text)), S_OK);
        EXPECT_EQ(processAlone(set).hr(), S_OK);
        const std::string pending = lastArgs("wnxSetMaxPendingReplies");
        // The text before the first space is cut off, so only the limit is compared and the first
        // argument may be whatever it is.
        EXPECT_EQ(pending.substr(pending.find(' ')), std::string(" limit=") + row.limit);
        // 0x405 is the 0x4 of a controlled set with the bits 0x400 and 0x1 added.
        EXPECT_NE(lastArgs("wnxProcessSet").find("options=0x405"), std::string::npos);
    }
    // A controlled set neither limits the replies nor turns the combining off.
    api_.clearCalls();
    // makeSet leaves the processing mode alone, so this set runs in the default, controlled mode.
    EXPECT_EQ(processAlone(makeSet({queuedRead(2)})).hr(), S_OK);
    EXPECT_EQ(api_.count("wnxSetMaxPendingReplies"), 0u);
    // The space after 0x4 matters: without it the text would also be found in 0x405.
    EXPECT_NE(lastArgs("wnxProcessSet").find("options=0x4 "), std::string::npos);
}

TEST_F(BrastleRequestSets, SetsThatCannotBeBuiltFailWithTheirItem) {
    struct Row {
        const char* name;
        std::vector<com::Ptr<IUnknown>> requests;
        com::Ptr<IUnknown> notAnItem;
        HRESULT hr;
        const char* text;
        int failingItem;  // the item that gets the error as its result, or -1
    };
    std::vector<Row> rows;
    // The first request has chosen MFP processing, and the vorn request then does not fit. The
    // error goes to item 1, while item 0 was accepted but not run.
    rows.push_back({"vorn request after an mfp one", {queuedRead(2), plain(REQUEST_VORN, BRASTLE_VORN)},
                    nullptr, kInvalidSet, "Expecting read, write, or command request", 1});
    rows.push_back({"no set item", {queuedRead(2)}, queuedRead(2), kInvalidSet,
                    "invalid set item in request set", -1});
    // With no requests the bare object is the first element, so the error arises where the set's
    // kind is determined, not while later items are added.
    rows.push_back({"item 0 no set item", {}, queuedRead(2), kInvalidSet,
                    "invalid set item in request set", -1});
    rows.push_back({"item 0 without a request", {nullptr}, nullptr, kInvalidSet,
                    "Expecting IQzRequest-based request in set item", -1});
    // The first request alone sends the set to the vorn processor, which processAlone did not
    // create. That is an error of the setup, so no item gets it as its result.
    rows.push_back({"vorn first without a session", {plain(REQUEST_VORN, BRASTLE_VORN)}, nullptr,
                    E_FAIL, "Invalid configuration: vornSetProcessor_ is NULL", -1});
    for (Row& row : rows) {
        // Starting from an empty list makes failingItem an index into this row's own set.
        items_.clear();
        auto set = makeSet(row.requests, row.notAnItem);
        const com::ComError error = processAlone(set);
        EXPECT_EQ(error.hr(), row.hr) << row.name;
        EXPECT_NE(error.description().utf8().find(row.text), std::string::npos)
            << row.name << ": " << error.description().utf8();
        if (row.failingItem >= 0) {
            EXPECT_EQ(item(size_t(row.failingItem)).result, row.hr) << row.name;
            EXPECT_NE(item(size_t(row.failingItem)).text.find(row.text), std::string::npos);
            // The item before the failing one must not look finished, since nothing of the set was
            // run.
            EXPECT_EQ(item(0).text, "Unprocessed") << row.name;
        }
        // Nothing is kept: the next processing builds again.
        com::Ptr<IQzWnxSet> kept;
        set.as<IQzManageSetRequest>()->get_WnxSet(kept.put());
        EXPECT_FALSE(kept) << row.name;
    }
}

TEST_F(BrastleRequestSets, AFailingLibrarySetCreationIsTheSetsStatus) {
    auto set = makeSet({queuedRead(2)});
    api_.script("wnxCreateSet", 2);
    const com::ComError error = processAlone(set);
    EXPECT_EQ(error.hr(), E_FAIL);
    EXPECT_NE(error.description().utf8().find("Failed to create WNX_SET object"), std::string::npos);
    EXPECT_EQ(wnxStatusOf(set), 2);
    // The scripted failure applies to one call only. The same set object can then be processed, so
    // the failed creation left nothing in it that stands in the way.
    EXPECT_EQ(processAlone(set).hr(), S_OK);
}

TEST_F(BrastleRequestSets, TheDeviceRefusesASetRequestWithoutItsSetInterface) {
    auto device = openDevice();
    // The type says that this is a set, but the object is a plain request without the set
    // interface. The device must find that out and refuse it before it calls the library.
    auto notASet = plain(REQUEST_MFP, BRASTLE_SET);
    EXPECT_EQ(device->Process(notASet.as<IQzRequest>().get()), E_INVALIDARG);
    EXPECT_NE(errorText().find("Expecting a set of requests"), std::string::npos);
    EXPECT_TRUE(api_.calls().empty());
}

}  // namespace
}  // namespace brastle
