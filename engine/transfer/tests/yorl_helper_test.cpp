// The data-server, device-configuration and request helpers on the module double, reached as
// the service reaches a module: through the real data server and data access.
#include "transfer/yorl_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/activation.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "image/harnix.h"
#include "module_double/module_double.h"
#include "transfer_fixtures.h"

namespace transfer::test {
namespace {

using Bytes = std::vector<uint8_t>;
using moduledouble::Outcome;
using moduledouble::RequestMatch;

// A device configuration whose protocol element holds `inside`.
std::string configurationWith(const std::string& inside) {
    return "<wnxDeviceConfiguration><protocol>" + inside + "</protocol></wnxDeviceConfiguration>";
}
// The link element and the named protocol are set independently, so a row can make them disagree:
// namingProtocol("J1939", "BRASTLE_MFPJ1708_32") describes a J1939 link that asks for a J1708
// protocol.
std::string namingProtocol(const std::string& link, const std::string& protocol) {
    return configurationWith("<" + link + "/><InstructionProtocol>" + protocol +
                             "</InstructionProtocol>");
}

// Each test runs in a fresh fixture, so names, memory, armed failures and recorded calls on the
// module double do not carry over from one test to the next. Servers are built per test over the
// double's device or over a newly created image.
class TransferHelpers : public TransferTest {
  protected:
    // Device control's requests, the data access, the image and the double's own library.
    TransferHelpers()
        : TransferTest({"libbrastle.so", "libharnix.so", "liblumbrix.so", "libmoduledouble.so"}) {}

    // A data server over `source` through a data access.
    static com::Ptr<IQzAmbrel> serverOver(IDispatch* source,
                                          tagQzByteOrder order = tagQzByteOrder::MSB) {
        // The objects form a chain: the server holds the data access, and the data access holds
        // the data source. The helpers under test start from the server, so a test chooses what
        // they find by choosing the source at the far end.
        auto server = com::create<IQzAmbrel>("Halvard.QzAmbrel");
        EXPECT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend2</Wend_Level>")), S_OK);
        EXPECT_EQ(server->put_ByteOrder(order), S_OK);
        auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
        EXPECT_EQ(harnix->put_DataSource(source), S_OK);
        EXPECT_EQ(server->put_Harnix(harnix.get()), S_OK);
        return server;
    }
    com::Ptr<IQzAmbrel> serverOverModule(tagQzByteOrder order = tagQzByteOrder::MSB) {
        return serverOver(module.device().as<IDispatch>().get(), order);
    }
    // The local reference to the image ends on return. From then on the tests rely on the data
    // access keeping the image alive.
    static com::Ptr<IQzAmbrel> serverOverImage() {
        auto image = com::create<IDispatch>("Halvard.QzCalBinImage");
        return serverOver(image.get());
    }
    // Builds either of two kinds of failure. A failing hr makes the call itself fail, which the
    // request helpers raise as an error. S_OK with a failed request status is a call that went
    // through but a request that did not succeed, which they do not raise.
    static Outcome failing(HRESULT hr, tagRequestStatusEnum status = REQUEST_FAIL) {
        Outcome outcome;
        outcome.hr = hr;
        outcome.reqStatus = status;
        return outcome;
    }

    // As a member of the derived class, the double is constructed after the base constructor has
    // run with the library list, and destroyed before the base is.
    moduledouble::ModuleDouble module{moduledouble::Link::J1939};
};

TEST_F(TransferHelpers, InstructionProtocolFromTheDevicesConfiguration) {
    struct Row {
        std::string configuration;
        tagMfpInstProtocolEnum expected;
    };
    // Without a named protocol, or with the default one, the link decides: J1939 gives
    // BRASTLE_MFPJ1939, while J1708 and an empty protocol element give BRASTLE_MFPJ1708_32. An
    // explicitly named protocol wins over the link, as in the last four rows, where even a J1708
    // link yields BRASTLE_MFPJ1939 when that is the name.
    const Row rows[] = {
        {configurationWith("<J1939/>"), BRASTLE_MFPJ1939},
        {configurationWith("<J1708/>"), BRASTLE_MFPJ1708_32},
        {configurationWith(""), BRASTLE_MFPJ1708_32},
        {namingProtocol("J1939", "BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL"), BRASTLE_MFPJ1939},
        {namingProtocol("J1708", "BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL"), BRASTLE_MFPJ1708_32},
        {namingProtocol("J1939", "BRASTLE_MFPJ1708_32"), BRASTLE_MFPJ1708_32},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_16"), BRASTLE_MFPJ1708_16},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_16_NOCRC"), BRASTLE_MFPJ1708_16_NOCRC},
        {namingProtocol("J1708", "BRASTLE_MFPJ1939"), BRASTLE_MFPJ1939},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GetInstructionProtocol(module.deviceWithConfiguration(row.configuration).get()),
                  row.expected)
            << row.configuration;

