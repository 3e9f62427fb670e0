// Sets of requests on the real stack: the data server and its data access over a real
// WnxDevice on the PEAK stand-in, connected by a secured session to the simulated secured
// module on the same net, whose replies the test scripts. The clock is manual and kept moving
// while frames travel; the requests' waits are long against the module's delays.
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "com/bstr.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "operation_fixtures.h"
#include "sets_fixtures.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "vornmodule/peak_bus.h"
#include "vornmodule/vorn_module.h"

namespace caldata::test {
namespace {

// The tests describe data in a symbolic tree, let a data server make entities from it, process
// them singly or in sets, and compare both the results and the instructions that reached the
// module. In the first fixture the device and the simulated module meet on a net by this shared
// name. There a test scripts the module's replies, opens the session and then starts the server,
// so a reply is ready before the request that needs it. The last test uses a link simulator
// instead and needs no session.
constexpr char kSetsNet[] = "SetsNet";

using vornmodule::Bytes;
using vornmodule::Expectation;

// Keeps the module, the device and the server of one test, along with the tree that the test fills
// before it calls serve().
class CaldataSetsEndToEnd : public AmbrelTest, public SetRequests {
  protected:
    // The module is created before the device opens, so it is already on the net by then. Its two
    // addresses mirror the configuration below: 0x00 is the device's destination address and 0xF9
    // its source address. If one side changes, the other has to follow.
    CaldataSetsEndToEnd() {
        module_ = std::make_unique<vornmodule::VornModule>(
            vornmodule::ModuleOptions{kSetsNet, 0x00, 0xF9});
        device_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        const std::string configuration =
            std::string("<wnxDeviceConfiguration><protocol><J1939><PeakSys><Net_Name>") + kSetsNet +
            "</Net_Name></PeakSys></J1939></protocol><sourceDestinationAddress>"
            "<sourceAddress>F9</sourceAddress><destinationAddress>00</destinationAddress>"
            "</sourceDestinationAddress></wnxDeviceConfiguration>";
        EXPECT_EQ(device_->Open(com::Bstr(configuration)), S_OK);
    }
    // Takes the stack down from the top: the server, then the object that has the device as its
    // data source, then the device, and the module last. The body runs before the members are
    // destroyed, so the bus, the pump and the clock still exist while the device closes.
    ~CaldataSetsEndToEnd() override {
        server_ = nullptr;
        harnix_ = nullptr;
        device_->Close();
        device_ = nullptr;
        module_.reset();
    }

