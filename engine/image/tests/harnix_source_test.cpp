// The data access's data sources: which objects it takes, what it reports for each, and what
// it refuses before touching a source.
#include "harnix_fixture.h"

namespace image::test {
namespace {

using moduledouble::Link;
using moduledouble::ModuleDouble;

// Checks what the data access accepts as a data source and how its answers depend on the source it
// holds. A source is set through put_DataSource and then seen through the preferred address mode,
// the message size and the reads. A refused source must leave the earlier one in force, and calls
// made without a usable source or server must fail with a definite code and text. Some checks
// depend on the calls before them, because the data access keeps what it has learned between
// calls.
class HarnixSource : public HarnixTest {};

TEST_F(HarnixSource, TakesImagesBlockListsAndDevicesOfEitherLink) {
    auto server = dataServer("Wend38");
    ModuleDouble j1708(Link::J1708);
    ModuleDouble j1939(Link::J1939);
    auto cal = image(0x1000, 16);
    auto bare = com::make<BareBlockList>();
    bare->wrap(image(0x2000, 16).as<IQzBinaryDataList>());

    struct Case {
        const char* name;
        com::Ptr<IDispatch> source;
        int32_t messageSize;  // -1: refused on this source
        tagQzAddressingMode preferred;
    };
    const Case cases[] = {
        {"image", cal.as<IDispatch>(), -1, indexTableNumber},
        {"bare block list", bare.as<IDispatch>(), -1, indexTableNumber},
        {"J1708 device", j1708.device().as<IDispatch>(), 21, nameTableName},
        {"J1939 device", j1939.device().as<IDispatch>(), 1785, nameTableName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new data access for each case keeps the message size and mode of one source from
        // reaching the next.
        auto access = newHarnix();
        ASSERT_EQ(access->put_DataSource(c.source.get()), S_OK);
        com::Ptr<IDispatch> back;
        ASSERT_EQ(access->get_DataSource(back.put()), S_OK);
        // COM promises a stable pointer only for IUnknown, so identity is compared there and not
        // on the IDispatch pointers.
        EXPECT_EQ(back.as<IUnknown>().get(), c.source.as<IUnknown>().get());
        tagQzAddressingMode mode{};
        ASSERT_EQ(access->get_PreferredAddressMode(&mode), S_OK);
        EXPECT_EQ(mode, c.preferred);
        auto size = access.as<IQzMessageSize>();
        int32_t messageSize = 0;
        ASSERT_EQ(size->get_MessageSize(&messageSize), S_OK);
        // Sources marked -1 still answer a get with 21; only the put is refused. The J1939 device
        // gives 1785.
        EXPECT_EQ(messageSize, c.messageSize < 0 ? 21 : c.messageSize);
        if (c.messageSize < 0) {
            EXPECT_EQ(size->put_MessageSize(30), E_FAIL);
            EXPECT_TRUE(chainHolds("not required for offline data source"));
        }
    }
}

TEST_F(HarnixSource, RefusesOtherObjectsAndKeepsThePreviousSource) {
    auto cal = image(0x1000, 16);
    // This source must be in place first, as the refusals below are judged by whether it survives
    // them.
    ASSERT_EQ(harnix->put_DataSource(cal.as<IDispatch>().get()), S_OK);
    auto server = dataServer("Wend38");
    // A data server offers IDispatch too, so having that interface is not enough to be taken as a
    // source.
    EXPECT_EQ(harnix->put_DataSource(server.as<IDispatch>().get()), E_INVALIDARG);
    EXPECT_EQ(harnix->put_DataSource(nullptr), E_POINTER);

    // A device whose configuration names no link it can load is refused too: reads must not
    // go on to the image under a device's chunk sizes, nor to the device.
    ModuleDouble module;
    EXPECT_EQ(harnix->put_DataSource(
                  module.deviceWithConfiguration("<not xml").as<IDispatch>().get()),
              E_FAIL);
    EXPECT_TRUE(chainHolds("Failed to load the WNX DeviceConfiguration XML!"));

    com::Ptr<IDispatch> back;
    ASSERT_EQ(harnix->get_DataSource(back.put()), S_OK);
    EXPECT_EQ(back.as<IUnknown>().get(), cal.as<IUnknown>().get());
    Bytes bytes;
    // Offset 2 from 0x1000 with size 3 gives 2, 3, 4, which shows that the kept image still serves
    // reads and is not merely returned by the getter.
    ASSERT_EQ(read(address, 0x1000, 2, 3, server.get(), &bytes), S_OK);
    EXPECT_EQ(bytes, (Bytes{2, 3, 4}));
    // The refused device must not have been called, neither while it was being set nor by the read
    // after it.
    EXPECT_TRUE(module.calls().empty());
}

TEST_F(HarnixSource, RefusesCallsItCannotServe) {
    auto server = dataServer("Wend38");
    // No source yet.
    EXPECT_EQ(read(address, 0x1000, 0, 4, server.get()), E_FAIL);
    EXPECT_TRUE(chainHolds("The data source was not set."));
    // Read and write give the same text but different codes, E_FAIL and E_POINTER, so callers
    // cannot test for just one of them.
    EXPECT_EQ(write(address, 0x1000, 0, {1}, server.get()), E_POINTER);
    EXPECT_TRUE(chainHolds("The data source was not set."));
    tagQzAddressingMode mode = parameterID;
    // Succeeds even with no source, and mode still holds parameterID afterwards; S_OK is therefore
    // no sign that a source is set.
    EXPECT_EQ(harnix->get_PreferredAddressMode(&mode), S_OK);
    EXPECT_EQ(mode, parameterID);
    EXPECT_EQ(harnix.as<IQzMessageSize>()->put_MessageSize(30), E_FAIL);
    EXPECT_TRUE(chainHolds("there is no data source"));
    com::Ptr<IDispatch> none;
    // A missing source is reported as a failure, not as S_OK with a null pointer.
    EXPECT_EQ(harnix->get_DataSource(none.put()), E_FAIL);

    // A null data server on the first call, even by address on an image.
    ASSERT_EQ(harnix->put_DataSource(image(0x1000, 16).as<IDispatch>().get()), S_OK);
    EXPECT_EQ(read(address, 0x1000, 0, 4, nullptr), E_POINTER);
    // Number 0 is refused although the server is valid: table entries are counted from 1.
    EXPECT_EQ(read(indexTableNumber, 0, 0, 4, server.get()), E_POINTER);
    EXPECT_TRUE(chainHolds("Index table number is out of bounds."));
    // Number 3 passes the bounds check, so this call gets as far as the missing server.
    EXPECT_EQ(read(indexTableNumber, 3, 0, 4, nullptr), E_POINTER);
    EXPECT_TRUE(chainHolds("The IQzAmbrel pointer supplied was empty."));
    // Images have no access by name, and the answer is E_NOTIMPL instead of an argument error.
    EXPECT_EQ(read(nameTableName, 3, 0, 4, server.get()), E_NOTIMPL);
    // Once the level is known, image reads by address need no data server.
    Bytes bytes;
    // The same kind of read failed above with a null server. It succeeds now only because calls
    // with a server came in between, so the order of these checks matters.
    EXPECT_EQ(read(address, 0x1000, 0, 2, nullptr, &bytes), S_OK);
    EXPECT_EQ(bytes, (Bytes{0, 1}));
    EXPECT_EQ(harnix->get_PreferredAddressMode(nullptr), E_POINTER);
    // The source is an image here, which refuses a size of 30 as well, so this does not single out
    // zero.
    EXPECT_EQ(harnix.as<IQzMessageSize>()->put_MessageSize(0), E_FAIL);
}

TEST_F(HarnixSource, AnswersByNameThroughOneDispatch) {
    auto dispatch = harnix.as<IDispatch>();
    struct Case {
        const char16_t* name;
        DISPID id;
    };
    // The upper half of each id differs from name to name here, while the lower half is 1 or 2:
    // CreateWriteRequest is 0x40002. Late-bound callers may store these ids, so changing one would
    // break them.
    for (const Case& c : {Case{u"DataSource", 0x10001}, Case{u"GetAddress", 0x60001},
                          Case{u"Description", 0x20002}, Case{u"Process", 0x30001},
                          Case{u"CreateWriteRequest", 0x40002}, Case{u"Group", 0x50001},
                          Case{u"MessageSize", 0x70001}}) {
        com::Bstr name(c.name);
        // GetIDsOfNames takes an array of names; name keeps ownership of the string and must
        // outlive the call.
        BSTR names[] = {name.get()};
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    com::Bstr description;
    ASSERT_EQ(harnix.as<IQzComponentIdentification>()->get_Description(description.out()), S_OK);
    EXPECT_EQ(description.ansi(), "Data Access Component");
}

}  // namespace
}  // namespace image::test
