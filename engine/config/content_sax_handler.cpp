// CConfigFileContentSaxHandler; see content_sax_handler.h.
#include "content_sax_handler.h"

#include <iterator>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/quenfold_messages.h"
#include "config/vocabulary.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "text_conversions.h"
#include "trace_call.h"

namespace config {
namespace {

namespace v = vocabulary;

constexpr const char* kSource = "ConfigFileContentSaxHandler";

std::u16string_view viewOf(const OLECHAR* text, int32_t length) {
    return text && length > 0 ? std::u16string_view(text, std::size_t(length))
                              : std::u16string_view();
}

bool isAnyOf(std::u16string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (v::matches(name, word)) return true;
    return false;
}

}  // namespace

CConfigFileContentSaxHandler::CConfigFileContentSaxHandler() {
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) logger_.reset();
}

CConfigFileContentSaxHandler::~CConfigFileContentSaxHandler() = default;

void CConfigFileContentSaxHandler::clearTables() {
    tis_.clear();
    parameters_.clear();
    operations_.clear();
    groups_.clear();
    lastErrorText_.clear();
    failure_.reset();
    // A file without root attributes or a header must not show the previous file's.
    file_ = CConfigInfoFile{};
    header_.reset();
}

HRESULT CConfigFileContentSaxHandler::startDocument() {
    documentEnded_ = false;
    // A parse stopped by a failure leaves its place behind; a new document starts outside
    // any element.
    open_ = Open::None;
    depth_ = 0;
    elementName_.clear();
    pendingText_.clear();
    tisRecord_.reset();
    parameter_.reset();
    operation_.reset();
    groupRecord_.reset();
    descriptor_ = nullptr;
    value_ = nullptr;
    descriptorPath_.clear();
    descriptorCounter_ = 0;
    insideDataType_ = false;
    return S_OK;
}

HRESULT CConfigFileContentSaxHandler::endDocument() {
    documentEnded_ = true;
    return S_OK;
}

HRESULT CConfigFileContentSaxHandler::characters(const OLECHAR* chars, int32_t charsLength) {
    if (charsLength != 0 && depth_ > 2) pendingText_.append(viewOf(chars, charsLength));
    return S_OK;
}

HRESULT CConfigFileContentSaxHandler::flushText() {
    if (pendingText_.empty()) return S_OK;
    // The text is used where it lies and then cleared, so the buffer keeps its storage for the
    // next element's text.
    HRESULT hr = S_OK;
    try {
        processCharacters(pendingText_);
    } catch (const com::ComError& error) {
        failure_ = error;
        hr = error.hr();
    }
    pendingText_.clear();
    return hr;
}

HRESULT CConfigFileContentSaxHandler::startElement(const OLECHAR*, int32_t,
                                                   const OLECHAR* localName,
                                                   int32_t localNameLength, const OLECHAR*, int32_t,
                                                   ISAXAttributes* attributes) {
    if (const HRESULT hr = flushText(); FAILED(hr)) return hr;
    ++depth_;
    const std::u16string_view name = viewOf(localName, localNameLength);
    if (name.empty()) return E_FAIL;
    elementName_ = name;

    if (depth_ == 1) {
        file_.rootName = elementName_;
    } else if (depth_ == 2) {
        if (v::matches(name, v::tool_interface_spec)) {
            tisRecord_ = std::make_unique<CConfigInfoTIS>();
            open_ = Open::Tis;
        } else if (v::matches(name, v::parameter)) {
            parameter_ = std::make_unique<CConfigInfoParameter>();
            open_ = Open::Parameter;
        } else if (v::matches(name, v::operation)) {
            operation_ = std::make_unique<CConfigInfoOperation>();
            open_ = Open::Operation;
        } else if (v::matches(name, v::compatibility_header)) {
            header_ = std::make_unique<CConfigInfoCompatibilityHeader>();
            open_ = Open::Header;
        } else if (v::matches(name, v::group)) {
            groupRecord_ = std::make_unique<CConfigInfoGroup>();
            open_ = Open::Group;
        } else {
            const std::u16string text = u"Does not process XML Node: " + elementName_;
            logReport(logger_, com::Bstr(text), kSource);
            post(MSG_DIAG_FILE_HAS_UNKNOWN_NODE, text,
                 "CConfigFileContentSaxHandler::startElement(...)", MSGSEV_WARNING);
        }
    } else if (open_ == Open::Parameter && parameter_) {
        if (depth_ == 3 && v::matches(name, v::data_type)) {
            insideDataType_ = true;
            parameter_->dataType = std::make_unique<CConfigInfoExtData>();
            descriptor_ = parameter_->dataType.get();
            descriptorPath_.assign(v::data_type.begin(), v::data_type.end());
            parameter_->descriptors.clear();
            descriptorCounter_ = 0;
        } else if (depth_ >= 4 && insideDataType_) {
            if (isAnyOf(name, {v::data_type, v::element_type, v::x_element_type, v::y_element_type,
                               v::z_element_type})) {
                openDescriptor(name, kKindNone);
            } else if (v::matches(name, v::value) && descriptor_ &&
                       descriptor_->kind == kKindEnumeration) {
                descriptor_->values.push_back(
                    std::make_unique<CConfigInfoExtDataEnumerationValue>());
                value_ = descriptor_->values.back().get();
            }
        }
    }
    return processAttributes(attributes);
}

