// The operation entity on the module double: inputs packed from addressable entities, answers
// cut into output entities, refusals, and asynchronous runs whose answers come back as events
// on the double's own thread.
#include "caldata/operation_entity.h"

#include <functional>
#include <mutex>
#include <thread>

#include "com/connection_point.h"
#include "com/object.h"
#include "module_entities.h"
#include "operation_fixtures.h"

namespace caldata::test {
namespace {

// Builds a small symbolic tree of operations and inputs, serves it through a real data server, and
// runs the operation entity against the module double. A test first sets the answer the double
// will give, then calls Process and compares the output entities, the response code and the error
// text. Synchronous runs return their outputs from Process itself, while asynchronous runs deliver
// them to event recorders that must be subscribed before the run. The double also logs its calls,
// which shows the bytes and the operation number that were sent.
class CaldataOperation : public ModuleEntityTest {
  protected:
    CaldataOperation() {
        // The ID has a bit set above the lower 28, so this item shows the masking: 0x10000042 goes
        // out as operation 0x42. The other two IDs are already below that limit.
        operation("Op", 0x10000042,
                  {{"First", tagQzSymbolicType::SymDataBlock, 2},
                   {"Second", tagQzSymbolicType::SymDataBlock, 4}});
        // Table gets no size of its own, because its length has to come from the count in the
        // answer. Tail follows it so that the cut after a counted array is tested too.
        com::Ptr<IQzTreeNode> outputs = operation("ArrayOp", 0x43,
                                                  {{"Table", tagQzSymbolicType::SymArray, 0},
                                                   {"Tail", tagQzSymbolicType::SymDataBlock, 1}});
        com::Ptr<IQzTreeNode> table;
        // Outputs are added in list order, so the first child is Table. Element goes beneath it
        // and gives the array its 2-byte element size.
        EXPECT_EQ(outputs->get_FirstChild(table.put()), S_OK);
        output("Element", tagQzSymbolicType::SymDataBlock, 2, table.get());
        operation("EmptyOp", 0x44, {});
        // In1 covers AA BB and In2 covers CC, so packing them in that order must send AA BB CC.
        module_.setMemory(0x2000, {0xAA, 0xBB});
        module_.setMemory(0x2010, {0xCC});
        place("In1", tagQzSymbolicType::SymDataBlock, com::Variant(int32_t(0x2000)),
              com::Variant(int32_t(2)));
        place("In2", tagQzSymbolicType::SymDataBlock, com::Variant(int32_t(0x2010)),
              com::Variant(int32_t(1)));
        // A constant has a value but no address. It serves as the input that Process has to
        // refuse.
        com::Ptr<IQzSymbolicData> constant = item("Const", tagQzSymbolicType::SymConstant);
        EXPECT_EQ(constant->put_NonAddressableData(com::Variant("1").get()), S_OK);
        nodes_.push_back(add(tree_, nullptr, constant.get()));
        // Comes last, so the server receives a tree that is already complete.
        server_ = serve();
    }
    struct Output {
        const char* name;
        tagQzSymbolicType type;
        // In bytes; 0 leaves the item without a size.
        int32_t size;
    };
    // An operation item with its "Outputs"; returns the "Outputs" node.
    com::Ptr<IQzTreeNode> operation(const std::string& name, int32_t id,
                                    std::initializer_list<Output> outputs) {
        com::Ptr<IQzSymbolicData> data = item(name, tagQzSymbolicType::SymOperation);
        EXPECT_EQ(data->put_ID(id), S_OK);
        com::Ptr<IQzTreeNode> node = add(tree_, nullptr, data.get());
        com::Ptr<IQzTreeNode> list = add(tree_, node.get(), "Outputs");
        // Keeps a reference to both nodes for as long as the fixture lives.
        nodes_.insert(nodes_.end(), {node, list});
        for (const Output& o : outputs) output(o.name, o.type, o.size, list.get());
        return list;
    }
    void output(const char* name, tagQzSymbolicType type, int32_t size, IQzTreeNode* parent) {
        com::Ptr<IQzSymbolicData> data = item(name, type);
        if (size) {
            EXPECT_EQ(data->put_Size(com::Variant(size).get()), S_OK);
        }
        nodes_.push_back(add(tree_, parent, data.get()));
    }
    com::Ptr<IQzCalOperationEntity> op(const char* name = "Op") {
        return entity<IQzCalOperationEntity>(server_, name);
    }
    // An input array of those entities.
    com::Variant inputs(std::initializer_list<const char*> names) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, uint32_t(names.size()));
        int32_t i = 0;
        for (const char* name : names) {
            // SafeArrayPutElement stores its own copy of the variant with its own reference, so
            // this local one may go at the end of each pass.
            com::Variant element(entity<IQzCalEntity>(server_, name).as<IDispatch>().get());
            EXPECT_EQ(SafeArrayPutElement(array, &i, element.ptr()), S_OK);
            ++i;
        }
        return com::Variant::fromArray(array);
    }
    template <class Source>
    com::Ptr<OperationEventRecorder<Source>> record(IQzCalOperationEntity* entity) {
        auto recorder = com::make<OperationEventRecorder<Source>>();
        com::Ptr<IConnectionPoint> point;
        EXPECT_EQ(com::Ptr<IQzCalOperationEntity>(entity)
                      .as<IConnectionPointContainer>()
                      ->FindConnectionPoint(iidOf<Source>(), point.put()),
                  S_OK);
        uint32_t cookie = 0;
        // The test never ends this subscription, so one recorder goes on counting over later runs
        // of the same entity. The event totals in the asynchronous test rely on that.
        EXPECT_EQ(point->Advise(recorder.template as<IUnknown>().get(), &cookie), S_OK);
        return recorder;
    }

