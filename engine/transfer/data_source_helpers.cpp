// The data-server and device-configuration helpers; see transfer/yorl_helper.h.
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "image/harnix.h"
#include "kernel/error_report.h"
#include "transfer/transfer_utilities.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "util/byte_order.h"
#include "xml_text.h"

namespace transfer {
namespace {

namespace v = vocabulary;

// The data source of the server's data access, asked for I.
template <class I>
com::Ptr<I> dataSourceAs(IQzAmbrel* server) {
    // Walks from the server to its harnix, then to the data source, and asks that for I. It never
    // returns null, so callers use the result without a test.
    if (!server) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    com::Ptr<IQzHarnix> harnix;
    if (FAILED(server->get_Harnix(harnix.put())))
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to get the Harnix");
    if (!harnix) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid Harnix");
    com::Ptr<IDispatch> source;
    com::Ptr<I> wanted;
    if (SUCCEEDED(harnix->get_DataSource(source.put())) && source) wanted = source.as<I>();
    if (!wanted) kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to get CalBinImage");
    return wanted;
}

// The device's open configuration as a document; `failedText` names a device that cannot
// give it.
com::Ptr<IXMLDOMElement> configurationOf(IQzWnxDevice* device, const char* failedText) {
    com::Bstr text;
    // A null device gets the same error as one that refuses its configuration, so callers may pass
    // a pointer they haven't tested.
    if (!device || FAILED(device->get_DeviceConfiguration(text.out())))
        kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", failedText);
    com::Ptr<IXMLDOMElement> root = LoadXmlText(text.view());
    if (!root) kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to load the xml string");
    return root;
}

std::u16string underProtocol(std::u16string_view name) {
    return std::u16string(v::protocol) + u"/" + std::u16string(name);
}

tagMfpInstProtocolEnum instructionProtocolIn(IXMLDOMNode* root) {
    com::Bstr named;
    // The default protocol name is handled like a missing element: both go on to the J1939 test
    // below. Any other name has to match one of the four known ones, otherwise an error is raised.
    if (GetXmlNodeText(root, underProtocol(v::InstructionProtocol), &named) &&
        named != v::BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL) {
        if (named == v::BRASTLE_MFPJ1939) return BRASTLE_MFPJ1939;
        if (named == v::BRASTLE_MFPJ1708_32) return BRASTLE_MFPJ1708_32;
        if (named == v::BRASTLE_MFPJ1708_16) return BRASTLE_MFPJ1708_16;
        if (named == v::BRASTLE_MFPJ1708_16_NOCRC) return BRASTLE_MFPJ1708_16_NOCRC;
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Invalid instruction protocol in device open configuration.");
    }
    // With no explicit protocol, the mere presence of a J1939 element under the protocol node
    // decides; without it the 32-bit J1708 protocol is assumed.
    com::Ptr<IXMLDOMNode> j1939;
    com::check(root->selectSingleNode(com::Bstr(underProtocol(v::J1939)), j1939.put()));
    return j1939 ? BRASTLE_MFPJ1939 : BRASTLE_MFPJ1708_32;
}

}  // namespace

com::Ptr<IQzHeaderRecords> GetHeaderRecords(IQzAmbrel* server) {
    return dataSourceAs<IQzHeaderRecords>(server);
}

com::Ptr<IQzBinImage> GetBinImage(IQzAmbrel* server) {
    return dataSourceAs<IQzBinImage>(server);
}

com::Ptr<IQzWnxDevice> GetDevice(IQzAmbrel* server) {
    return dataSourceAs<IQzWnxDevice>(server);
}

com::Ptr<IXMLDOMElement> GetDeviceConfigurationNode(IQzAmbrel* server) {
    if (!server) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    return configurationOf(GetDevice(server).get(), "Failed to get the device configuration");
}

// A ComError is reported and raised again with its own HRESULT and this routine's text appended,
// which includes the error for an unknown protocol name. Any other exception becomes a plain
// E_FAIL, so callers have just ComError to deal with.
tagMfpInstProtocolEnum GetInstructionProtocol(IQzWnxDevice* device) {
    try {
        com::Ptr<IXMLDOMElement> root =
            configurationOf(device, "Failed to get the device configuration.");
        return instructionProtocolIn(root.as<IXMLDOMNode>().get());
    } catch (const com::ComError& error) {
        error.report();
        kernel::raiseChainedError(kernel::kChainAppend, error.hr(), IID_IQzYorl,
                                  "Failed to get the device configuration");
    } catch (...) {
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to get the device configuration.");
    }
}

// Chooses how to write from the device's instruction protocol. Byte order matters only for the
// 32-bit J1708 protocol and `family` only for the 16-bit one with CRC.
tagQzWriteMethod GetWriteMethod(IQzAmbrel* server, std::u16string_view family) {
    if (!server) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    tagQzByteOrder order{};
    com::check(server->get_ByteOrder(&order), server, iidOf<IQzAmbrel>());
    com::Ptr<IQzWnxDevice> device;
    // Only the device lookup is inside the try. A device that is present but whose protocol can't
    // be determined still raises from the switch below.
    try {
        device = GetDevice(server);
    } catch (const com::ComError&) {
        return WRITE_AUTOMATIC;  // an image, or no data source: nothing to choose for
    }
    switch (GetInstructionProtocol(device.get())) {
        case BRASTLE_MFPJ1939:
            return WRITE_AUTOMATIC;
        case BRASTLE_MFPJ1708_32:
            if (order == tagQzByteOrder::MSB) return WRITE_SCRATCH_CRC_SWAP;
            if (order == tagQzByteOrder::LSB) return WRITE_SCRATCH_MEM;
            return WRITE_DEVELOP_MEM;
        case BRASTLE_MFPJ1708_16:
            // The comparison is exact, including case, unlike the matching of WendVersion in
            // CConfigurationSetting.
            return family == u"Sollam" ? WRITE_SECURE_DATA : WRITE_DEVELOP_MEM;
        case BRASTLE_MFPJ1708_16_NOCRC:
            return WRITE_SECURE_DATA;
        default:
            return WRITE_DEVELOP_MEM;
    }
}

// Reads a 16-bit offset from the name table and adds it to `base`. With base 0x10000 and an offset
// of 0x1234 the result is 0x11234.
int32_t ReadAddressFromNameTable(IQzAmbrel* server, int32_t nameTableNumber, int32_t base,
                                 int32_t size) {
    if (!server) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    com::Variant data;
    const HRESULT hr = server->ReadData(nameTableName, nameTableNumber, 0, size, 0, 2, data.out());
    if (FAILED(hr))
        kernel::raiseChainedError(kernel::kChainAppend, hr, IID_IQzYorl,
                                  "YORL Failed to get data using NTN of pointer %d",
                                  nameTableNumber);
    std::vector<uint8_t> bytes;
    com::variantToBytes(data.get(), bytes);
    // Makes the two index accesses below valid for any answer: a shorter one is filled up with
    // zero bytes and a longer one is cut, so two bytes count whatever `size` was asked for.
    bytes.resize(2, 0);
    tagQzByteOrder order{};
    com::check(server->get_ByteOrder(&order), server, iidOf<IQzAmbrel>());
    // Puts the first byte lowest, so 34 12 (hex) gives 0x1234; the server's own byte order is
    // taken into account only by the conversion that follows.
    const uint32_t raw = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    const uint32_t value = util::ConvertByteOrder(raw, 2, uint32_t(order), 0, util::kOrderLsb);
    return base + int32_t(value);
}

}  // namespace transfer
