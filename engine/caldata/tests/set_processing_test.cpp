// The data server's processing of requests and sets of requests: single requests, controlled
// sets item by item, converted sets and their bookkeeping, the converter chosen, and the
// messages posted, on the module double (and an image).
#include <chrono>
#include <future>

#include "caldata_fixtures.h"
#include "image/bin_image.h"
#include "sets_fixtures.h"

namespace caldata::test {
namespace {

using kernel::testsupport::SeenMessage;
using moduledouble::Outcome;

class CaldataSetProcessing : public SetsOnModule {};

class CaldataSetProcessingSecured : public SetsOnModule {
  protected:
    // The converter tests need the base fixture built with an explicit link and its second
    // argument set; the other fixture takes the defaults.
    CaldataSetProcessingSecured() : SetsOnModule(moduledouble::Link::J1939, true) {}
};

TEST_F(CaldataSetProcessing, ASingleRequestGoesToTheDataAccessWithoutMessages) {
    module_.setMemory(0x1000, {4, 5});
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzRequest> request = deviceRead(server, 0x1000, 2);
    // An ASSERT inside the lambda leaves only the lambda, so after a failure the checks below
    // still run.
    const std::vector<SeenMessage> messages =
        setMessagesDuring([&] { ASSERT_EQ(process(server, request.get()), S_OK); });
    EXPECT_TRUE(messages.empty());
    com::Variant data;
    ASSERT_EQ(request->get_ReqData(data.out()), S_OK);
    EXPECT_EQ(bytesOf(data.get()), (std::vector<uint8_t>{4, 5}));
    // The cast gives the null the type of a single request, so this checks the single-request path
    // and not the one for sets.
    EXPECT_EQ(process(server, static_cast<IQzRequest*>(nullptr)), E_POINTER);
}

TEST_F(CaldataSetProcessing, AControlledSetStopsAtTheFirstFailedRequest) {
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_CONTROLLED);
    // The three reads use adjacent addresses but stay separate items, each with its own result, so
    // the point where processing stopped can be read from them.
    com::Ptr<IQzSetItem> items[] = {add(set, deviceRead(server, 0x1000, 2).get()),
                                    add(set, deviceRead(server, 0x1002, 2).get()),
                                    add(set, deviceRead(server, 0x1004, 2).get())};
    // Scripted outcomes are used up in order: the first read succeeds and the second fails. No
    // third is needed, because the set must stop before the last item.
    module_.script(Outcome{S_OK, 0, REQUEST_SUCCESS});
    module_.script(Outcome{E_FAIL, 24, REQUEST_FAIL});
    // Drops the calls recorded so far, so the count of reads below covers this run alone.
    module_.clearCalls();
    std::vector<SeenMessage> messages = setMessagesDuring([&] {
        EXPECT_EQ(process(server, set), SOR_E_SETFAILED);
        // The error chain belongs to the calling thread, so it is read right after the failing
        // call, before other calls can replace it.
        const std::vector<std::string> chain = chainOf();
        EXPECT_EQ(chain.empty() ? "" : chain.front(), "Controlled set processing failed");
    });
    EXPECT_EQ(resultOf(items[0]), kSuccess);
    EXPECT_EQ(resultOf(items[1]), (ItemResult{E_FAIL, "No result text"}));
    EXPECT_EQ(resultOf(items[2]), kUnprocessed);
    // Two reads for three items show that the last request never reached the module, which fits
    // its result of still being unprocessed.
    EXPECT_EQ(count(BRASTLE_READ), 2);
    // In order: set started, first item processed, second item failed, second item processed, set
    // failed, set ended. The failing item still gets its progress message, so the count goes to 2
    // of 3, and the end message is posted even though the set failed.
    ASSERT_EQ(identifiersOf(messages), (std::vector<int32_t>{101, 103, 2, 103, 1, 102}));
    EXPECT_EQ(messages[1].processed, 1);
    EXPECT_EQ(messages[1].total, 3);
    EXPECT_EQ(messages[3].processed, 2);
    EXPECT_EQ(messages[2].text, "Processing for a single request failed");
    EXPECT_EQ(messages[2].signature, "CKevraProcessRequest::processControlledSet");
    ASSERT_EQ(messages[2].parameters.size(), 1u);
    // The item's message carries the item's own E_FAIL, while the set's message further down
    // carries SOR_E_SETFAILED.
    EXPECT_EQ(messages[2].parameters[0].second.get().scode, E_FAIL);
    EXPECT_EQ(messages[4].text, "Set processing failed");
    ASSERT_EQ(messages[4].parameters.size(), 1u);
    EXPECT_EQ(messages[4].parameters[0].first, "ResultCode");
    EXPECT_EQ(messages[4].parameters[0].second.vt(), VT_ERROR);
    EXPECT_EQ(messages[4].parameters[0].second.get().scode, SOR_E_SETFAILED);
}

// Entity items and other elements of a controlled set, each followed by a device read.
TEST_F(CaldataSetProcessing, ControlledEntityItemsAreReadIntoAndWrittenFromTheirCaches) {
    module_.setMemory(0x1000, {0x11, 0x12});
    // Starts as zeros, so the 7s found here at the end can only come from the written entity.
    module_.setMemory(0x1100, {0, 0});
    block("Read", com::Variant(int32_t(0x1000)), com::Variant(int32_t(2)));
    block("Written", com::Variant(int32_t(0x1100)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    // Says what comes first in the set: an entity processed as the case asks, an object that is
    // neither request nor entity, or an entity whose device read is made to fail.
    enum Element { Entity, Collection, Reading };
    struct Case {
        Element element;
        const char* name;
        tagQzCacheMode mode;
        tagRequestTypeEnum type;
        ItemResult result;
        // A good element gives 2, one for itself and one for the read that follows. A failing one
        // ends the set, leaving 1 if its progress was still posted, as for the unsuitable request
        // type and the failed read, or 0 if it was refused earlier, as for the wrong cache mode or
        // element.
        int progress;  // "Request processed" messages
    } cases[] = {
        {Entity, "Read", readWrite, BRASTLE_READ, kSuccess, 2},
        {Entity, "Written", readWrite, BRASTLE_WRITE, kSuccess, 2},
        {Entity,
         "Read",
         writeThru,
         BRASTLE_READ,
         {SOR_E_INVALIDSET, "readWrite cache mode expected for a CalEntity in a set"},
         0},
        {Entity,
         "Read",
         readWrite,
         BRASTLE_COMMAND,
         {SOR_E_INVALIDENTITY, "Read or write expected for CalEntity request"},
         1},
        {Collection,
         "",
         readWrite,
         BRASTLE_READ,
         {SOR_E_INVALIDREQUEST, "IQzRequest or Addressable CalEntity expected in set"},
         0},
        {Reading, "Read", readWrite, BRASTLE_READ, {E_FAIL, "No result text"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.text + " " + c.name);
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_CONTROLLED);
        // Fetched for the Collection case too, whose name is empty, because the cache mode is
        // reset through it at the end of each round.
        auto held = entity(server, c.element == Collection ? "Read" : c.name);
        if (c.element == Collection) {
            add(set, com::create<IQzCollection>("Halvard.QzCollection").get());
        } else {
            ASSERT_EQ(held->put_CacheMode(c.mode), S_OK);
            // The write takes its bytes from the entity, so they have to be there before the set
            // runs.
            if (c.type == BRASTLE_WRITE) {
                ASSERT_EQ(held->put_RawData(variantOf({7, 7}).get()), S_OK);
            }
            add(set, held.get(), c.type);
        }
        com::Ptr<IQzSetItem> after = add(set, deviceRead(server, 0x1000, 2).get());
        // Scripted only now, so the failure meets the entity's own read; the device read after it
        // is never sent.
        if (c.element == Reading) module_.script(Outcome{E_FAIL, 24, REQUEST_FAIL});
        // The item's result decides the rest: a failure code makes the whole set return
        // SOR_E_SETFAILED and leaves the following item unprocessed, while success lets both
        // through.
        const bool fails = FAILED(c.result.result);
        const std::vector<SeenMessage> messages = setMessagesDuring(
            [&] { EXPECT_EQ(process(server, set), fails ? SOR_E_SETFAILED : S_OK); });
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(resultOf(itemAt(requestsOf(set), 0)), c.result);
        EXPECT_EQ(resultOf(after), fails ? kUnprocessed : kSuccess);
        int progress = 0;
        for (const SeenMessage& message : messages) progress += message.identifier == 103;
        EXPECT_EQ(progress, c.progress);
        // Processing must leave the client's cache mode as it was, after failures as well. The
        // writeThru case is left out because its mode is not the one compared here.
        if (c.element == Entity && c.mode == readWrite) {
            tagQzCacheMode mode{};
            ASSERT_EQ(held->get_CacheMode(&mode), S_OK);
            EXPECT_EQ(mode, readWrite);
        }
        // The writeThru case leaves its entity in another mode, so each round ends by setting
        // readWrite again for the cases and the read that follow.
        ASSERT_EQ(held->put_CacheMode(readWrite), S_OK);
    }
    module_.clearCalls();
    EXPECT_EQ(read(entity(server, "Read")), (std::vector<uint8_t>{0x11, 0x12}));
    EXPECT_EQ(module_.memory(0x1100, 2), (std::vector<uint8_t>{7, 7}));
}

TEST_F(CaldataSetProcessing, AnElementThatIsNoSetItemEndsTheSetAtOnce) {
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_CONTROLLED);
    com::Ptr<IQzSetItem> first = add(set, deviceRead(server, 0x1000, 2).get());
    // A plain integer is no object at all, so there is no item on which a result could be stored.
    // The set itself reports SOR_E_INVALIDSET instead of the SOR_E_SETFAILED of a failed item.
    ASSERT_EQ(requestsOf(set)->Add(com::Variant(int32_t(5)).get()), S_OK);
    com::Ptr<IQzSetItem> last = add(set, deviceRead(server, 0x1002, 2).get());
    // A marker: a new item is already unprocessed, so only a different value can show that
    // processing neither ran nor reset the items after the bad element.
    ASSERT_EQ(last->put_Result(E_FAIL), S_OK);
    module_.clearCalls();
    EXPECT_EQ(process(server, set), SOR_E_INVALIDSET);
    const std::vector<std::string> chain = chainOf();
    EXPECT_EQ(chain.empty() ? "" : chain.front(), "Empty set item in request set");
    EXPECT_EQ(resultOf(first), kSuccess);
    EXPECT_EQ(resultOf(last).result, E_FAIL) << "untouched";
    EXPECT_EQ(count(BRASTLE_READ), 1);
}

TEST_F(CaldataSetProcessing, AnEmptyControlledSetPostsOnlyItsStartAndEnd) {
    com::Ptr<IQzAmbrel> server = serve();
    // The group assigned to the server must turn up in the messages it posts for the set.
    ASSERT_EQ(server.as<IQzAssignMsgGroup>()->put_Group(42), S_OK);
    const std::vector<SeenMessage> messages =
        setMessagesDuring([&] { EXPECT_EQ(process(server, newSet(SOR_SPM_CONTROLLED)), S_OK); });
    ASSERT_EQ(identifiersOf(messages), (std::vector<int32_t>{101, 102}));
    EXPECT_EQ(messages[0].group, 42);
    EXPECT_EQ(messages[0].text, "Set processing started");
    EXPECT_EQ(messages[1].text, "Set processing ended");
}

TEST_F(CaldataSetProcessing, AnOptimizedSetIsConvertedOnlyWhenItChanged) {
    module_.setMemory(0x1000, {1, 2, 3, 4});
    block("A", com::Variant(int32_t(0x1000)), com::Variant(int32_t(2)));
    block("B", com::Variant(int32_t(0x1002)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    // Processing puts the converted collection in place of this one for a while, so each pass
    // checks that the client gets the very same object back.
    com::Ptr<IQzCollection> client = requestsOf(set);
    add(set, entity(server, "A").get());
    std::vector<IQzCollection*> converted;
    // Pass 0 converts the new set, pass 1 finds nothing changed and must reuse the same converted
    // collection, and pass 2 has gained B and must build another, now with two elements. After
    // each pass both the set and the client's collection have to be clean, or the next one would
    // convert again.
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2) add(set, entity(server, "B").get());
        ASSERT_EQ(process(server, set), S_OK) << pass;
        converted.push_back(convertedOf(set).get());
        EXPECT_EQ(requestsOf(set).get(), client.get()) << pass;
        EXPECT_EQ(dirtyOf(set.as<IQzManageSetRequest>()), VARIANT_FALSE) << pass;
        EXPECT_EQ(dirtyOf(client.as<IQzManageCollection>()), VARIANT_FALSE) << pass;
    }
    EXPECT_EQ(converted[1], converted[0]);
    EXPECT_NE(converted[2], converted[1]);
    EXPECT_EQ(countOf(convertedOf(set)), 2);
}

// The converted collection in place of the client's fails a call after the swap: the client's
// collection is back all the same.
TEST_F(CaldataSetProcessing, AFailureAfterTheSwapLeavesTheClientsCollectionInPlace) {
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_UNCONTROLLED);
    com::Ptr<IQzCollection> client = requestsOf(set);
    auto manage = set.as<IQzManageSetRequest>();
    // A clean set is taken as already converted, so the ForeignList stored next is used as it is.
    // With the flag still set, a new conversion would replace it and the failure would not occur.
    ASSERT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
    ASSERT_EQ(manage->put_ProcessRequests(com::make<ForeignList>().as<IQzCollection>()), S_OK);
    // The code of the failed call comes out unchanged and is not turned into SOR_E_SETFAILED.
    EXPECT_EQ(process(server, set), E_POINTER);
    EXPECT_EQ(requestsOf(set).get(), client.get());
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
}

// An uncontrolled set without Requests, and a data server without data access.
TEST_F(CaldataSetProcessing, SetsWithoutItemsOrServersWithoutDataAccessAreRefused) {
    com::Ptr<IQzAmbrel> server = serve();
    struct Case {
        tagQzSetProcessingMode mode;
        const char* text;
    } cases[] = {{SOR_SPM_CONTROLLED, "No set item collection"},
                 {SOR_SPM_OPTIMIZED, "Expecting collection of requests in set"}};
    // The sets are created directly because those from newSet already have a request collection.
    // Both modes return the same code, so the text tells which path refused.
    for (const Case& c : cases) {
        auto set = com::create<IQzSetRequest>("Halvard.QzSetRequest");
        ASSERT_EQ(set->put_SetProcessingMode(c.mode), S_OK);
        EXPECT_EQ(process(server, set), SOR_E_INVALIDSET);
        const std::vector<std::string> chain = chainOf();
        EXPECT_EQ(chain.empty() ? "" : chain.front(), c.text);
    }
    // Here the set is in order and the server has no data access, so the failure is that of the
    // interface query.
    EXPECT_EQ(process(newServer(), newSet(SOR_SPM_CONTROLLED)), E_NOINTERFACE);
    const std::vector<std::string> chain = chainOf();
    EXPECT_EQ(chain.empty() ? "" : chain.front(), "QueryInterace for IQzProcessRequest failed");
}

// The server hands out its data access while another thread's processing holds it.
TEST_F(CaldataSetProcessing, TheDataAccessIsHandedOutWhileTheServerProcesses) {
    com::Ptr<IQzAmbrel> server = serve();
    auto request = com::make<UnknownRequest>();
    // Declared outside the callback on purpose: the destructor of a future from std::async waits
    // for its task. Inside the callback it would wait while the server's lock is held, and a
    // blocked call would hang there despite the time limit.
    std::future<HRESULT> asked;
    request->onLook = [&] {
        // The async policy forces a second thread; a deferred task would run on the processing
        // thread and prove nothing about the lock.
        asked = std::async(std::launch::async, [&] {
            com::Ptr<IQzHarnix> harnix;
            return server->get_Harnix(harnix.put());
        });
        // Only a guard against a test that would hang: the answer needs no lock held here.
        EXPECT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    };
    EXPECT_TRUE(FAILED(process(server, request.as<IQzRequest>().get())));
    // Clears the error object the expected failure left on this thread, so it cannot show up in
    // later checks.
    SetErrorInfo(0, nullptr);
    // Valid only if the callback ran, that is, if the processing really looked at the request.
    ASSERT_TRUE(asked.valid());
    EXPECT_EQ(asked.get(), S_OK);
}

// The Vorn converter packs parameters (MappingType 3) and gives other entities a request of
// their own (2); the generic one leaves the mapping alone (1).
TEST_F(CaldataSetProcessingSecured, TheConverterFollowsTheLevelAndSourceOfTheFirstProcessing) {
    parameter("P5", 5, 0x5000, 4);
    block("Fixed", com::Variant(int32_t(0x100)), com::Variant(int32_t(2)));
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    // Covers exactly the two bytes of the block "Fixed", so the same entity can be read from the
    // image and from the device.
    ASSERT_EQ(image->AddNewImage(0x100, 2), S_OK);
    // Only Wend45 on a device leads to the Vorn converter; a Wend38 level or an image source gives
    // the generic one. "Fixed" is a block and no parameter, so the first case expects a request of
    // its own, not packing.
    struct Case {
        const char* level;
        bool onImage;
        tagQzMappingType mapping;
    } cases[] = {{"Wend45", false, SOR_MT_REQUEST},
                 {"Wend38", false, SOR_MT_NA},
                 {"Wend45", true, SOR_MT_NA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + (c.onImage ? " image" : " device"));
        // The converter is chosen once for a server, so each case needs a new one.
        com::Ptr<IQzAmbrel> server =
            serveOn(c.level, c.onImage ? image.as<IDispatch>().get()
                                       : module_.device().as<IDispatch>().get());
        // The level is changed after each set, so it takes effect for the next. In the first case
        // the first set runs at Wend45 and the second at Wend38, yet both must get SOR_MT_REQUEST,
        // since the first processing settled the choice.
        for (const char* then : {"Wend38", "Wend45"}) {
            // A new set each time, so that its mapping comes from a conversion made now and not
            // from one kept from the previous round.
            com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
            com::Ptr<IQzSetItem> item = add(set, entity(server, "Fixed").get());
            EXPECT_EQ(process(server, set), S_OK);
            EXPECT_EQ(mappingOf(item).type, c.mapping);
            ASSERT_EQ(server->put_Configuration(
                          com::Bstr(std::string("<Wend_Level>") + then + "</Wend_Level>")),
                      S_OK);
        }
    }
}

}  // namespace
}  // namespace caldata::test