    com::Ptr<IQzAmbrel> server_;
};

TEST_F(CaldataOperation, TheAnswerIsCutIntoItsOutputEntities) {
    // Cuts, traced: for Op, First takes 2 bytes and Second the rest, so a 1-byte answer already
    // fails at First. For ArrayOp, the count 0, 3 means 3 elements of 2 bytes, so Table takes 2 +
    // 6 = 8 bytes and Tail the ninth. With only 5 bytes the same count cannot be met.
    const struct {
        const char* name;
        uint32_t number;
        std::vector<uint8_t> answer;
        HRESULT hr;
        Outputs outputs;
        // Compared only when hr is a failure.
        const char* text;
    } cases[] = {
        {"Op", 0x42, {1, 2, 3, 4, 5, 6}, S_OK, {{1, 2}, {3, 4, 5, 6}}, ""},
        // The last output takes what is left.
        {"Op", 0x42, {1, 2, 3, 4, 5, 6, 7, 8, 9}, S_OK, {{1, 2}, {3, 4, 5, 6, 7, 8, 9}}, ""},
        {"Op",
         0x42,
         {1},
         E_INVALIDARG,
         {},
         "Not enough output data from operation to create all output entities."},
        // An array that is not last: its count, most significant byte first, of 2-byte elements.
        {"ArrayOp", 0x43, {0, 3, 1, 2, 3, 4, 5, 6, 9}, S_OK, {{0, 3, 1, 2, 3, 4, 5, 6}, {9}}, ""},
        {"ArrayOp",
         0x43,
         {0, 3, 1, 2, 3},
         E_INVALIDARG,
         {},
         "Not enough output data from operation to create all output entities."},
        {"EmptyOp", 0x44, {7}, S_OK, {}, ""},
    };
    for (const auto& c : cases) {
        module_.setOperationAnswer(c.number, c.answer);
        // Empties the log, so the calls examined below belong to this case alone.
        module_.clearCalls();
        com::Variant outputs;
        // Starts at a value the answer does not use, so the later check for 0 proves that Process
        // wrote it.
        int32_t code = -1;
        com::Ptr<IQzCalOperationEntity> e = op(c.name);
        com::Variant in = inputs({"In1", "In2"});
        EXPECT_EQ(e->Process(in.get(), outputs.out(), &code), c.hr) << c.name << c.answer.size();
        if (FAILED(c.hr)) {
            EXPECT_TRUE(chainHolds(c.text)) << c.name;
            continue;
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(outputsOf(outputs.get()), c.outputs) << c.name << c.answer.size();
        // The inputs' bytes in order, under the item's operation number (its lower 28 bits).
        const std::vector<moduledouble::Call> calls = module_.calls();
        ASSERT_FALSE(calls.empty());
        // Reading addressable inputs may be logged as well, so the execute request is looked for
        // as the last call.
        EXPECT_EQ(calls.back().instruction, VORN_EXECUTE_OPERATION);
        EXPECT_EQ(calls.back().address, c.number);
        EXPECT_EQ(calls.back().data, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    }
}

TEST_F(CaldataOperation, AFailureOutlivesTheEntitiesDroppedRightAfterIt) {
    // Each call runs on entities that only the call's temporaries hold, so their teardown
    // (unlinking from the tree, releasing neighbours and nodes) runs before the check.
    struct Case {
        const char* what;
        // Deferred, so each call runs directly before its own text is checked. Run together while
        // the table is built, the second failure would replace the error information of the first.
        std::function<HRESULT()> call;
        const char* text;
    } cases[] = {
        {"Process",
         [&] {
             com::Variant outputs;
             int32_t code = -1;
             // The entity and the input array are temporaries of this statement, so they are gone
             // before the lambda returns.
             return op()->Process(inputs({"In1", "Const"}).get(), outputs.out(), &code);
         },
         "Given input parameter is not an IQzCalAddressableEntity"},
        {"RawData",
         [&] {
             // In1 is 2 bytes long, so 3 bytes are refused.
             return entity<IQzCalAddressableEntity>(server_, "In1")
                 ->put_RawData(variantOf({1, 2, 3}).get());
         },
         "The raw data size does not match the parameter size."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), E_INVALIDARG) << c.what;
        EXPECT_TRUE(chainHolds(c.text)) << c.what;
    }
}

TEST_F(CaldataOperation, RefusalsAndFailuresKeepTheirTexts) {
    com::Ptr<IQzCalOperationEntity> e = op();
    com::Variant outputs;
    int32_t code = -1;
    com::Variant in = inputs({"In1", "Const"});
    EXPECT_EQ(e->Process(in.get(), outputs.out(), &code), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Given input parameter is not an IQzCalAddressableEntity"));
    // The null output pointer is what is refused here; an empty input variant is accepted by the
    // later calls.
    EXPECT_EQ(e->Process(com::Variant().get(), nullptr, &code), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid NULL pointer passed as argument"));
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(e.as<IQzCalOperationEntity2>()->get_Asynchronous(nullptr), E_INVALIDARG);
    // Drops the error left by the refused call, so it cannot be taken for the result of a later
    // one.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(e->get_IsAsynchronous(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // The module refuses: the response code comes back with the failure.
    module_.script({E_FAIL, 0, REQUEST_FAIL, 0x31});
    EXPECT_EQ(e->Process(com::Variant().get(), outputs.out(), &code), E_FAIL);
    EXPECT_EQ(code, 0x31);
    EXPECT_TRUE(chainHolds("Error executing operation from Brastle."));
    EXPECT_EQ(outputs.vt(), VT_EMPTY);

    // A data server without a data access.
    com::Ptr<IQzAmbrel> bare = newServer();
    // This server gets the tree but no Harnix. Looking up the entity still works, and the failure
    // appears only when Process needs the data access.
    ASSERT_EQ(bare->put_SymbolicTree(tree_), S_OK);
    auto unserved = entity<IQzCalOperationEntity>(bare, "Op");
    EXPECT_EQ(unserved->Process(com::Variant().get(), outputs.out(), &code), E_FAIL);
    EXPECT_TRUE(chainHolds("Could not obtain instance of Harnix component"));
}

TEST_F(CaldataOperation, AsynchronousAnswersArriveAsEventsOnTheDevicesThread) {
    // The spelling and the runs of blanks are part of the compared text, so tidying either string
    // would break its check.
    const std::string stillProcessing =
        "The asynchronous executing operation is already                being processed. "
        "Cannot Process again untill execution                completes.";
    const std::string cannotChange =
        "Cannot set the operation asynchronous property untill                operation "
        "execution completes.";
    com::Ptr<IQzCalOperationEntity> e = op();
    // Another interface of the same entity: what is set through this one is read back through the
    // other.
    auto second = e.as<IQzCalOperationEntity2>();
    auto interim = record<_IQzCalOperationResponseEvent>(e.get());
    auto final = record<_IQzCalFinalResponseEvent>(e.get());
    // Any non-zero value is true.
    ASSERT_EQ(second->put_Asynchronous(1), S_OK);
    VARIANT_BOOL flag = 0;
    ASSERT_EQ(e->get_IsAsynchronous(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);

    module_.setOperationAnswer(0x42, {9, 8, 7, 6, 5, 4});
    // One scripted run: an interim answer with code 1 and no data, another with code 2 and six
    // bytes, then success with response code 5. The final bytes come from the operation answer set
    // above.
    module_.script({S_OK, 0, REQUEST_SUCCESS, 5, {{1, {}}, {2, {1, 2, 3, 4, 5, 6}}}});
    // Holds the answers back so the request is certain to be pending during the refusals below;
    // otherwise they would race with the double's thread.
    module_.holdAnswers();
    com::Variant outputs;
    int32_t code = -1;
    ASSERT_EQ(e->Process(com::Variant().get(), outputs.out(), &code), S_OK);
    // An asynchronous Process only starts the request, so both output arguments keep their earlier
    // values.
    EXPECT_EQ(outputs.vt(), VT_EMPTY);
    EXPECT_EQ(code, -1);
    // While the request is under way.
    EXPECT_EQ(e->Process(com::Variant().get(), outputs.out(), &code), E_FAIL);
    EXPECT_TRUE(chainHolds(stillProcessing));
    EXPECT_EQ(second->put_Asynchronous(VARIANT_FALSE), E_FAIL);
    EXPECT_TRUE(chainHolds(cannotChange));

    module_.releaseAnswers();
    // The events arrive on another thread, so the recorders are read only after this wait.
    module_.waitForAnswers();
    const auto interims = interim->seen();
    ASSERT_EQ(interims.size(), 2u);
    // Interim answers pass their data as a variant by reference, the final answer by value.
    EXPECT_TRUE(interims[0].byReference);
    EXPECT_TRUE(interims[0].empty);
    EXPECT_EQ(interims[0].code, 1);
    EXPECT_TRUE(interims[1].byReference);
    EXPECT_EQ(interims[1].outputs, (Outputs{{1, 2}, {3, 4, 5, 6}}));
    const auto finals = final->seen();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_FALSE(finals[0].byReference);
    EXPECT_EQ(finals[0].code, 5);
    EXPECT_EQ(finals[0].outputs, (Outputs{{9, 8}, {7, 6, 5, 4}}));
    EXPECT_NE(finals[0].thread, std::this_thread::get_id());

    // Finished: both succeed again, and the final answer let go of the sinks, so a second run
    // is answered once.
    ASSERT_EQ(e->Process(com::Variant().get(), outputs.out(), &code), S_OK);
    module_.waitForAnswers();
    EXPECT_EQ(final->seen().size(), 2u);
    // The script covered the first run only, so this run adds a final event but no interim ones.
    EXPECT_EQ(interim->seen().size(), 2u);
    // Synchronous again on the same request: answered at once.
    EXPECT_EQ(second->put_Asynchronous(VARIANT_FALSE), S_OK);
    ASSERT_EQ(e->Process(com::Variant().get(), outputs.out(), &code), S_OK);
    EXPECT_EQ(outputsOf(outputs.get()), (Outputs{{9, 8}, {7, 6, 5, 4}}));
    // A synchronous run hands its outputs back directly and raises no event, so the total stays at
    // 2.
    EXPECT_EQ(final->seen().size(), 2u);

    // A request the device refuses leaves nothing advised: the next run is answered once.
    ASSERT_EQ(second->put_Asynchronous(VARIANT_TRUE), S_OK);
    module_.script({E_FAIL, 0, REQUEST_FAIL, 0});
    EXPECT_EQ(e->Process(com::Variant().get(), outputs.out(), &code), E_FAIL);
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(e->Process(com::Variant().get(), outputs.out(), &code), S_OK);
    module_.waitForAnswers();
    // Two earlier asynchronous runs plus this one make 3. The synchronous and the refused run add
    // nothing, and a subscription left over from the refused one would have made it 4.
    EXPECT_EQ(final->seen().size(), 3u);
}

}  // namespace
}  // namespace caldata::test