    // Opens the secured session with a context of one entry, key 0x5A with the bytes 06 E8. The
    // entry has to be in the dictionary before Connect receives it. The HRESULT is returned so
    // that the test itself can assert on it and stop.
    HRESULT connect() {
        com::Ptr<IQzDictionary> context = com::create<IQzDictionary>("Halvard.Dictionary");
        com::Variant key(int32_t{0x5A});
        com::Variant value = variantOf({0x06, 0xE8});
        context->Add(key.ptr(), value.ptr());
        return device_.as<IQzVornSession>()->Connect(
            context.get(),
            com::Bstr("<VornSessionConfiguration><EncryptionLevel>1</EncryptionLevel>"
                      "</VornSessionConfiguration>"));
    }
    // The server at level 4.5 over the device, its entities in the tree.
    void serve() {
        // ASSERT macros return from the function they stand in, so a failure here ends serve()
        // while the calling test carries on.
        harnix_ = com::create<IQzHarnix>("Halvard.QzHarnix");
        ASSERT_EQ(harnix_->put_DataSource(device_.as<IDispatch>().get()), S_OK);
        server_ = newServer();
        ASSERT_EQ(server_->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")), S_OK);
        ASSERT_EQ(server_->put_Harnix(harnix_), S_OK);
        ASSERT_EQ(server_->put_SymbolicTree(tree_), S_OK);
    }
    // A data block addressed by parameter identifier `id`.
    void parameter(const std::string& name, uint32_t id, int32_t size) {
        com::Ptr<IQzSymbolicData> data = item(name, tagQzSymbolicType::SymDataBlock);
        ASSERT_EQ(data->put_Address(com::Variant(int32_t(0)).get()), S_OK);
        ASSERT_EQ(data->put_AddressingOffset(com::Variant(int32_t(0)).get()), S_OK);
        ASSERT_EQ(data->put_Size(com::Variant(size).get()), S_OK);
        // The top hex digit does not appear in the instructions: parameter 5 is stored as
        // 0x30000005 and goes out as 00 00 00 05.
        ASSERT_EQ(data->put_ID(int32_t(0x30000000 | id)), S_OK);
        add(tree_, nullptr, data.get());
    }
    using AmbrelTest::add;
    using SetRequests::add;
    com::Ptr<IQzCalAddressableEntity> entity(const char* name) {
        // A function that returns a value cannot use ASSERT, so a failed lookup is recorded with
        // the entity's name and the test continues.
        com::Ptr<IQzCalEntity> out;
        EXPECT_EQ(server_->GetEntityByName(nullptr, com::Bstr(name), out.put()), S_OK) << name;
        return out.as<IQzCalAddressableEntity>();
    }

    // The order of these members matters. The pump refers to the clock and must be created after
    // it and destroyed before it, and the bus has to exist before the constructor body puts the
    // module and the device on it.
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    vornmodule::testing::PeakBus bus_;
    std::unique_ptr<vornmodule::VornModule> module_;
    com::Ptr<IQzWnxDevice> device_;
    com::Ptr<IQzSymbolicTree> tree_ = newTree();
    com::Ptr<IQzHarnix> harnix_;
    com::Ptr<IQzAmbrel> server_;
};

// Reads of two parameters go out as one instruction and come back cut into the entities; a
// write goes out as one instruction with its data.
TEST_F(CaldataSetsEndToEnd, ParameterReadsAndWritesArePackedAndCutBack) {
    parameter("P5", 5, 4);
    parameter("P7", 7, 2);
    parameter("W9", 9, 2);
    // The arguments are a count and then one four-byte identifier per parameter, high byte first:
    // 2, then 5, then 7. The reply holds the values back to back without lengths, so the sizes
    // from the tree cut it: four bytes for P5 and the remaining two for P7.
    module_->expect(Expectation(vornmodule::kGetParametersByID, Bytes{2, 0, 0, 0, 5, 0, 0, 0, 7})
                        .finalPositive({1, 2, 3, 4, 5, 6}));
    // A write has the same head, a count of 1 and identifier 9, followed directly by the two data
    // bytes.
    module_->expect(Expectation(vornmodule::kSetParametersByID, Bytes{1, 0, 0, 0, 9, 0xEE, 0xEF})
                        .finalPositive());
    ASSERT_EQ(connect(), S_OK);
    serve();
    {
        // The inner block releases the entities, the set and its items before the session is
        // disconnected.
        auto p5 = entity("P5");
        auto p7 = entity("P7");
        auto w9 = entity("W9");
        // The entity holds the value until the set is processed. The first instruction seen below
        // is the read, so this call has sent nothing by itself.
        ASSERT_EQ(w9->put_RawData(variantOf({0xEE, 0xEF}).get()), S_OK);
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
        ASSERT_EQ(set.as<IQzRequest>()->put_Timeout(10), S_OK);
        // P7 is added ahead of P5, yet the scripted request names 5 and then 7. The order in the
        // instruction is therefore not that of the items, and each result must still find its own
        // entity.
        com::Ptr<IQzSetItem> items[] = {add(set, p7.get()), add(set, p5.get()),
                                        add(set, w9.get(), BRASTLE_WRITE)};
        ASSERT_EQ(process(server_, set), S_OK);
        for (const auto& item : items) EXPECT_EQ(resultOf(item), kSuccess);
        const std::vector<vornmodule::Instruction> instructions = module_->observed().instructions;
        // An ASSERT because the lines below index both elements. Three items make two
        // instructions, since the two reads share one.
        ASSERT_EQ(instructions.size(), 2u);
        EXPECT_EQ(instructions[0].opcode, vornmodule::kGetParametersByID);
        EXPECT_EQ(instructions[1].opcode, vornmodule::kSetParametersByID);
        com::Variant data;
        ASSERT_EQ(p5->get_RawData(data.out()), S_OK);
        EXPECT_EQ(bytesOf(data.get()), (std::vector<uint8_t>{1, 2, 3, 4}));
        ASSERT_EQ(p7->get_RawData(data.out()), S_OK);
        EXPECT_EQ(bytesOf(data.get()), (std::vector<uint8_t>{5, 6}));
        EXPECT_EQ(module_->observed().instructions.size(), 2u) << "read from the caches";
    }
    EXPECT_EQ(device_.as<IQzVornSession>()->Disconnect(), S_OK);
}

// The module describes a structure by operation 7 (the descriptor named by the first two
// bytes of the structure's parameter) and tells a size by operation 28.
TEST_F(CaldataSetsEndToEnd, DescriptorsAndSizesComeFromTheModulesOperations) {
    // The numbers 11 and 12 are the parameter identifiers given to F1 and F2 in the tree below,
    // which is how the descriptor leads to their sizes.
    const std::string descriptor =
        "<data_type type=\"Structure\"><field_parm_ids>11 12</field_parm_ids></data_type>";
    // Answers reads of parameter 0x123, the structure itself. The first two bytes, 0B 0B, name the
    // descriptor, and the other five are the fields' data, two for F1 and three for F2. It may be
    // used repeatedly, so the test does not depend on how often the structure is read.
    module_->expect(Expectation(vornmodule::kGetParametersByID, Bytes{1, 0, 0, 1, 0x23})
                        .repeatedly()
                        .finalPositive({0x0B, 0x0B, 0xA1, 0xA2, 0xB1, 0xB2, 0xB3}));
    // No arguments are given here, so this expectation does not state them. They are compared
    // afterwards from the recorded instructions.
    module_->expect(Expectation(vornmodule::kExecuteOperation)
                        .finalPositive(Bytes(descriptor.begin(), descriptor.end())));
    com::Ptr<IQzTreeNode> fields = add(tree_, nullptr, "ConfigFile");
    // The second address follows from the first field: 0x3000 plus its 2 bytes is 0x3002.
    for (const auto& [name, id, at, size] :
         {std::tuple{"F1", 11, 0x3000, 2}, std::tuple{"F2", 12, 0x3002, 3}}) {
        com::Ptr<IQzSymbolicData> field = item(name, tagQzSymbolicType::SymDataBlock);
        ASSERT_EQ(field->put_Address(com::Variant(int32_t(at)).get()), S_OK);
        ASSERT_EQ(field->put_Size(com::Variant(int32_t(size)).get()), S_OK);
        ASSERT_EQ(field->put_ID(id), S_OK);
        add(tree_, fields.get(), field.get());
    }
    com::Ptr<IQzSymbolicData> dynamic = item("Dyn", tagQzSymbolicType::SymStructure);
    // No size is put on this item, so the size read below has to be worked out from the
    // descriptor.
    ASSERT_EQ(dynamic->put_Address(com::Variant(int32_t(0)).get()), S_OK);
    ASSERT_EQ(dynamic->put_ConfigFileType(18), S_OK);
    ASSERT_EQ(dynamic->put_ID(0x123), S_OK);
    add(tree_, nullptr, dynamic.get());
    com::Ptr<IQzSymbolicData> unknown = item("Unk", tagQzSymbolicType::SymUnknown);
    ASSERT_EQ(unknown->put_Address(com::Variant(int32_t(0x5000)).get()), S_OK);
    // With -1 the tree gives no usable size, and the server has to ask the module for it.
    ASSERT_EQ(unknown->put_Size(com::Variant(int32_t(-1)).get()), S_OK);
    ASSERT_EQ(unknown->put_ID(0x00012345), S_OK);
    add(tree_, nullptr, unknown.get());
    ASSERT_EQ(connect(), S_OK);
    serve();

    com::Ptr<IQzCalAddressableEntity> dyn = entity("Dyn");
    ASSERT_TRUE(dyn);
    tagQzSymbolicType type{};
    ASSERT_EQ(dyn.as<IQzCalEntity>()->get_EntityType(&type), S_OK);
    EXPECT_EQ(type, tagQzSymbolicType::SymStructure);
    int32_t size = 0;
    ASSERT_EQ(dyn->get_Size(&size), S_OK);
    // Two bytes for the descriptor's name, two for F1 and three for F2 make 7, the length of the
    // scripted reply.
    EXPECT_EQ(size, 2 + 2 + 3);
    // Parameter reads are recorded in the same list and their number is left open, so the
    // operations are picked out before they are counted.
    std::vector<vornmodule::Instruction> operations;
    for (const vornmodule::Instruction& i : module_->observed().instructions)
        if (i.opcode == vornmodule::kExecuteOperation) operations.push_back(i);
    ASSERT_EQ(operations.size(), 1u);
    // The operation number takes two bytes, high byte first, so 0, 7 is operation 7. The
    // descriptor's name follows just as it was read from the structure.
    EXPECT_EQ(operations[0].arguments, (Bytes{0, 7, 0x0B, 0x0B}));

    // The answer is a four-byte number, high byte first: 00 00 00 06 is the size 6.
    module_->expect(Expectation(vornmodule::kExecuteOperation).finalPositive({0, 0, 0, 6}));
    ASSERT_EQ(entity("Unk")->get_Size(&size), S_OK);
    EXPECT_EQ(size, 6);
    // The module keeps its whole history, so the list is rebuilt from empty. Otherwise the first
    // operation would be counted twice.
    operations.clear();
    for (const vornmodule::Instruction& i : module_->observed().instructions)
        if (i.opcode == vornmodule::kExecuteOperation) operations.push_back(i);
    ASSERT_EQ(operations.size(), 2u);
    // Operation 28 receives the identifier as four bytes, so 0x00012345 becomes 00 01 23 45.
    EXPECT_EQ(operations[1].arguments, (Bytes{0, 28, 0x00, 0x01, 0x23, 0x45}));
    EXPECT_EQ(device_.as<IQzVornSession>()->Disconnect(), S_OK);
}

// An operation entity run synchronously, then asynchronously: the answers of the asynchronous
// run arrive as the entity's events on the session's thread.
TEST_F(CaldataSetsEndToEnd, AnOperationRunsSynchronouslyAndAsynchronously) {
    com::Ptr<IQzSymbolicData> data = item("Op", tagQzSymbolicType::SymOperation);
    ASSERT_EQ(data->put_ID(0x10000042), S_OK);
    com::Ptr<IQzTreeNode> node = add(tree_, nullptr, data.get());
    // The children of this node, in their order and with their sizes, tell how an answer is cut
    // into outputs. With 2 and 4 bytes, the answer 9 8 7 6 5 4 becomes {9, 8} and {7, 6, 5, 4}.
    com::Ptr<IQzTreeNode> outputs = add(tree_, node.get(), "Outputs");
    for (const auto& [name, size] : {std::pair{"First", 2}, std::pair{"Second", 4}}) {
        com::Ptr<IQzSymbolicData> output = item(name, tagQzSymbolicType::SymDataBlock);
        ASSERT_EQ(output->put_Size(com::Variant(int32_t(size)).get()), S_OK);
        add(tree_, outputs.get(), output.get());
    }
    module_->expect(Expectation(vornmodule::kExecuteOperation).finalPositive({9, 8, 7, 6, 5, 4}));
    // Two expectations for one opcode are used in the order they were added: the one above serves
    // the synchronous run and this one the asynchronous run, with an interim answer ahead of the
    // final one.
    module_->expect(Expectation(vornmodule::kExecuteOperation)
                        .after(200)
                        .interim({1, 2, 3, 4, 5, 6})
                        .after(200)
                        .finalPositive({6, 5, 4, 3, 2, 1}));
    ASSERT_EQ(connect(), S_OK);
    serve();
    {
        com::Ptr<IQzCalEntity> found;
        ASSERT_EQ(server_->GetEntityByName(nullptr, com::Bstr("Op"), found.put()), S_OK);
        auto op = found.as<IQzCalOperationEntity>();
        com::Variant answer;
        // Starts at -1 so that the 0 checked below must have been written by the call.
        int32_t code = -1;
        ASSERT_EQ(op->Process(com::Variant().get(), answer.out(), &code), S_OK);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(outputsOf(answer.get()), (Outputs{{9, 8}, {7, 6, 5, 4}}));

        auto interim = com::make<OperationEventRecorder<_IQzCalOperationResponseEvent>>();
        auto final = com::make<OperationEventRecorder<_IQzCalFinalResponseEvent>>();
        uint32_t cookie = 0;
        // Each sink is advised on the connection point of its own event interface, chosen by
        // comparing the sink's pointer with that of the interim recorder.
        for (IUnknown* sink : {interim.as<IUnknown>().get(), final.as<IUnknown>().get()}) {
            com::Ptr<IConnectionPoint> point;
            const IID& iid = sink == interim.as<IUnknown>().get()
                                 ? iidOf<_IQzCalOperationResponseEvent>()
                                 : iidOf<_IQzCalFinalResponseEvent>();
            ASSERT_EQ(op.as<IConnectionPointContainer>()->FindConnectionPoint(iid, point.put()),
                      S_OK);
            ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
        }
        // Switched on after both sinks are connected, so the first answer cannot arrive before
        // someone listens.
        ASSERT_EQ(op.as<IQzCalOperationEntity2>()->put_Asynchronous(VARIANT_TRUE), S_OK);
        ASSERT_EQ(op->Process(com::Variant().get(), answer.out(), &code), S_OK);
        // Process can return before the answers arrive, so the test blocks here until the first
        // final event has been recorded.
        const auto finals = final->waitFor(1);
        EXPECT_EQ(finals[0].outputs, (Outputs{{6, 5}, {4, 3, 2, 1}}));
        EXPECT_NE(finals[0].thread, std::this_thread::get_id());
        const auto interims = interim->waitFor(1);
        EXPECT_EQ(interims[0].outputs, (Outputs{{1, 2}, {3, 4, 5, 6}}));
        // Both events come on one thread, which the check above shows is not the test's own.
        EXPECT_EQ(interims[0].thread, finals[0].thread);
    }
    EXPECT_EQ(device_.as<IQzVornSession>()->Disconnect(), S_OK);
}

// A generic set on a J1939 device of the link simulator, whose ECM answers every 2-byte read
// by name with 12 34: the entity reads go out as one device set, kept in the set request.
class CaldataSetsEndToEndSimulator : public AmbrelTest, public SetRequests {
  protected:
    using AmbrelTest::add;
    using SetRequests::add;
};

// Follows two entity reads from the tree into a single device set. The level is Wend38 here,
// against Wend45 in the tests over the secured session.
TEST_F(CaldataSetsEndToEndSimulator, EntityReadsRunAsOneDeviceSet) {
    com::Ptr<IQzWnxDevice> device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    ASSERT_EQ(device->Open(com::Bstr(
                  "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>" +
                  testsupport::testDataDir() +
                  "/j1939_ecm.sim</ScriptingFileName></LinkSimulator></J1939></protocol>"
                  "<sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
                  "<destinationAddress>80</destinationAddress></sourceDestinationAddress>"
                  "</wnxDeviceConfiguration>")),
              S_OK);
    com::Ptr<IQzSymbolicTree> tree = newTree();
    for (const auto& [name, number] : {std::pair{"N1", 0x1234}, std::pair{"N2", 0x5678}}) {
        com::Ptr<IQzSymbolicData> data = item(name, tagQzSymbolicType::SymDataBlock);
        ASSERT_EQ(data->put_Address(com::Variant(int32_t(0)).get()), S_OK);
        ASSERT_EQ(data->put_AddressingOffset(com::Variant(int32_t(0)).get()), S_OK);
        ASSERT_EQ(data->put_Size(com::Variant(int32_t(2)).get()), S_OK);
        // These blocks get a name number and no parameter identifier, so the device reads them by
        // name.
        ASSERT_EQ(data->put_NameTableName(number), S_OK);
        add(tree, nullptr, data.get());
    }
    {
        auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
        ASSERT_EQ(harnix->put_DataSource(device.as<IDispatch>().get()), S_OK);
        com::Ptr<IQzAmbrel> server = newServer();
        ASSERT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend38</Wend_Level>")), S_OK);
        ASSERT_EQ(server->put_Harnix(harnix), S_OK);
        ASSERT_EQ(server->put_SymbolicTree(tree), S_OK);
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
        std::vector<com::Ptr<IQzCalAddressableEntity>> entities;
        std::vector<com::Ptr<IQzSetItem>> items;
        for (const char* name : {"N1", "N2"}) {
            com::Ptr<IQzCalEntity> found;
            ASSERT_EQ(server->GetEntityByName(nullptr, com::Bstr(name), found.put()), S_OK);
            entities.push_back(found.as<IQzCalAddressableEntity>());
            // Long enough for a loaded machine: the ECM answers at once.
            ASSERT_EQ(entities.back()->put_Timeout(10), S_OK);
            items.push_back(add(set, entities.back().get()));
        }
        ASSERT_EQ(process(server, set), S_OK);
        com::Ptr<IQzWnxSet> deviceSet;
        ASSERT_EQ(set.as<IQzManageSetRequest>()->get_WnxSet(deviceSet.put()), S_OK);
        // A new set request holds no device set, so a pointer here shows that processing has put
        // one there.
        EXPECT_TRUE(deviceSet);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(resultOf(items[i]), kSuccess) << i;
            com::Variant data;
            ASSERT_EQ(entities[i]->get_RawData(data.out()), S_OK);
            EXPECT_EQ(bytesOf(data.get()), (std::vector<uint8_t>{0x12, 0x34})) << i;
        }
    }
    // The server and the set request, which keeps its library set, went first.
    EXPECT_EQ(device->Close(), S_OK);
}

}  // namespace
}  // namespace caldata::test