void CConfigFileContentSaxHandler::openDescriptor(std::u16string_view name, int32_t kind) {
    descriptorPath_ += u',';
    descriptorPath_ += name;
    auto descriptor = std::make_unique<CConfigInfoExtData>();
    descriptor->path = descriptorPath_;
    descriptor->index = descriptorCounter_;
    descriptor->kind = kind;
    descriptor_ = descriptor.get();
    parameter_->descriptors[descriptorCounter_++] = std::move(descriptor);
}

HRESULT CConfigFileContentSaxHandler::processAttributes(ISAXAttributes* attributes) {
    if (!attributes) return E_FAIL;
    int32_t count = 0;
    attributes->getLength(&count);
    for (int32_t i = 0; i < count; ++i) {
        const OLECHAR* name = nullptr;
        const OLECHAR* value = nullptr;
        int32_t nameLength = 0, valueLength = 0;
        if (FAILED(attributes->getLocalName(i, &name, &nameLength)) ||
            FAILED(attributes->getValue(i, &value, &valueLength)))
            continue;
        const std::u16string_view nameText = viewOf(name, nameLength);
        const std::u16string_view valueText = viewOf(value, valueLength);
        if (nameText.empty() || valueText.empty()) continue;
        processAttribute(nameText, valueText);
    }
    return S_OK;
}

void CConfigFileContentSaxHandler::processAttribute(std::u16string_view name,
                                                    std::u16string_view value) {
    bool known = false;
    if (depth_ == 1) {
        known = true;
        if (v::matches(name, v::crc))
            file_.crc = value;
        else if (v::matches(name, v::version))
            file_.version = value;
        else if (v::matches(name, v::release_status))
            file_.releaseStatus = value;
        else if (v::matches(name, v::creation_date))
            file_.creationDate = value;
        else if (v::matches(name, v::description))
            file_.description += value;
        else
            known = false;
    } else if (depth_ == 2) {
        const bool isName = v::matches(name, v::name);
        const bool isId = v::matches(name, v::id);
        switch (open_) {
            case Open::Tis:
                if (isName) tisRecord_->name = value;
                if (isId) tisRecord_->id = decimalValue(value);
                known = isName || isId;
                break;
            case Open::Operation:
                if (isName) operation_->name = value;
                if (isId) operation_->id = decimalValue(value);
                known = isName || isId;
                break;
            case Open::Group:
                if (isName) groupRecord_->name = value;
                if (isId) groupRecord_->id = decimalValue(value);
                known = isName || isId;
                break;
            case Open::Parameter:
                if (isName) parameter_->name = value;
                known = isName;
                break;
            default:
                break;
        }
    } else {
        if (open_ == Open::Parameter && parameter_ && insideDataType_)
            processDataTypeAttribute(name, value);
        return;
    }
    if (!known)
        logReport(logger_,
                  com::Bstr(u"CConfigFileContentSaxHandler::processAttributes(...) has not "
                            u"supported Attribute Node: " +
                            std::u16string(name)),
                  kSource);
}

void CConfigFileContentSaxHandler::processDataTypeAttribute(std::u16string_view name,
                                                            std::u16string_view value) {
    if (v::matches(name, v::type)) {
        const int32_t kind = DataTypeCode(value);
        if (v::matches(elementName_, v::data_type)) parameter_->kind = kind;
        if (descriptor_) descriptor_->kind = kind;
    } else if (v::matches(name, v::name) && v::matches(elementName_, v::contiguous_field)) {
        openDescriptor(value, kKindContiguousField);
        descriptor_->name = value;
    } else if (v::matches(name, v::numeric_value)) {
        if (value_) value_->numericValue = com::Variant(upperHex(uint32_t(decimalValue(value))));
    } else if (v::matches(name, v::symbolic_value)) {
        if (value_) value_->symbolicValue = com::Variant(value);
    }
}

