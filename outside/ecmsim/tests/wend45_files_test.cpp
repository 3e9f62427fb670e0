// The Wend 4.5 module's files as the transfer engine uses them: the configuration file read by
// the configuration-file component serves a destination data server over the tool's device on
// the bus, whose operation entities reach the module (setRunLocation with "_Run_Location" set to
// BOOT sends it to its boot loader) and whose parameters read the module's; the calibration file
// read by the calibration image serves a source data server whose block data structure lists
// the blocks written.
#include "ecmsim/wend45_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bus_fixture.h"
#include "caldata/ambrel.h"
#include "caldata/operation_entity.h"
#include "cipher_setting.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/temp_folder.h"

namespace ecmsim::testing {
namespace {

// The first number is the part number and the second the serial number: 23456789 is 0x0165EC15,
// the four bytes the first test reads back as the part-number parameter.
const Wend45Identity kFilesIdentity{"TWF", 23456789, 34567890, 0x00800000, 0x1000};

// The fixture makes no module of its own. The operations test makes one and starts the bus, while
// the calibration test works from files alone. Both build the same chain: a configuration tree, a
// server over a source and that tree, and entities looked up in the server by dotted name.
class EcmsimWend45Files : public BusTest {
  protected:
    // The tree of the configuration file written for `blocks` blocks, under "ConfigFile".
    com::Ptr<IQzSymbolicTree> configurationTree(size_t blocks) {
        // The calibration test writes module.cal into the same folder, so the two names have to
        // stay different.
        const std::string path = (folder_ / "module.xml").string();
        // The stream is a temporary that closes at the end of this statement, so the text is
        // complete on disk before ReadFile opens it. Binary mode keeps the line ends as they were
        // generated.
        std::ofstream(path, std::ios::binary) << wend45ConfigurationText(kFilesIdentity, blocks);
        auto file = com::create<IQzFile>("Halvard.ConfigFile");
        EXPECT_EQ(file->ReadFile(com::Bstr(path)), S_OK) << errorText();
        auto tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        // The name given here becomes the first part of each entity name the tests look up, as in
        // "ConfigFile._Product_ID".
        EXPECT_EQ(file.as<IQzSymbolicInit>()->AttachToTree(tree.get(), com::Bstr("ConfigFile"),
                                                           com::Bstr("")),
                  S_OK)
            << errorText();
        return tree;
    }
    static com::Ptr<IQzAmbrel> server(IDispatch* source, IQzSymbolicTree* tree) {
        return wend45Server(source, tree);
    }
    template <class Interface>
    static com::Ptr<Interface> entity(IQzAmbrel* on, const std::string& name) {
        com::Ptr<IQzCalEntity> found;
        // These helpers return values, so they can use only EXPECT, not ASSERT, which needs a void
        // function. A failed lookup is recorded and the helper carries on.
        EXPECT_EQ(on->GetEntityByName(nullptr, com::Bstr(name), found.put()), S_OK)
            << name << ": " << errorText();
        // A name that is not found gives null, so callers test the pointer before using it;
        // rawData and text then return an empty result.
        return found ? found.as<Interface>() : nullptr;
    }
    static Bytes rawData(IQzAmbrel* on, const std::string& name) {
        Bytes bytes;
        com::Variant data;
        auto e = entity<IQzCalAddressableEntity>(on, name);
        if (!e) return bytes;
        const HRESULT hr = e->get_RawData(data.out());
        EXPECT_EQ(hr, S_OK) << name << ": " << errorText();
        // Bytes are converted only after a successful read, so a failure leaves the result empty
        // and the comparison in the test fails as well.
        if (SUCCEEDED(hr)) com::variantToBytes(data.get(), bytes);
        return bytes;
    }
    static std::string text(IQzAmbrel* on, const std::string& name) {
        com::Bstr value;
        auto e = entity<IQzCalValueEntity>(on, name);
        if (e) {
            EXPECT_EQ(e->get_ScaledValue(value.out()), S_OK) << name << ": " << errorText();
        }
        return value.ansi();
    }
    // The array's elements, each read at its index.
    static std::vector<uint32_t> elements(IQzAmbrel* on, const std::string& name) {
        std::vector<uint32_t> out;
        auto array = entity<IQzCalArrayEntity>(on, name);
        com::Ptr<IQzTreeNode> first;
        EXPECT_TRUE(array);
        if (!array) return out;
        // The array has one child entity that stands for whichever element the current index
        // selects, so the loop moves the index and reads the same child again.
        EXPECT_EQ(array.as<IQzTreeNode>()->get_FirstChild(first.put()), S_OK) << errorText();
        if (!first) return out;
        int32_t count = 0;
        EXPECT_EQ(array->get_NumberOfElements(&count), S_OK) << errorText();
        for (int32_t i = 0; i < count; ++i) {
            array->put_CurrentIndex(i);
            // The child's address depends on the index just set. The address kept from the
            // previous element has to go first, or the read could return that element again.
            first.as<IQzCalAddressableEntity>()->ClearAddressCache();
            double value = 0;
            EXPECT_EQ(first.as<IQzCalValueEntity>()->get_ScaledFloat(&value), S_OK) << errorText();
            // A double holds any 32-bit integer exactly, so addresses such as 0x00800100 survive
            // the conversion. A failed read adds 0, which keeps the later elements in their
            // places.
            out.push_back(uint32_t(value));
        }
        return out;
    }