    struct Refused {
        std::string configuration;
        const char* raised;
    };
    // The first row is well-formed XML with a protocol name the helper does not accept. The second
    // never closes its element, so it fails while loading, before a protocol can be looked up.
    const Refused refused[] = {
        {namingProtocol("J1939", "BRASTLE_MFPJ1587"),
         "Invalid instruction protocol in device open configuration."},
        {"<wnxDeviceConfiguration>", "Failed to load the xml string"},
    };
    for (const Refused& row : refused) {
        const com::ComError error = raisedBy([&] {
            GetInstructionProtocol(module.deviceWithConfiguration(row.configuration).get());
        });
        EXPECT_EQ(error.hr(), E_FAIL);
        // The chain runs from the first cause at the front to the outermost context at the back.
        // The cause differs by row, while the closing text is the same for both.
        const auto chain = chainOf(error);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), row.raised);
        EXPECT_EQ(chain.back(), "Failed to get the device configuration");
    }
}

TEST_F(TransferHelpers, WriteMethodByProtocolByteOrderAndFamily) {
    struct Row {
        std::string configuration;
        tagQzByteOrder order;
        const char16_t* family;
        tagQzWriteMethod expected;
    };
    // The protocol is looked at first. J1939 gives the automatic method. Under BRASTLE_MFPJ1708_32
    // the byte order chooses: MSB, LSB and ECM each give a different method for the same family.
    // Under BRASTLE_MFPJ1708_16 the family chooses, and its case counts: "Sollam" gets the secure
    // method, "SOLLAM" the same one as "Pavrik". The variant without CRC gives the secure method
    // for "Pavrik" too.
    const Row rows[] = {
        {configurationWith("<J1939/>"), tagQzByteOrder::MSB, u"Wend45", WRITE_AUTOMATIC},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_32"), tagQzByteOrder::MSB, u"Wend20",
         WRITE_SCRATCH_CRC_SWAP},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_32"), tagQzByteOrder::LSB, u"Wend20",
         WRITE_SCRATCH_MEM},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_32"), tagQzByteOrder::ECM, u"Wend20",
         WRITE_DEVELOP_MEM},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_16"), tagQzByteOrder::MSB, u"Sollam",
         WRITE_SECURE_DATA},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_16"), tagQzByteOrder::MSB, u"SOLLAM",
         WRITE_DEVELOP_MEM},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_16"), tagQzByteOrder::MSB, u"Pavrik",
         WRITE_DEVELOP_MEM},
        {namingProtocol("J1708", "BRASTLE_MFPJ1708_16_NOCRC"), tagQzByteOrder::LSB, u"Pavrik",
         WRITE_SECURE_DATA},
    };
    for (const Row& row : rows) {
        auto device = module.deviceWithConfiguration(row.configuration);
        auto server = serverOver(device.as<IDispatch>().get(), row.order);
        EXPECT_EQ(GetWriteMethod(server.get(), row.family), row.expected) << row.configuration;
    }
    // An image is no device and has no open configuration to take a protocol from, so the result
    // is the automatic method, even for the family that gets the secure one under
    // BRASTLE_MFPJ1708_16.
    EXPECT_EQ(GetWriteMethod(serverOverImage().get(), u"Sollam"), WRITE_AUTOMATIC);
}

