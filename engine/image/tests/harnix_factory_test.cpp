// The data access's request factory: which request a raw read or write becomes for each source
// and level, and how its fields are filled.
#include "device/mfp_request.h"
#include "harnix_fixture.h"
#include "module_double/vorn_record.h"

namespace image::test {
namespace {

using moduledouble::Link;
using moduledouble::ModuleDouble;

// Asks the request factory for single reads and writes and examines the requests it returns,
// without sending them to the module. A test calls factoryAt first, which sets up the data access
// and the server that createRead and createWrite then use. MFP requests are read back through
// their own interfaces; Vorn requests go through instructionOf, which fetches what the double's
// request recorded.
class HarnixFactory : public HarnixTest {
  protected:
    // A data access on a device of the module, at `level`, as its request factory.
    com::Ptr<IQzRawDataRequestFactory> factoryAt(const char* level) {
        // Replaces the fixture's data access and server but keeps the module, so each call starts
        // at the new level with nothing left from an earlier one.
        harnix = newHarnix();
        EXPECT_EQ(useDevice(module), S_OK);
        server = dataServer(level);
        return harnix.as<IQzRawDataRequestFactory>();
    }
    // Passes a fixed group of 7, which the tests look for in the finished request. The timeout can
    // be chosen to check its conversion.
    HRESULT createRead(tagQzAddressingMode mode, const com::Variant& location, int32_t offset,
                       int32_t size, com::Ptr<IQzRequest>& out, int16_t timeout = 1) {
        return harnix.as<IQzRawDataRequestFactory>()->CreateReadRequest(
            mode, location.get(), offset, size, timeout, 2, 7, server.get(), out.put());
    }
    HRESULT createWrite(tagQzAddressingMode mode, const com::Variant& location, int32_t offset,
                        const com::Variant& data, com::Ptr<IQzRequest>& out,
                        tagQzWriteMethod method = WRITE_AUTOMATIC) {
        return harnix.as<IQzRawDataRequestFactory>()->CreateWriteRequest(
            mode, location.get(), offset, 1, 2, method, data.get(), 7, server.get(), out.put());
    }
    // The Vorn instruction a request recorded and its data.
    static std::pair<tagQzVornInstructionEnum, Bytes> instructionOf(const com::Ptr<IQzRequest>& request) {
        auto record = request.as<IModuleDoubleVornRecord>();
        tagQzVornInstructionEnum instruction{};
        uint32_t number = 0;
        uint16_t length = 0;
        com::Variant data;
        EXPECT_EQ(record->GetInstruction(&instruction, &number, &length, data.out()), S_OK);
        return {instruction, bytesIn(data)};
    }

    // The link is secured in every test of this suite, so a difference between MFP and Vorn
    // requests comes from the level alone.
    ModuleDouble module{Link::J1939, true};
    com::Ptr<IQzAmbrel> server;
};

// Takes the list by value because SafeArrayPutElement wants a pointer to non-const data. The array
// starts at index 0, so its indices match those of the list.
com::Variant idList(std::vector<int32_t> ids) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, uint32_t(ids.size()));
    for (int32_t i = 0; i < int32_t(ids.size()); ++i) SafeArrayPutElement(array, &i, &ids[size_t(i)]);
    return com::Variant::fromArray(array);
}