    testsupport::TempFolder folder_{"ecmsim"};
};

// The order matters: the session is opened before the server uses the device, and setRunLocation
// comes last because it takes the module out of the application that serves the session.
TEST_F(EcmsimWend45Files, TheConfigurationFileRunsTheModulesOperationsByName) {
    makeWend45(node_, kFilesIdentity, brastle::readCipherSetting());
    start();
    ASSERT_EQ(connect(), S_OK) << errorText();
    auto destination = server(device_.as<IDispatch>().get(), configurationTree(1).get());
    // The source here is a live module, so entities default to the volatile mode; the calibration
    // test, whose source is a file, uses readWrite.
    ASSERT_EQ(destination->put_DefaultCacheMode(dataVolatile), S_OK);

    // The product identifier is read both as text and as the module's bytes.
    EXPECT_EQ(text(destination.get(), "ConfigFile._Product_ID"), "TWF");
    EXPECT_EQ(rawData(destination.get(), "ConfigFile._Product_ID"), (Bytes{'T', 'W', 'F'}));
    com::Variant part;
    ASSERT_EQ(
        destination->ReadData(parameterID, int32_t(kPartNumberParameter), 0, 4, 0, 0, part.out()),
        S_OK)
        << errorText();
    Bytes bytes;
    com::variantToBytes(part.get(), bytes);
    // 23456789 is 0x0165EC15, and the module gives it high byte first.
    EXPECT_EQ(bytes, (Bytes{0x01, 0x65, 0xEC, 0x15}));

    // The log check at the end expects exactly this order. setSuperUser sits in the security group
    // of the tree, the other three in the application group.
    const char* const plain[] = {"ConfigFile.ECM_Application.Operations.requestChangeLock",
                                 "ConfigFile.ECM_Multi_Level_Security.Operations.setSuperUser",
                                 "ConfigFile.ECM_Application.Operations.saveChanges",
                                 "ConfigFile.ECM_Application.Operations.releaseChangeLock"};
    for (const char* name : plain) {
        SCOPED_TRACE(name);
        auto op = entity<IQzCalOperationEntity>(destination.get(), name);
        ASSERT_TRUE(op);
        com::Variant outputs;
        int32_t code = -1;
        // These four operations take no inputs, so an empty variant is passed where setRunLocation
        // gets an array.
        EXPECT_EQ(op->Process(com::Variant().get(), outputs.out(), &code), S_OK) << errorText();
    }
    auto location = entity<IQzCalAddressableEntity>(destination.get(), "ConfigFile._Run_Location");
    ASSERT_TRUE(location);
    // This entity carries the operation's argument, so it leaves the volatile default before the
    // text is put in it.
    ASSERT_EQ(location->put_CacheMode(readWrite), S_OK);
    ASSERT_EQ(location.as<IQzCalValueEntity>()->put_ScaledValue(com::Bstr("BOOT")), S_OK)
        << errorText();
    // Inputs go in as an array of variants, one for each input. The element is the entity object
    // itself, not its value, so the operation gets the location from the entity.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    int32_t first = 0;
    com::Variant element(location.as<IDispatch>().get());
    // SafeArrayPutElement stores a copy of the variant with its own reference, so element still
    // releases the one it holds.
    ASSERT_EQ(SafeArrayPutElement(array, &first, element.ptr()), S_OK);
    com::Variant inputs = com::Variant::fromArray(array);
    auto setRunLocation = entity<IQzCalOperationEntity>(
        destination.get(), "ConfigFile.ECM_Base.Operations.setRunLocation");
    ASSERT_TRUE(setRunLocation);
    com::Variant outputs;
    int32_t code = -1;
    EXPECT_EQ(setRunLocation->Process(inputs.get(), outputs.out(), &code), S_OK) << errorText();

    // The log must match as a whole, so a repeated or additional operation fails too. The run
    // location shows that the text BOOT arrived as the code the module acts on.
    binding_->withNode([](EcmNode& n) {
        EXPECT_EQ(n.log().operations,
                  (std::vector<std::string>{"requestChangeLock", "setSuperUser", "saveChanges",
                                            "releaseChangeLock", "setRunLocation"}));
        EXPECT_EQ(n.model().runLocation(), kWend45BootLoader);
    });
    destination = nullptr;
}

TEST_F(EcmsimWend45Files, TheCalibrationFileListsItsBlocksInItsStructure) {
    Wend45Calibration calibration;
    // The blocks differ in size and fill and leave a gap between them, so swapped columns or a
    // read from the wrong block would show.
    calibration.blocks = {{0x00800000, Bytes(0x40, 0x11)}, {0x00800100, Bytes(0x20, 0x22)}};
    const std::string path = (folder_ / "module.cal").string();
    writeWend45CalibrationFile(path, kFilesIdentity, calibration);

    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    ASSERT_EQ(image.as<IQzFile>()->ReadFile(com::Bstr(path)), S_OK) << errorText();
    // The tree is written for as many blocks as the calibration has, since the arrays read below
    // are described by the configuration. The image then joins the same tree, and one server sees
    // both.
    auto tree = configurationTree(calibration.blocks.size());
    ASSERT_EQ(image.as<IQzSymbolicInit>()->AttachToTree(tree.get(), com::Bstr(""), com::Bstr("")),
              S_OK)
        << errorText();
    // The image takes the place the device has in the operations test.
    auto source = server(image.as<IDispatch>().get(), tree.get());
    ASSERT_EQ(source->put_DefaultCacheMode(readWrite), S_OK);

    const std::string structure = "ConfigFile._Block_Data_Structure.";
    // As the transfer engine reads them: the counts as hexadecimal text, the arrays element by
    // element.
    EXPECT_EQ(text(source.get(), structure + "messageSize"), "0640");
    // Two blocks, as four hexadecimal digits. The message size above, 0x0640 or 1600, is not set
    // by this test.
    EXPECT_EQ(text(source.get(), structure + "numBlocks"), "0002");
    const struct {
        const char* array;
        std::vector<uint32_t> values;
    } columns[] = {{"addressArray", {0x00800000, 0x00800100}},
                   {"lengthArray", {0x40, 0x20}},
                   {"contentLengthArray", {0x40, 0x20}}};
    for (const auto& column : columns) {
        SCOPED_TRACE(column.array);
        EXPECT_EQ(elements(source.get(), structure + column.array), column.values);
    }
    com::Variant block;
    // Reading the second block shows that the address is looked up among the blocks and not taken
    // from the first.
    ASSERT_EQ(source->ReadData(address, 0x00800100, 0, 0x20, 0, 0, block.out()), S_OK)
        << errorText();
    Bytes bytes;
    com::variantToBytes(block.get(), bytes);
    EXPECT_EQ(bytes, Bytes(0x20, 0x22));
}

}  // namespace
}  // namespace ecmsim::testing