TEST_F(TransferHelpers, DataServerReadersHandOutTheDataSourceOrRaise) {
    auto onModule = serverOverModule();
    EXPECT_TRUE(GetDevice(onModule.get()));
    // The node handed out is the document's root element, not the protocol element inside it, so
    // callers must still descend from there.
    com::Ptr<IXMLDOMElement> root = GetDeviceConfigurationNode(onModule.get());
    ASSERT_TRUE(root);
    com::Bstr name;
    ASSERT_EQ(root->get_tagName(name.out()), S_OK);
    EXPECT_EQ(name, u"wnxDeviceConfiguration");

    auto onImage = serverOverImage();
    EXPECT_TRUE(GetBinImage(onImage.get()));
    EXPECT_TRUE(GetHeaderRecords(onImage.get()));

    // This server never gets a data access, so the lookup fails one step earlier than on a server
    // with the wrong kind of source.
    auto bare = com::create<IQzAmbrel>("Halvard.QzAmbrel");
    struct Row {
        IQzAmbrel* server;
        HRESULT hr;
        const char* raised;
    };
    // Three ways to miss an image: the source is a device, there is no server, or the server has
    // no data access. Only the null server gives E_POINTER; the other two give E_FAIL and differ
    // by their first text.
    const Row rows[] = {
        {onModule.get(), E_FAIL, "Failed to get CalBinImage"},
        {nullptr, E_POINTER, "Invalid pointer"},
        {bare.get(), E_FAIL, "Invalid Harnix"},
    };
    for (const Row& row : rows) {
        const com::ComError error = raisedBy([&] { GetBinImage(row.server); });
        EXPECT_EQ(error.hr(), row.hr) << row.raised;
        EXPECT_EQ(chainOf(error).front(), row.raised);
    }
    // The first text is the same in both directions, whether an image is asked of a device or a
    // device of an image, so it does not tell which kind was wanted.
    EXPECT_EQ(chainOf(raisedBy([&] { GetDevice(onImage.get()); })).front(),
              "Failed to get CalBinImage");
}

TEST_F(TransferHelpers, CommandsCarryTheirDataProtocolAndRetries) {
    auto device = module.device();
    EXPECT_EQ(
        ExecuteMfpCommandRequest(device.get(), MFP_STOP_BROADCAST, BRASTLE_MFPJ1939, 10000, 5),
        REQUEST_SUCCESS);
    EXPECT_EQ(
        ExecuteMfpCommandRequest(device.get(), MFP_RUN_BOOT_LOADER, BRASTLE_MFPJ1708_32, 30000, 2),
        REQUEST_SUCCESS);
    const auto calls = module.calls();
    // The loop below indexes the calls directly, so a wrong count has to end the test here.
    ASSERT_EQ(calls.size(), 2u);
    struct Row {
        int32_t command, protocol, timeout;
        int16_t retries;
        Bytes data;
    };
    // Protocol, timeout and retries must arrive exactly as the caller passed them. The data is not
    // an argument: the helper adds the two 0xFE bytes for MFP_STOP_BROADCAST by itself and sends
    // nothing with MFP_RUN_BOOT_LOADER.
    const Row rows[] = {
        {MFP_STOP_BROADCAST, BRASTLE_MFPJ1939, 10000, 5, {0xFE, 0xFE}},
        {MFP_RUN_BOOT_LOADER, BRASTLE_MFPJ1708_32, 30000, 2, {}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i].type, BRASTLE_COMMAND);
        EXPECT_EQ(calls[i].mfpType, rows[i].command);
        EXPECT_EQ(calls[i].instructionProtocol, rows[i].protocol);
        EXPECT_EQ(calls[i].timeout, rows[i].timeout);
        EXPECT_EQ(calls[i].retries, rows[i].retries);
        EXPECT_EQ(calls[i].data, rows[i].data) << rows[i].command;
    }
    // The module carried the commands out.
    EXPECT_TRUE(module.broadcastStopped());
    EXPECT_EQ(module.runLocation(), moduledouble::kRunLocationBootLoader);
}