void CConfigFileContentSaxHandler::processCharacters(std::u16string_view text) {
    switch (open_) {
        case Open::Tis:
            if (tisRecord_) processTisText(text);
            break;
        case Open::Operation:
            if (operation_) processOperationText(text);
            break;
        case Open::Parameter:
            if (!parameter_) break;
            if (insideDataType_)
                processDescriptorText(text);
            else
                processParameterText(text);
            break;
        case Open::Header:
            if (header_) processHeaderText(text);
            break;
        case Open::Group:
            if (groupRecord_ && v::matches(elementName_, v::description))
                groupRecord_->description += text;
            break;
        case Open::None:
            break;
    }
}

void CConfigFileContentSaxHandler::addExtra(RecordDictionary& extras, std::u16string_view text) {
    const com::Variant key{std::u16string_view(elementName_)};
    const com::Variant value = typedText(text);
    extras.add(&key.get(), &value.get());
}

void CConfigFileContentSaxHandler::processTisText(std::u16string_view text) {
    CConfigInfoTIS& r = *tisRecord_;
    const std::u16string_view n = elementName_;
    if (v::matches(n, v::description))
        r.description += text;
    else if (v::matches(n, v::extension_of_tis_id))
        r.extensionOfTisId = decimalValue(text);
    else if (v::matches(n, v::user_selectable_parm_id))
        r.userSelectableParmId = decimalValue(text);
    else if (v::matches(n, v::feature_active_parm_id))
        r.featureActiveParmId = decimalValue(text);
    else if (v::matches(n, v::release_status))
        r.releaseStatus = text;
    else if (v::matches(n, v::uses_parm_ids))
        r.usesParmIds = text;
    else if (v::matches(n, v::uses_operation_ids))
        r.usesOperationIds = text;
    else if (v::matches(n, v::controls_parm_ids))
        r.controlsParmIds = com::Variant(text);
    else
        addExtra(r.extras, text);
}

void CConfigFileContentSaxHandler::processParameterText(std::u16string_view text) {
    CConfigInfoParameter& r = *parameter_;
    const std::u16string_view n = elementName_;
    if (v::matches(n, v::id))
        r.id = decimalValue(text);
    else if (v::matches(n, v::description))
        r.description += text;
    else if (v::matches(n, v::release_status))
        r.releaseStatus = com::Variant(text);
    else if (v::matches(n, v::accessible_by_id))
        r.accessibleById = com::Variant(v::isTrue(text));
    else if (v::matches(n, v::group_ids))
        r.groupIds = text;
    else if (v::matches(n, v::primary_tis_id))
        r.primaryTisId = convertedText(text, VT_I4);
    else if (v::matches(n, v::security_domains))
        r.securityDomains = com::Variant(text);
    else if (v::matches(n, v::mandatory_save_and_restore))
        r.mandatorySaveAndRestore = convertedText(text, VT_BOOL);
    else if (v::matches(n, v::audit_trail_code))
        r.auditTrailCode = convertedText(text, VT_I2);
    else if (v::matches(n, v::subfile))
        r.subfile = decimalValue(text);
    else if (v::matches(n, v::itn))
        r.itn = hexValue(text);
    else if (v::matches(n, v::ntn))
        r.ntn = hexValue(text);
    else if (v::matches(n, v::offset))
        r.offset = decimalValue(text);
    else
        addExtra(r.extras, text);
}

