// The data server as its clients wire it: defaults, configuration texts, the configuration it
// builds from the tree's header items, raw reads and writes passed to the data access, and
// late binding over its four interfaces.
#include <vector>

#include "ambrel_fixtures.h"
#include "com/safearray.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel_testsupport/message_recorder.h"

namespace caldata::test {
namespace {

using kernel::testsupport::MessageRecorder;

// Drives the data server as a client would and checks the HRESULT, the value handed back and the
// error chain left on the thread. Tests work on fresh servers, so settings do not leak from one to
// the next. A configuration comes from the client's own text or from the header items of a
// symbolic tree, and a choice the client made before putting the tree wins. Raw reads and writes
// go from the server to a Harnix, which has to be put first, and on to its image. In a chain the
// raised text comes first and the server's method last.
class CaldataServer : public AmbrelTest {};

TEST_F(CaldataServer, AFreshServerHasItsDefaultsAndNoConfiguration) {
    com::Ptr<IQzAmbrel> server = newServer();
    tagQzCacheMode cache{};
    tagQzByteOrder order{};
    tagQzWriteMethod method{};
    int32_t group = 0;
    ASSERT_EQ(server->get_DefaultCacheMode(&cache), S_OK);
    ASSERT_EQ(server->get_ByteOrder(&order), S_OK);
    ASSERT_EQ(server->get_DefaultWriteMethod(&method), S_OK);
    ASSERT_EQ(server.as<IQzAssignMsgGroup>()->get_Group(&group), S_OK);
    EXPECT_EQ(cache, readWrite);
    EXPECT_EQ(order, tagQzByteOrder::MSB);
    EXPECT_EQ(method, WRITE_AUTOMATIC);
    // Without a put_Group the group reads as -1, not 0.
    EXPECT_EQ(group, -1);
    com::Ptr<IQzHarnix> harnix;
    com::Ptr<IQzSymbolicTree> tree;
    // An unset Harnix or tree is no error: the getters return S_OK with a null pointer, so a
    // client has to test the pointer and not only the HRESULT.
    EXPECT_EQ(server->get_Harnix(harnix.put()), S_OK);
    EXPECT_EQ(server->get_SymbolicTree(tree.put()), S_OK);
    EXPECT_FALSE(harnix);
    EXPECT_FALSE(tree);
}

TEST_F(CaldataServer, GetConfigurationLeavesTheCallersValueUntilOneIsAccepted) {
    com::Ptr<IQzAmbrel> server = newServer();
    // The out value is filled beforehand to show that the getter does not write to it, not even a
    // null, while no configuration has been accepted. The string is therefore still the caller's
    // to free.
    BSTR mine = SysAllocString(u"caller's");
    EXPECT_EQ(server->get_Configuration(&mine), S_OK);
    EXPECT_EQ(textOf(mine), "caller's");
    SysFreeString(mine);
    EXPECT_EQ(server->get_Configuration(nullptr), E_POINTER);
    EXPECT_TRUE(chainHolds("The pointer supplied for the return value was empty."));
}

TEST_F(CaldataServer, ConfigurationTextsAreCheckedAndARefusedOneIsStillKept) {
    constexpr const char* kPrefix = "Failed to load the input XML string into a DOM!";
    // The level may be the root itself or stand inside Configuration, and lower-case wend45
    // passes. A missing level fails with the same text as an unknown one such as Wend5. For the
    // two flags, 12 and TRUE pass while yes and 00 are refused.
    struct Case {
        const char* text;
        HRESULT hr;
        std::string failure;
    } cases[] = {
        {"<Wend_Level>wend45</Wend_Level>", S_OK, ""},
        {"<Configuration><Wend_Level>Wend2</Wend_Level></Configuration>", S_OK, ""},
        {"<Configuration/>", E_INVALIDARG, std::string(kPrefix) + " Invalid Wend_Level"},
        {"<Configuration><Wend_Level>Wend5</Wend_Level></Configuration>", E_INVALIDARG,
         std::string(kPrefix) + " Invalid Wend_Level"},
        {"<Configuration><Wend_Level>Wend38</Wend_Level><AllowValueClipping>yes"
         "</AllowValueClipping></Configuration>",
         E_INVALIDARG, std::string(kPrefix) + " Invalid AllowValueClipping"},
        {"<Configuration><Wend_Level>Wend38</Wend_Level><AllowValueClipping>12"
         "</AllowValueClipping><AllowErrorOnOutOfRange>TRUE</AllowErrorOnOutOfRange>"
         "</Configuration>",
         S_OK, ""},
        {"<Configuration><Wend_Level>Wend38</Wend_Level><AllowErrorOnOutOfRange>00"
         "</AllowErrorOnOutOfRange></Configuration>",
         E_INVALIDARG, std::string(kPrefix) + " Invalid AllowErrorOnOutOfRange"},
    };
    for (const Case& c : cases) {
        // A new server for each text, so that what Configuration gives back can only come from
        // this row's put.
        com::Ptr<IQzAmbrel> server = newServer();
        EXPECT_EQ(server->put_Configuration(com::Bstr(c.text)), c.hr) << c.text;
        if (FAILED(c.hr)) {
            const std::vector<std::string> chain = chainOf();
            ASSERT_EQ(chain.size(), 2u) << c.text;
            EXPECT_EQ(chain[0], c.failure);
            EXPECT_EQ(chain[1], "CQzAmbrel::put_Configuration");
        }
        // Accepted or not, the loaded document is what Configuration gives back.
        EXPECT_EQ(configurationOf(server), c.text);
    }
    com::Ptr<IQzAmbrel> server = newServer();
    // Text that cannot be parsed fails with the bare prefix; the rows above add the name of the
    // wrong setting after it.
    EXPECT_EQ(server->put_Configuration(com::Bstr("not xml")), E_INVALIDARG);
    EXPECT_EQ(chainOf().front(), kPrefix);
}

TEST_F(CaldataServer, ACacheModeOutsideOneToThreeIsRefusedAndTheOldOneKept) {
    com::Ptr<IQzAmbrel> server = newServer();
    // A fresh server starts at readWrite, so this other mode tells a kept value from one reset to
    // the default.
    ASSERT_EQ(server->put_DefaultCacheMode(dataVolatile), S_OK);
    // 0 and 4 are the nearest values on either side of the accepted range.
    for (int32_t bad : {0, 4}) {
        EXPECT_EQ(server->put_DefaultCacheMode(tagQzCacheMode(bad)), E_INVALIDARG);
        EXPECT_EQ(chainOf().front(),
                  "Invalid 'CacheMode' passed to CQzAmbrel as DefaultCacheMode. CacheMode == " +
                      std::to_string(bad) + ".");
        tagQzCacheMode mode{};
        ASSERT_EQ(server->get_DefaultCacheMode(&mode), S_OK);
        EXPECT_EQ(mode, dataVolatile);
    }
}

TEST_F(CaldataServer, TheTreesHeaderItemsConfigureTheServer) {
    // Level texts map to a Wend level: 38 gives Wend38, 4.55 gives Wend45 and 20 gives Wend2. The
    // lower-case littleendian is not recognised, so that row stays at MSB; the first row is the
    // one that moves the order away from the default.
    struct Case {
        const char* levelName;
        const char* level;  // null: no level item
        const char* order;  // null: no byte-order item
        const char* wend;
        tagQzByteOrder byteOrder;
    } cases[] = {
        {"interface_level", "38", "LittleEndian", "Wend38", tagQzByteOrder::LSB},
        {"InterfaceLevel", "4.55", "BigEndian", "Wend45", tagQzByteOrder::MSB},
        {"interface_level", "20", "littleendian", "Wend2", tagQzByteOrder::MSB},
        {"interface_level", nullptr, nullptr, "Wend2", tagQzByteOrder::MSB},
    };
    for (const Case& c : cases) {
        MessageRecorder messages;
        com::Ptr<IQzSymbolicTree> tree = newTree();
        if (c.level) header(tree, c.levelName, c.level);
        // The BigEndian row names its item byte_order and the others ByteOrder, which covers both
        // spellings. The std::string is needed because == on two char pointers would compare
        // addresses.
        if (c.order)
            header(tree, c.order == std::string("BigEndian") ? "byte_order" : "ByteOrder", c.order);
        add(tree, nullptr, "Other");
        com::Ptr<IQzAmbrel> server = newServer();
        // The configuration is worked out from the tree during this call, so the header items are
        // added before it.
        ASSERT_EQ(server->put_SymbolicTree(tree), S_OK);
        EXPECT_EQ(configurationOf(server), std::string("<Configuration><Wend_Level>") + c.wend +
                                               "</Wend_Level></Configuration>");
        tagQzByteOrder order{};
        ASSERT_EQ(server->get_ByteOrder(&order), S_OK);
        EXPECT_EQ(order, c.byteOrder) << c.wend;
        if (!c.level) {
            // With both items missing there are two messages under one identifier, the level first
            // and the byte order second, and the indexes below rely on that order.
            const auto seen = messagesWith(messages, MSG_DIAG_AUTOCONFIGFAIL, 2);
            EXPECT_EQ(seen[0].identifier, MSG_DIAG_AUTOCONFIGFAIL);
            EXPECT_EQ(seen[0].originator, 5);
            EXPECT_EQ(seen[0].severity, MSGSEV_WARNING);
            EXPECT_EQ(seen[0].text,
                      "Unable to configure the Wend level property automatically. Using default "
                      "value of Wend2.");
            EXPECT_EQ(seen[1].text,
                      "Unable to configure the byte order property automatically. Using default "
                      "value.");
        }
    }
}

// Either put is enough to stop the whole automatic step, not just its own half: after
// put_Configuration the tree's LittleEndian is ignored too, and after put_ByteOrder the tree's
// level 38 gives no configuration.
TEST_F(CaldataServer, AClientsConfigurationOrByteOrderIsNotOverwrittenByTheTree) {
    com::Ptr<IQzSymbolicTree> tree = newTree();
    header(tree, "interface_level", "38");
    header(tree, "ByteOrder", "LittleEndian");
    for (bool byConfiguration : {true, false}) {
        MessageRecorder messages;
        com::Ptr<IQzAmbrel> server = newServer();
        if (byConfiguration)
            ASSERT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")),
                      S_OK);
        else
            ASSERT_EQ(server->put_ByteOrder(tagQzByteOrder::MSB), S_OK);
        ASSERT_EQ(server->put_SymbolicTree(tree), S_OK);
        const auto seen = messagesWith(messages, MSG_DIAG_AUTOCONFIGFAIL);
        // Skipping the step on a client's behalf is only informational; the same identifier is a
        // warning when the items are missing.
        EXPECT_EQ(seen[0].severity, MSGSEV_INFORMATIONAL);
        EXPECT_EQ(seen[0].signature, "STDMETHODIMP CQzAmbrel::autoConfigure()");
        tagQzByteOrder order{};
        ASSERT_EQ(server->get_ByteOrder(&order), S_OK);
        EXPECT_EQ(order, tagQzByteOrder::MSB);
        // Starts as null because the getter leaves it alone in the second pass, where no
        // configuration was accepted. Freeing a null BSTR is allowed.
        BSTR none = nullptr;
        ASSERT_EQ(server->get_Configuration(&none), S_OK);
        EXPECT_EQ(textOf(none), byConfiguration ? "<Wend_Level>Wend45</Wend_Level>" : "");
        SysFreeString(none);
    }
}

// The server has no Harnix throughout, so the HRESULT shows how far a call got: E_POINTER or
// E_INVALIDARG means the argument was refused first, E_NOINTERFACE that it passed and the missing
// Harnix stopped the call.
TEST_F(CaldataServer, RawAccessChecksItsArgumentsBeforeTheDataAccess) {
    com::Ptr<IQzAmbrel> server = newServer();
    EXPECT_EQ(server->ReadData(address, 0, 0, 2, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(chainOf().front(), "Invalid 'data' pointer passed to CQzAmbrel::ReadData().");
    com::Variant data;
    EXPECT_EQ(server->ReadData(address, 0, 0, 2, 0, 0, data.out()), E_NOINTERFACE);
    EXPECT_EQ(chainOf(),
              (std::vector<std::string>{"Harnix m_harnix not initialized in CQzAmbrel::ReadData().",
                                        "CQzAmbrel::ReadData"}));
    // An empty variant holds nothing to write and is refused; the integer in the next call gets
    // past this check.
    EXPECT_EQ(server->WriteData(address, 0, 0, 0, 0, com::Variant().get(), WRITE_AUTOMATIC),
              E_INVALIDARG);
    EXPECT_EQ(
        server->WriteData(address, 0, 0, 0, 0, com::Variant(int32_t(1)).get(), WRITE_AUTOMATIC),
        E_NOINTERFACE);
    // Clears the error information the failed writes left on this thread, so that later calls do
    // not find it.
    SetErrorInfo(0, nullptr);
}

TEST_F(CaldataServer, BytesPassThroughTheDataAccessOverAnImage) {
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    // Sixteen bytes from 0x100, so the four bytes at offset 4 below lie inside and 0x900 lies
    // outside.
    ASSERT_EQ(image->AddNewImage(0x100, 16), S_OK);
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    ASSERT_EQ(harnix->put_DataSource(image.as<IDispatch>().get()), S_OK);
    com::Ptr<IQzAmbrel> server = newServer();
    ASSERT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")), S_OK);
    ASSERT_EQ(server->put_Harnix(harnix), S_OK);

    const std::vector<uint8_t> bytes{0x12, 0x00, 0xFF, 0x7E};
    com::Variant written;
    ASSERT_EQ(com::byteArrayVariant(bytes, written.out()), S_OK);
    // A by-reference value is written as the value it refers to.
    VARIANT byRef;
    VariantInit(&byRef);
    // The outer variant only points at written and owns nothing, so written must outlive the call
    // and byRef is not cleared.
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = written.ptr();
    ASSERT_EQ(server->WriteData(address, 0x100, 4, 0, 0, byRef, WRITE_AUTOMATIC), S_OK);
    com::Variant read;
    // The read passes one number more than the write, the count of bytes; a write takes its length
    // from the array.
    ASSERT_EQ(server->ReadData(address, 0x100, 4, 4, 0, 0, read.out()), S_OK);
    std::vector<uint8_t> back;
    ASSERT_EQ(com::variantToBytes(read.get(), back), S_OK);
    EXPECT_EQ(back, bytes);
    // A failure of the data access comes back with its chain continued by the server.
    EXPECT_TRUE(FAILED(server->ReadData(address, 0x900, 0, 4, 0, 0, read.out())));
    // The server's hop is looked for at the back, since the entries before it belong to the layers
    // below.
    EXPECT_EQ(chainOf().back(), "CQzAmbrel::ReadData");
}

TEST_F(CaldataServer, OneDispatchServesTheFourInterfaces) {
    com::Ptr<IDispatch> server = newServer().as<IDispatch>();
    // The upper part of an id picks the interface, 1 to 4, and the lower 16 bits the member:
    // 0x20002 is member 2 of the second.
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"Configuration", 0x1000B},
                 {u"Description", 0x20002},
                 {u"Group", 0x30001},
                 {u"Process", 0x40001}};
    for (const Case& c : cases) {
        // GetIDsOfNames takes non-const OLECHAR strings, hence the two casts; the names are only
        // read.
        LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(c.name))};
        DISPID id = 0;
        ASSERT_EQ(server->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant result;
    ASSERT_EQ(server->Invoke(0x20002, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, result.out(),
                             nullptr, nullptr),
              S_OK);
    EXPECT_EQ(textOf(result.get().bstrVal), "Halvard Ambrel Component");
    // Member 2 of a fifth interface, which the object does not have.
    EXPECT_EQ(server->Invoke(0x50002, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, result.out(),
                             nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // A null request is refused before anything else.
    EXPECT_EQ(newServer().as<IQzProcessRequest>()->Process(nullptr), E_POINTER);
    SetErrorInfo(0, nullptr);
}

}  // namespace
}  // namespace caldata::test