TEST_F(TransferHelpers, AFailingCommandIsRaisedAndAFailedOneIsAStatus) {
    auto device = module.device();
    // The 2 picks the second matching request, so the first command below succeeds and the
    // identical one after it raises.
    module.failRequest({BRASTLE_COMMAND, MFP_RUN_BOOT_LOADER}, 2, failing(E_FAIL));
    EXPECT_EQ(ExecuteMfpCommandRequest(device.get(), MFP_RUN_BOOT_LOADER, BRASTLE_MFPJ1939, 0, 1),
              REQUEST_SUCCESS);
    const com::ComError error = raisedBy([&] {
        ExecuteMfpCommandRequest(device.get(), MFP_RUN_BOOT_LOADER, BRASTLE_MFPJ1939, 0, 1);
    });
    EXPECT_EQ(error.hr(), E_FAIL);
    EXPECT_EQ(chainOf(error).back(), "Unable to execute the command.");

    // With -1 the rule is not tied to one command type, so it catches MFP_REQUEST_ACK here.
    // Because the call itself returns S_OK, the helper hands back the failed status instead of
    // raising, and callers have to check the return value.
    module.failRequest({BRASTLE_COMMAND, -1}, 1, failing(S_OK, REQUEST_FAIL));
    EXPECT_EQ(ExecuteMfpCommandRequest(device.get(), MFP_REQUEST_ACK, BRASTLE_MFPJ1939, 0, 1),
              REQUEST_FAIL);
    // A failed command has no effect on the module.
    module.setStatusWord(moduledouble::kStatusMemoryValid);
    // The status word was given a known value first, so any effect of the command would show in
    // the comparison below. The outcome takes the default failed status.
    module.failRequest({BRASTLE_COMMAND, MFP_RUN_DEF_CODE_AND_DATA}, 1, failing(S_OK));
    EXPECT_EQ(
        ExecuteMfpCommandRequest(device.get(), MFP_RUN_DEF_CODE_AND_DATA, BRASTLE_MFPJ1939, 0, 1),
        REQUEST_FAIL);
    EXPECT_EQ(module.statusWord(), moduledouble::kStatusMemoryValid);
}

TEST_F(TransferHelpers, ReadsConvertTheModulesBytes) {
    // Name 5 stands for address 0x200, so the reads by name and the read by address below must see
    // the same two bytes.
    module.addName(5, 0x200);
    module.setMemory(0x200, {0x12, 0x34});
    auto device = module.device();
    struct Row {
        tagMfpReadTypeEnum type;
        int32_t location;
        uint32_t order;
        int32_t expected;
    };
    // The order argument decides how the bytes 12 34 become a number: 1 takes the first byte as
    // the high one and gives 0x1234, 2 takes it as the low one and gives 0x3412.
    const Row rows[] = {
        {MFP_GET_DATA_BY_NTN, 5, 1, 0x1234},
        {MFP_GET_DATA_BY_NTN, 5, 2, 0x3412},
        {MFP_GET_DATA_BY_ADDR, 0x200, 1, 0x1234},
    };
    for (const Row& row : rows) {
        com::Variant value;
        EXPECT_EQ(ExecuteMfpReadRequest(device.get(), row.location, 0, row.type, 2,
                                        BRASTLE_MFPJ1708_32, 2, 0, 1, row.order, value.out()),
                  S_OK);
        // Two bytes still come back as a 32-bit integer, so callers can read lVal whatever order
        // was asked for.
        ASSERT_EQ(value.vt(), VT_I4);
        EXPECT_EQ(value.get().lVal, row.expected) << row.type << " " << row.order;
    }
    // The read went out with the protocol it was given.
    EXPECT_EQ(module.calls().back().instructionProtocol, BRASTLE_MFPJ1708_32);

    // A read the module answers without success leaves the value as it was.
    module.failRequest({BRASTLE_READ, 5}, 1, failing(S_OK, REQUEST_FAIL));
    // The variant starts with a string so that any write to it would be noticed. The helper still
    // returns S_OK, so a caller that must know whether data arrived has to look at the value, not
    // at the result.
    com::Variant kept(u"kept");
    EXPECT_EQ(ExecuteMfpReadRequest(device.get(), 5, 0, MFP_GET_DATA_BY_NTN, 2, BRASTLE_MFPJ1939, 2,
                                    0, 1, 1, kept.ptr()),
              S_OK);
    ASSERT_EQ(kept.vt(), VT_BSTR);
    EXPECT_EQ(com::Bstr::copyOf(kept.get().bstrVal), u"kept");

    // The same read with a failing call raises, in contrast to the failed status above.
    module.failRequest({BRASTLE_READ, 5}, 1, failing(E_FAIL));
    com::Variant value;
    const com::ComError error = raisedBy([&] {
        ExecuteMfpReadRequest(device.get(), 5, 0, MFP_GET_DATA_BY_NTN, 2, BRASTLE_MFPJ1939, 2, 0, 1,
                              1, value.out());
    });
    EXPECT_EQ(chainOf(error).back(), "Unable to read the Mfp data.");
}