void CConfigFileContentSaxHandler::processDescriptorText(std::u16string_view text) {
    const std::u16string_view n = elementName_;
    if (v::matches(n, v::description)) {
        if (value_) {
            com::Bstr joined(std::u16string(com::bstrView(value_->description.get().bstrVal)) +
                             std::u16string(text));
            value_->description = com::Variant(joined.view());
        } else if (descriptor_) {
            descriptor_->description += text;
        }
        return;
    }
    if (!descriptor_) return;
    CConfigInfoExtData& d = *descriptor_;
    if (isAnyOf(n, {v::data_length, v::element_count, v::num_elements, v::max_num_elements,
                    v::max_length}))
        d.size = convertedText(text, VT_I4);
    else if (isAnyOf(n, {v::value_relative_length, v::value_relative_num_elements}))
        d.size = com::Variant(text);
    else if (v::matches(n, v::sign))
        d.isSigned = !v::isUnsigned(text);
    else if (v::matches(n, v::display_format))
        d.displayFormat = text;
    else if (v::matches(n, v::display_resolution))
        d.displayResolution = text;
    else if (v::matches(n, v::engr_units))
        d.engrUnits = text;
    else if (v::matches(n, v::engr_max))
        d.engrMax = convertedText(text, VT_R8);
    else if (v::matches(n, v::engr_min))
        d.engrMin = convertedText(text, VT_R8);
    else if (v::matches(n, v::scalar_multiplier))
        d.scalarMultiplier = convertedText(text, VT_R8);
    else if (v::matches(n, v::scalar_offset))
        d.scalarOffset = convertedText(text, VT_R8);
    else if (v::matches(n, v::inverse_scalar))
        d.inverseScalar = v::isTrue(text);
    else if (v::matches(n, v::min_resolution))
        d.minResolution = convertedText(text, VT_R8);
    else if (v::matches(n, v::bit_number))
        d.bitNumber = convertedText(text, VT_I4);
    else if (v::matches(n, v::legacy_style))
        d.legacyStyle = convertedText(text, VT_BOOL);
    else if (v::matches(n, v::related_block_name))
        d.relatedBlockName = com::Variant(text);
    else if (v::matches(n, v::related_x_axis_id))
        d.relatedXAxisId = convertedText(text, VT_I4);
    else if (v::matches(n, v::related_y_axis_id))
        d.relatedYAxisId = convertedText(text, VT_I4);
    else if (v::matches(n, v::field_parm_ids))
        d.fieldParmIds = text;
    else if (v::matches(n, v::symbol_for_value_0))
        d.symbolForValue0 = com::Variant(text);
    else if (v::matches(n, v::symbol_for_value_1))
        d.symbolForValue1 = com::Variant(text);
    else if (v::matches(n, v::starting_address))
        d.startingAddress = com::Variant(text);
}

void CConfigFileContentSaxHandler::processOperationText(std::u16string_view text) {
    CConfigInfoOperation& r = *operation_;
    const std::u16string_view n = elementName_;
    if (v::matches(n, v::description))
        r.description += text;
    else if (v::matches(n, v::input_arg_ids))
        r.inputArgIds = text;
    else if (v::matches(n, v::output_arg_ids))
        r.outputArgIds = text;
    else if (v::matches(n, v::response_codes))
        r.responseCodes = text;
    else if (v::matches(n, v::security_domains))
        r.securityDomains = text;
    else if (v::matches(n, v::primary_tis_id))
        r.primaryTisId = decimalValue(text);
    else if (v::matches(n, v::release_status))
        r.releaseStatus = text;
    else if (v::matches(n, v::audit_trail_code))
        r.auditTrailCode = decimalValue(text);
    else
        addExtra(r.extras, text);
}

void CConfigFileContentSaxHandler::processHeaderText(std::u16string_view text) {
    CConfigInfoCompatibilityHeader& h = *header_;
    const std::u16string_view n = elementName_;
    const std::pair<std::string_view, std::u16string*> texts[] = {
        {v::calibration_version, &h.calibrationVersion},
        {v::module_name, &h.moduleName},
        {v::first_prod_cfg_file_version, &h.firstProdCfgFileVersion},
        {v::product_id, &h.productId},
        {v::interface_level, &h.interfaceLevel},
        {v::creation_date, &h.creationDate},
        {v::start_boot_loader_version, &h.startBootLoaderVersion},
        {v::end_boot_loader_version, &h.endBootLoaderVersion},
        {v::byte_order, &h.byteOrder},
        {v::file_descriptor, &h.fileDescriptor}};
    if (v::matches(n, v::module_part_number)) {
        h.modulePartNumber = decimalValue(text);
        return;
    }
    for (const auto& [word, field] : texts)
        if (v::matches(n, word)) *field = text;
}

