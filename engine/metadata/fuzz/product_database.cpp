// A product database may be handed to the metadata component as a document of any content:
// reading it ends in the component's error (the products served before stay) or in products
// whose every answer comes from the document, never past a buffer, never a hang.
//
// Input: the document's text after its first '<' (the component takes text that does not
// parse as a file path, which the target keeps away from).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "caldata/collection.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "metadata/metadata.h"
#include "metadata/records.h"
#include "testsupport/install_root.h"

namespace {

struct Setup {
    testsupport::BuildRootScope root;  // where the build registered the components
    com::Ptr<IQzMetaData> metadata = com::create<IQzMetaData>("Halvard.Metadata");
};

// Asks everything a product answers from its document.
void walkProduct(IQzProductInfo* product) {
    com::Bstr text;
    (void)product->get_ProductID(text.out());
    QzByteOrderEnum order{};
    (void)product->get_ByteOrder(&order);
    int32_t number = 0;
    (void)product->get_WordSize(&number);
    (void)product->get_SupportsWriteDevMem(&number);
    QzPhaseClassEnum phaseClass{};
    (void)product->get_PhaseClass(&phaseClass);
    QzWendLevelEnum level{};
    (void)product->get_WendLevel(&level);
    (void)product->get_BootGroup(com::Bstr().out());
    (void)product->get_ApplicationGroup(com::Bstr().out());
    (void)product->get_DefaultPhase(com::Bstr().out());
    (void)product->get_YorlDownloadAlgorithm(com::Bstr().out());
    (void)product->get_NonProductionDownloadPacketSize(&number);

    com::Ptr<IQzCollection> protocols;
    if (SUCCEEDED(product->get_DeviceProtocols(protocols.put())) && protocols) {
        int32_t count = 0;
        protocols->get_Count(&count);
        for (int32_t i = 0; i < count && i < 16; ++i) {
            com::Variant protocol;
            if (FAILED(protocols->get_Item(com::Variant(i).get(), protocol.out()))) continue;
            com::Variant asNumber;
            if (FAILED(VariantChangeType(asNumber.ptr(), protocol.ptr(), 0, VT_I4))) continue;
            com::Ptr<IQzCollection> instructions;
            (void)product->GetInstructionProtocols(QzDeviceProtocolEnum(asNumber.get().lVal),
                                                   instructions.put());
            QzWriteMethodsEnum method{};
            (void)product->GetProductionWriteMethod(QzInstProtocolEnum(asNumber.get().lVal),
                                                    &method);
        }
    }
    com::Ptr<IQzCollection> phases;
    if (SUCCEEDED(product->get_PhasesSupported(phases.put())) && phases) {
        int32_t count = 0;
        phases->get_Count(&count);
        for (int32_t i = 0; i < count && i < 16; ++i) {
            com::Variant phase;
            if (FAILED(phases->get_Item(com::Variant(i).get(), phase.out())) ||
                phase.vt() != VT_BSTR)
                continue;
            com::Ptr<IQzCollection> structures;
            (void)product->GetSupportedDataStructures(phase.get().bstrVal, structures.put());
        }
    }
    com::Ptr<IQzCollection> collection;
    (void)product->get_SupportedECM_IDs(collection.put());
    (void)product->GetPhaseRules(collection.put());
    (void)product->GetSupportedApplicationIDs(collection.put());
    com::Ptr<IQzDetectionRule> rule;
    (void)product->GetDetectionRule(rule.put());
    int32_t location = 0, offset = 0, length = 0;
    QzParameterDiscriminatorEnum discriminator{};
    (void)product->GetParameterInfo(com::Bstr("G1"), com::Bstr("ModulePartNumber"), &location,
                                    &offset, &length, &discriminator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.metadata) std::abort();
    const std::string text = "<" + std::string(reinterpret_cast<const char*>(data), size);
    if (FAILED(setup.metadata.as<IQzFile>()->ReadFile(com::Bstr::fromUtf8(text)))) return 0;
    com::Ptr<IQzCollection> products;
    if (FAILED(setup.metadata->GetAllProductInfo(products.put())) || !products) std::abort();
    int32_t count = 0;
    products->get_Count(&count);
    for (int32_t i = 0; i < count && i < 64; ++i) {
        com::Variant item;
        if (FAILED(products->get_Item(com::Variant(i).get(), item.out()))) continue;
        if (item.vt() != VT_DISPATCH || !item.get().pdispVal) continue;
        com::Ptr<IQzProductInfo> product =
            com::Ptr<IDispatch>(item.get().pdispVal).as<IQzProductInfo>();
        if (product) walkProduct(product);
    }
    return 0;
}
