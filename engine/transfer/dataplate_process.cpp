// CDataplateProcess and CWend45DataplateProcess; see transfer/dataplate_process.h.
#include "transfer/dataplate_process.h"

#include "com/bstr.h"
#include "com/com_error.h"
#include "entity_values.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Row names that LoadDataPlateParameters adds with the value "0" when defaults are asked for and
// the configuration lists no row of that name.
constexpr std::u16string_view kSerialNumberRow = u"ECMSerialNumber";
constexpr std::u16string_view kPartNumberRow = u"ECMPartNumber";

// The text of the node's attribute at `index` (empty when it has none there).
std::u16string dataplateAttributeText(IXMLDOMNode* node, int32_t index) {
    com::Ptr<IXMLDOMNamedNodeMap> attributes;
    com::check(node->get_attributes(attributes.put()));
    int32_t count = 0;
    // A node without an attribute map, or with too few attributes, gives an empty string instead
    // of an error, so a node with one attribute loads as a name with an empty value.
    if (!attributes || FAILED(attributes->get_length(&count)) || index >= count) return {};
    com::Ptr<IXMLDOMNode> attribute;
    com::check(attributes->get_item(index, attribute.put()));
    com::Bstr text;
    if (attribute) com::check(attribute->get_text(text.out()));
    return text.str();
}

}  // namespace

CDataplateProcess::CDataplateProcess(CConfigurationSetting* configuration)
    : CAdjustmentProcess(configuration) {}

// Rebuilds parameters_ from scratch, Parameter nodes first and YorlParameter nodes after them,
// then picks up the serial number process's timeout and retries. Attributes are taken by position,
// 0 for the name and 1 for the value, so their order in the configuration matters and their names
// do not.
HRESULT CDataplateProcess::LoadDataPlateParameters(bool addDefaults) {
    return kernel::guardRoutine("CDataplateProcess::LoadDataPlateParameters", [&] {
        if (!configuration()) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        parameters_.clear();
        for (std::u16string_view path : {u"DataPlate/Parameter", u"DataPlate/YorlParameter"}) {
            com::Ptr<IXMLDOMNodeList> nodes = configuration()->GetConfigurationItems(path);
            int32_t count = 0;
            if (nodes) com::check(nodes->get_length(&count));
            // Cancelling ends the loading early and leaves the rows read so far in parameters_.
            for (int32_t i = 0; i < count && !cancelled(); ++i) {
                com::Ptr<IXMLDOMNode> node;
                com::check(nodes->get_item(i, node.put()));
                if (node)
                    parameters_.push_back({dataplateAttributeText(node.get(), 0),
                                           dataplateAttributeText(node.get(), 1)});
            }
        }
        if (addDefaults) {
            for (std::u16string_view name : {kSerialNumberRow, kPartNumberRow}) {
                bool present = false;
                // The match is exact, case included. A row that is present keeps its own value,
                // even an empty one.
                for (const Row& row : parameters_) present = present || row.name == name;
                if (!present) parameters_.push_back({std::u16string(name), u"0"});
            }
        }
        const std::u16string_view process = u"DataPlate/ECMSerialNumberProcess";
        com::Variant timeout, retries;
        // The member changes only when the lookup returns 0 and the value is a string; otherwise
        // it keeps what it held before. The same holds for the retries below.
        if (configuration()->GetNamedNodeAttributeValue(u"timeout", process, timeout.out()) == 0 &&
            timeout.vt() == VT_BSTR)
            readTimeout_ = LeadingDecimal(com::Bstr::copyOf(timeout.get().bstrVal).ansi());
        if (configuration()->GetNamedNodeAttributeValue(u"retries", process, retries.out()) == 0 &&
            retries.vt() == VT_BSTR)
            readRetries_ = LeadingDecimal(com::Bstr::copyOf(retries.get().bstrVal).ansi());
        return S_OK;
    });
}

// Writes each loaded row to the destination entity named "ConfigFile." plus the row's name, so a
// row ECMSerialNumber goes to ConfigFile.ECMSerialNumber. Cancelling before the start sends no
// progress message and touches nothing.
HRESULT CWend45DataplateProcess::PostProcess(com::Ptr<IQzAmbrel>&,
                                             com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CWend45DataplateProcess::PostProcess", [&] {
        if (cancelled()) return S_OK;
        SendProgressMsg(messageFactory(), MSG_PROG_START_DP_POSTPROCESS, group(), MSG_ORIG_YORL,
                        u"Processing the Data Plate updates...", MSGPROG_MINOR, nullptr);
        // No defaults here: a "0" added for a missing serial or part number would be written over
        // the module's own value by the loop below.
        LoadDataPlateParameters(false);
        if (!destination) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        // The cache mode has to be set before the first value is put, since it is meant to govern
        // the writes in the loop.
        com::check(destination->put_DefaultCacheMode(writeThru), destination.get(),
                   iidOf<IQzAmbrel>());
        logProgramming("YORL Updating data plate", "DataplateProcess", __LINE__);
        for (const Row& row : parameters()) {
            // Cancelling takes effect between rows; values already put are not rolled back.
            if (cancelled()) break;
            com::Ptr<IQzCalEntity> entity;
            com::check(destination->GetEntityByName(nullptr, com::Bstr(u"ConfigFile." + row.name),
                                                    entity.put()),
                       destination.get(), iidOf<IQzAmbrel>());
            // A missing entity and one that does not offer IQzCalValueEntity both end as a null
            // value, and so in the same error. Rows ahead of the failing one have already been
            // written.
            auto value = entity ? entity.as<IQzCalValueEntity>() : nullptr;
            if (!value)
                kernel::raiseError(E_FAIL, IID_IQzYorl, "The entity ConfigFile.%s holds no value.",
                                   com::Bstr(row.name).ansi().c_str());
            com::check(value->put_ScaledValue(com::Bstr(row.value)), value.get(),
                       iidOf<IQzCalValueEntity>());
        }
        SendProgressMsg(messageFactory(), MSG_PROG_END_DP_POSTPROCESS, group(), MSG_ORIG_YORL,
                        u"Successfully completed Data Plate updates.", MSGPROG_MINOR, nullptr);
        return S_OK;
    });
}

}  // namespace transfer