// Covers the refused mode, the choice of read type, the filled fields, the write methods and the
// refused arguments, all at Wend38.
TEST_F(HarnixFactory, BuildsMfpRequestsBelowLevel45) {
    factoryAt("Wend38");
    com::Ptr<IQzRequest> request;
    EXPECT_EQ(createRead(parameterID, com::Variant(int32_t(5)), 0, 4, request), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid address mode"));
    // Has to come before the first successful call, since the same pointer is used again for the
    // requests below.
    EXPECT_FALSE(request);

    struct Case {
        com::Variant location;
        int32_t offset;
        tagQzAddressingMode mode;
        tagMfpReadTypeEnum type;
    };
    // For a name, an offset other than 0 selects a read type of its own. For an address the type
    // stays the same and the offset is kept apart: the address remains 4096, not 4100. That row
    // also gives its location as text, which is read as a decimal number.
    const Case cases[] = {
        {com::Variant(int32_t(0x21)), 0, nameTableName, MFP_GET_DATA_BY_NTN},
        {com::Variant(int32_t(0x21)), 4, nameTableName, MFP_GET_DATA_BY_NTN_OFFSET},
        {com::Variant("4096"), 4, address, MFP_GET_DATA_BY_ADDR},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(createRead(c.mode, c.location, c.offset, 6, request, 5), S_OK);
        auto read = request.as<IQzMfpReadRequest>();
        tagMfpReadTypeEnum type{};
        int32_t value = 0;
        read->get_ReadType(&type);
        EXPECT_EQ(type, c.type);
        read->get_ReadOffset(&value);
        EXPECT_EQ(value, c.offset);
        if (c.mode == address) {
            read->get_Address(&value);
            EXPECT_EQ(value, 4096);
        }
        request->get_Timeout(&value);
        // The factory takes the timeout as 5 and the request holds 5000, a thousand times as much.
        EXPECT_EQ(value, 5000);
        request->get_ReqDataLength(&value);
        EXPECT_EQ(value, 6);
        EXPECT_EQ(request.as<IQzAssignMsgGroup>()->get_Group(&value), S_OK);
        EXPECT_EQ(value, 7);
    }
    // A string or an integer can be a location, but a floating-point value is refused, not
    // rounded.
    EXPECT_EQ(createRead(address, com::Variant(1.5), 0, 4, request), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Unexpected VARIANT type"));

    // Pairs each general write method with the MFP method that the request must carry.
    const std::pair<tagQzWriteMethod, tagMfpWriteMethodEnum> methods[] = {
        {WRITE_SECURE_DATA, MFP_WRITE_SECURE_DATA}, {WRITE_DEVELOP_MEM, MFP_WRITE_DEVELOP_MEM},
        {WRITE_SCRATCH_MEM, MFP_WRITE_SCRATCH_MEM},
        {WRITE_SCRATCH_CRC_SWAP, MFP_WRITE_SCRATCH_CRC_SWAP},
        {WRITE_AUTOMATIC, MFP_WRITE_AUTOMATIC}};
    for (const auto& [method, mfp] : methods) {
        ASSERT_EQ(createWrite(address, com::Variant(int32_t(0x100)), 0, bytesVariant({1, 2, 3}),
                              request, method),
                  S_OK);
        tagMfpWriteMethodEnum written{};
        request.as<IQzMfpWriteRequest>()->get_WriteMethod(&written);
        EXPECT_EQ(written, mfp);
    }
    EXPECT_EQ(createWrite(address, com::Variant(int32_t(0x100)), 0, com::Variant(int32_t(3)),
                          request),
              E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Expecting data to be of type safearray of byte"));
    // Calls the factory directly because createRead passes the fixture's server and could not
    // leave it out.
    EXPECT_EQ(harnix.as<IQzRawDataRequestFactory>()->CreateReadRequest(
                  address, com::Variant(int32_t(1)).get(), 0, 1, 1, 0, 7, nullptr, request.put()),
              E_INVALIDARG);
    EXPECT_TRUE(chainHolds("ambrel parameter was NULL"));
}

TEST_F(HarnixFactory, BuildsVornParameterListsAtLevel45) {
    factoryAt("Wend45");
    com::Ptr<IQzRequest> request;
    ASSERT_EQ(createRead(parameterID, idList({0x01020304, 0x0A0B0C0D, 0x00000010}), 0, 4, request),
              S_OK);
    auto [instruction, list] = instructionOf(request);
    EXPECT_EQ(instruction, VORN_GET_PARAMETERS_BY_ID);
    // One byte for the count, then four bytes per ID with the highest first: 1 + 3 * 4 = 13 bytes.
    EXPECT_EQ(list, (Bytes{3, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0x10}));

    ASSERT_EQ(createWrite(parameterID, com::Variant(int32_t(0x00012345)), 0,
                          bytesVariant({0x0A, 0x0B}), request),
              S_OK);
    std::tie(instruction, list) = instructionOf(request);
    EXPECT_EQ(instruction, VORN_SET_PARAMETERS_BY_ID);
    // A write has the same head, count 1 and the ID as 0, 1, 0x23, 0x45, with the data bytes right
    // behind it.
    EXPECT_EQ(list, (Bytes{1, 0, 1, 0x23, 0x45, 0x0A, 0x0B}));
    int32_t length = 0;
    request->get_ReqDataLength(&length);
    // Counts the two data bytes only, not the five bytes of count and ID before them.
    EXPECT_EQ(length, 2);

    // Counts and lengths the protocol's fields cannot carry are refused, not cut.
    EXPECT_EQ(createRead(parameterID, idList(std::vector<int32_t>(256, 1)), 0, 4, request),
              E_INVALIDARG);
    // A 16-bit length ends at 65535, and 70000 cut to fit would ask for 4464 bytes. In the same
    // way the 256 IDs above exceed the one-byte count, which would become 0.
    EXPECT_EQ(createRead(address, com::Variant(int32_t(0x4000)), 0, 70000, request), E_INVALIDARG);
    EXPECT_EQ(createRead(nameTableName, com::Variant(int32_t(0x4000)), 0, 4, request),
              E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid address mode"));
}

}  // namespace
}  // namespace image::test