TEST_F(TransferHelpers, WritesLandInTheModuleOrRaise) {
    // The write goes by name 7 and the check below reads address 0x300, which shows that the name
    // was resolved.
    module.addName(7, 0x300);
    module.setMemory(0x300, {0, 0, 0});
    auto device = module.device();
    com::Variant data;
    ASSERT_EQ(com::byteArrayVariant(Bytes{0xAB, 0xCD}, data.out()), S_OK);
    // Three bytes are asked for while the data holds two, so the length argument and the array's
    // size disagree on purpose.
    EXPECT_EQ(ExecuteMfpWriteRequest(device.get(), 7, 0, MFP_WRITE_DATA_BY_NTN,
                                     MFP_WRITE_DEVELOP_MEM, 3, 0, 1, data.get()),
              REQUEST_SUCCESS);
    // The length decides; past the data's end zeros are written.
    EXPECT_EQ(module.memory(0x300, 3), (Bytes{0xAB, 0xCD, 0x00}));
    EXPECT_EQ(module.calls().back().writeMethod, MFP_WRITE_DEVELOP_MEM);

    module.failRequest({BRASTLE_WRITE, 7}, 1, failing(E_FAIL));
    const com::ComError error = raisedBy([&] {
        ExecuteMfpWriteRequest(device.get(), 7, 0, MFP_WRITE_DATA_BY_NTN, MFP_WRITE_DEVELOP_MEM, 2,
                               0, 1, data.get());
    });
    EXPECT_EQ(chainOf(error).back(), "Unable to write the Mfp data.");
}

TEST_F(TransferHelpers, AddressFromTheNameTableInTheServersByteOrder) {
    // The table entry's two bytes are an offset that is added to the base. The bytes 00 10 are
    // 0x0010 in MSB order, giving 0x8000 + 0x0010 = 0x8010, and 0x1000 in LSB order, giving
    // 0x9000.
    module.addName(12, 0x400);
    module.setMemory(0x400, {0x00, 0x10});
    EXPECT_EQ(ReadAddressFromNameTable(serverOverModule(tagQzByteOrder::MSB).get(), 12, 0x8000, 2),
              0x8010);
    EXPECT_EQ(ReadAddressFromNameTable(serverOverModule(tagQzByteOrder::LSB).get(), 12, 0x8000, 2),
              0x9000);

    // The server is ready before the failure is armed, so the one failing read is left for the
    // lookup itself.
    auto server = serverOverModule();
    module.failRequest({BRASTLE_READ, 12}, 1, failing(E_FAIL));
    const com::ComError error =
        raisedBy([&] { ReadAddressFromNameTable(server.get(), 12, 0x8000, 2); });
    EXPECT_TRUE(FAILED(error.hr()));
    const auto chain = chainOf(error);
    // At least two entries means the read's own error is kept beneath the outer text, which names
    // the table entry that was asked for.
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain.back(), "YORL Failed to get data using NTN of pointer 12");
}

}  // namespace
}  // namespace transfer::test