HRESULT CConfigFileContentSaxHandler::endElement(const OLECHAR*, int32_t, const OLECHAR* localName,
                                                 int32_t localNameLength, const OLECHAR*, int32_t) {
    if (const HRESULT hr = flushText(); FAILED(hr)) return hr;
    const std::u16string_view name = viewOf(localName, localNameLength);
    if (name.empty()) {
        --depth_;
        elementName_.clear();
        return E_FAIL;
    }
    return kernel::guardMethod(
        "CConfigFileContentSaxHandler::endElement", CLSID_ConfigFileContentSaxHandler, [&] {
            elementName_ = name;
            if (depth_ == 1) {
                open_ = Open::None;
            } else if (depth_ == 2) {
                closeRecord();
            } else if (open_ == Open::Parameter && parameter_ && insideDataType_) {
                if (v::matches(name, v::data_type)) {
                    insideDataType_ = false;
                    descriptorPath_.clear();
                    descriptor_ = nullptr;
                } else if (isAnyOf(name, {v::element_type, v::contiguous_field, v::x_element_type,
                                          v::y_element_type, v::z_element_type})) {
                    const std::size_t comma = descriptorPath_.rfind(u',');
                    if (comma != std::u16string::npos && comma > 0) descriptorPath_.resize(comma);
                    descriptor_ = nullptr;
                    if (v::matches(name, v::y_element_type) ||
                        v::matches(name, v::z_element_type)) {
                        const int32_t back = descriptorCounter_ - 2;
                        const auto found = parameter_->descriptors.find(back);
                        descriptor_ = back < 0 ? parameter_->dataType.get()
                                      : found != parameter_->descriptors.end() ? found->second.get()
                                                                               : nullptr;
                    }
                } else if (v::matches(name, v::value)) {
                    value_ = nullptr;
                }
            }
            --depth_;
            elementName_.clear();
            return S_OK;
        });
}

template <class Record>
bool CConfigFileContentSaxHandler::storeRecord(std::map<int32_t, std::unique_ptr<Record>>& table,
                                               std::unique_ptr<Record>& record) {
    if (!record) return true;
    // Files list their records by rising identifier, so the place is mostly the end.
    const int32_t id = record->id;
    auto place = table.end();
    if (!table.empty() && std::prev(place)->first >= id) {
        place = table.lower_bound(id);
        if (place != table.end() && place->first == id) return false;
    }
    table.emplace_hint(place, id, std::move(record));
    return true;
}

void CConfigFileContentSaxHandler::closeRecord() {
    const Open kind = open_;
    open_ = Open::None;
    switch (kind) {
        case Open::Tis:
            if (!storeRecord(tis_, tisRecord_))
                reportDuplicate(u"Invalid configuration file " + tisRecord_->name +
                                u" has a duplicate ID.");
            break;
        case Open::Operation:
            if (!storeRecord(operations_, operation_))
                reportDuplicate(u"Invalid configuration file - " + operation_->name +
                                u" has a duplicate ID.");
            break;
        case Open::Parameter:
            descriptor_ = nullptr;
            value_ = nullptr;
            insideDataType_ = false;
            if (!storeRecord(parameters_, parameter_))
                reportDuplicate(u"Invalid configuration file - " + parameter_->name +
                                u" has a duplicate ID.");
            break;
        case Open::Group:
            if (!storeRecord(groups_, groupRecord_))
                reportDuplicate(u"Invalid configuration file - " + groupRecord_->name +
                                u" has a duplicate ID.");
            break;
        default:
            break;
    }
}

void CConfigFileContentSaxHandler::reportDuplicate(const std::u16string& text) {
    logReport(logger_, com::Bstr(text), kSource);
    post(MSG_DIAG_FILE_HAS_DUPLICATEID, text, "Read the Configuration File.", MSGSEV_ERROR);
    lastErrorText_ = text;
    kernel::raiseError(E_INVALIDARG, iidOf<ISAXContentHandler>(), "%s",
                       com::Bstr(text).ansi().c_str());
}

void CConfigFileContentSaxHandler::post(int32_t identifier, const std::u16string& text,
                                        const char* function, MsgSeverityTypeEnum severity) {
    if (!messages_ && FAILED(com::createInstance("Halvard.MsgManager", messages_))) {
        messages_.reset();
        return;
    }
    try {
        PostDiagnosticMessage(messages_, identifier, group_, kConfigFileOriginator,
                              MSGREQ_INFORMATION, com::Bstr(text), com::Bstr(function), severity,
                              nullptr, com::Bstr(kSource), __LINE__);
    } catch (const com::ComError&) {
        // A report that cannot be posted is still logged and kept; the parse decides alone.
    }
}

}  // namespace config
