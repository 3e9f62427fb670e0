// CConfigFileContentSaxHandler; see content_sax_handler.h.
#include "content_sax_handler.h"

#include "base/text.h"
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

// A null pointer or a length of zero or less gives an empty view, so a negative length is never
// turned into a huge unsigned one.
std::u16string_view viewOf(const OLECHAR* text, int32_t length) {
    return text && length > 0 ? std::u16string_view(text, std::size_t(length))
                              : std::u16string_view();
}

bool isAnyOf(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (name == word) return true;
    return false;
}

// The number a value element's conversion gives, as the record keeps it.
int32_t convertedInt(std::string_view text) {
    // The member read from the variant must be the one that belongs to the requested type: lVal
    // goes with VT_I4, and the three helpers below pair iVal, dblVal and boolVal with theirs.
    return convertedText(text, VT_I4).get().lVal;
}
int16_t convertedShort(std::string_view text) {
    return convertedText(text, VT_I2).get().iVal;
}
double convertedDouble(std::string_view text) {
    return convertedText(text, VT_R8).get().dblVal;
}
bool convertedBool(std::string_view text) {
    // The test is against VARIANT_FALSE and not against 1, because a VARIANT_BOOL that is true
    // holds -1.
    return convertedText(text, VT_BOOL).get().boolVal != VARIANT_FALSE;
}

}  // namespace

CConfigFileContentSaxHandler::CConfigFileContentSaxHandler() {
    // The logger is optional: when it cannot be made, the pointer is emptied and construction goes
    // on.
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) logger_.reset();
}

CConfigFileContentSaxHandler::~CConfigFileContentSaxHandler() = default;

// Drops the results of earlier parses together with the storage behind them. The order matters:
// tables, file data, header and open-record pointers all refer to pooled records or kept texts, so
// they are emptied before the pools and `texts_` are reset. startDocument does not call this, so
// records of a further document join those already in the tables unless this is called in between.
void CConfigFileContentSaxHandler::clearTables() {
    tis_.clear();
    parameters_.clear();
    operations_.clear();
    groups_.clear();
    lastErrorText_.clear();
    failure_.reset();
    // A file without root attributes or a header must not show the previous file's.
    file_ = CConfigInfoFile{};
    header_ = nullptr;
    // Nothing may point into the pools any more.
    forgetOpenRecords();
    tisPool_.reset();
    parameterPool_.reset();
    operationPool_.reset();
    groupPool_.reset();
    headerPool_.reset();
    descriptorPool_.reset();
    valuePool_.reset();
    texts_.reset();
}

// Only the pointers are cleared. The records they name stay in their pools until clearTables
// resets these.
void CConfigFileContentSaxHandler::forgetOpenRecords() {
    tisRecord_ = nullptr;
    parameter_ = nullptr;
    operation_ = nullptr;
    groupRecord_ = nullptr;
    descriptor_ = nullptr;
    value_ = nullptr;
}

// Resets the position within the document and nothing else: the tables, `file_`, `header_`,
// `failure_` and `lastErrorText_` keep what they hold.
HRESULT CConfigFileContentSaxHandler::startDocument() {
    documentEnded_ = false;
    // A parse stopped by a failure leaves its place behind; a new document starts outside
    // any element.
    open_ = Open::None;
    depth_ = 0;
    elementName_.clear();
    pendingText_.clear();
    forgetOpenRecords();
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
    // Text directly in the root or in a record element is dropped, since values sit at depth 3 and
    // below. Testing here as well as in charactersUtf8 saves the conversion of text that would be
    // thrown away.
    if (charsLength == 0 || depth_ <= 2) return S_OK;
    // The buffer shared with the element-name events can be used here, because charactersUtf8
    // copies the text into `pendingText_` before the next event overwrites it.
    wideEventName_ = base::utf16ToUtf8(viewOf(chars, charsLength));
    return charactersUtf8(wideEventName_);
}

// A SAX parser may deliver one text in several pieces, so pieces are only collected here and
// flushText handles them as a whole. A value that arrives as "12" and "34" is thus converted once,
// as 1234, and not as two numbers of which the second would win.
HRESULT CConfigFileContentSaxHandler::charactersUtf8(std::string_view text) {
    if (!text.empty() && depth_ > 2) pendingText_.append(text);
    return S_OK;
}

// Both element events call this first, while `elementName_` still names the element the text
// belongs to. If the name changed before the flush, the text would be stored under the wrong
// element.
HRESULT CConfigFileContentSaxHandler::flushText() {
    if (pendingText_.empty()) return S_OK;
    // The text is used where it lies and then cleared, so the buffer keeps its storage for the
    // next element's text.
    HRESULT hr = S_OK;
    try {
        processCharacters(pendingText_);
    } catch (const com::ComError& error) {
        // The error is kept whole in `failure_`, as the HRESULT returned to the parser carries
        // only its code.
        failure_ = error;
        hr = error.hr();
    }
    pendingText_.clear();
    return hr;
}

// Turns the UTF-16 event into the UTF-8 form that startElementWith takes, so both kinds of event
// follow one path from there on.
HRESULT CConfigFileContentSaxHandler::startElement(const OLECHAR*, int32_t,
                                                   const OLECHAR* localName,
                                                   int32_t localNameLength, const OLECHAR*, int32_t,
                                                   ISAXAttributes* attributes) {
    wideEventAttributes_.clear();
    if (attributes) {
        int32_t count = 0;
        attributes->getLength(&count);
        // The buffer grows before the loop and not inside it, because `wideEventAttributes_` holds
        // views into these strings and a resize in between would leave earlier views dangling.
        // Attribute i uses the slots 2i and 2i + 1, so attribute 3 has its name in slot 6 and its
        // value in slot 7. The buffer never shrinks here, which lets later elements reuse the
        // storage.
        if (wideEventTexts_.size() < 2 * std::size_t(std::max(count, 0)))
            wideEventTexts_.resize(2 * std::size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            const OLECHAR* name = nullptr;
            const OLECHAR* value = nullptr;
            int32_t nameLength = 0, valueLength = 0;
            // An attribute that cannot be read is left out while the rest of the element is still
            // handled.
            if (FAILED(attributes->getLocalName(i, &name, &nameLength)) ||
                FAILED(attributes->getValue(i, &value, &valueLength)))
                continue;
            std::string& nameText = wideEventTexts_[2 * std::size_t(i)];
            std::string& valueText = wideEventTexts_[2 * std::size_t(i) + 1];
            nameText = base::utf16ToUtf8(viewOf(name, nameLength));
            valueText = base::utf16ToUtf8(viewOf(value, valueLength));
            wideEventAttributes_.push_back({{}, nameText, nameText, valueText});
        }
    }
    wideEventName_ = base::utf16ToUtf8(viewOf(localName, localNameLength));
    return startElementWith(wideEventName_, wideEventAttributes_, attributes != nullptr);
}

HRESULT CConfigFileContentSaxHandler::startElementUtf8(
    std::string_view, std::string_view localName, std::string_view,
    std::span<const SAXUtf8Attribute> attributes) {
    return startElementWith(localName, attributes, true);
}

// The depth decides what an element means: 1 is the root, 2 opens a record and sets `open_`, and
// deeper elements matter here only inside a parameter's data type. Plain value elements need no
// work beyond their name, as their text arrives later through flushText and processCharacters.
HRESULT CConfigFileContentSaxHandler::startElementWith(std::string_view name,
                                                       std::span<const SAXUtf8Attribute> attributes,
                                                       bool attributesGiven) {
    // A failure returns before the depth changes, so the position no longer matches the document.
    // The parse cannot be continued after it; startDocument sets the position anew.
    if (const HRESULT hr = flushText(); FAILED(hr)) return hr;
    ++depth_;
    // The nameless element has already been counted, and endElementUtf8 counts it off again before
    // it returns E_FAIL, so the depth stays balanced.
    if (name.empty()) return E_FAIL;
    elementName_ = name;

    if (depth_ == 1) {
        file_.rootName = keep(name);
    } else if (depth_ == 2) {
        if (v::matches(name, v::tool_interface_spec)) {
            tisRecord_ = tisPool_.make();
            open_ = Open::Tis;
        } else if (v::matches(name, v::parameter)) {
            parameter_ = parameterPool_.make();
            open_ = Open::Parameter;
        } else if (v::matches(name, v::operation)) {
            operation_ = operationPool_.make();
            open_ = Open::Operation;
        } else if (v::matches(name, v::compatibility_header)) {
            // The header goes straight into `header_` and is not stored at its end tag as the
            // other records are. A second header in the file replaces the first.
            header_ = headerPool_.make();
            open_ = Open::Header;
        } else if (v::matches(name, v::group)) {
            groupRecord_ = groupPool_.make();
            open_ = Open::Group;
        } else {
            // `open_` stays None for an unknown node, so the text of everything below it is
            // dropped by processCharacters. The node is reported as a warning and the parse goes
            // on.
            const std::u16string text = u"Does not process XML Node: " + base::utf8ToUtf16(name);
            logReport(logger_, com::Bstr(text), kSource);
            post(MSG_DIAG_FILE_HAS_UNKNOWN_NODE, text,
                 "CConfigFileContentSaxHandler::startElement(...)", MSGSEV_WARNING);
        }
    } else if (open_ == Open::Parameter && parameter_) {
        // The data type's own descriptor is held in `parameter_->dataType`, while those nested in
        // it go to `parameter_->descriptors`. Path, list and counter restart here, so indexes
        // count from 0 for each parameter.
        if (depth_ == 3 && v::matches(name, v::data_type)) {
            insideDataType_ = true;
            parameter_->dataType = descriptorPool_.make();
            descriptor_ = parameter_->dataType;
            descriptorPath_.assign(v::data_type);
            parameter_->descriptors.clear();
            descriptorCounter_ = 0;
        } else if (depth_ >= 4 && insideDataType_) {
            // A contiguous_field is missing from this list because its descriptor needs the
            // field's name, which is known only once processDataTypeAttribute sees the attribute.
            if (isAnyOf(name, {v::data_type, v::element_type, v::x_element_type, v::y_element_type,
                               v::z_element_type})) {
                openDescriptor(name, kKindNone);
            } else if (v::matches(name, v::value) && descriptor_ &&
                       descriptor_->kind == kKindEnumeration) {
                CConfigInfoExtDataEnumerationValue* value = valuePool_.make();
                // The values form a singly linked list in file order. The descriptor keeps its
                // tail, so appending needs no walk, and the first value sets head and tail alike.
                if (descriptor_->lastValue)
                    descriptor_->lastValue->next = value;
                else
                    descriptor_->firstValue = value;
                descriptor_->lastValue = value;
                ++descriptor_->valueCount;
                // While `value_` is set, numeric and symbolic attributes and description texts go
                // to this value. Its end tag clears the pointer.
                value_ = value;
            }
        }
    }
    // Attributes come last because they fill the record, descriptor or value opened above. A type
    // attribute read here also sets the descriptor's kind before its child elements arrive, and
    // the test for enumeration values relies on that.
    for (const SAXUtf8Attribute& attribute : attributes)
        if (!attribute.localName.empty() && !attribute.value.empty())
            processAttribute(attribute.localName, attribute.value);
    // An event without an attribute object has been handled in full by now, yet it still reports
    // E_FAIL.
    return attributesGiven ? S_OK : E_FAIL;
}

// Needs an open parameter, which both callers have checked. The new descriptor becomes the current
// one, and its path is the parent's path plus a comma and `name`: an element_type directly in the
// data type gets data_type, a comma, then element_type.
void CConfigFileContentSaxHandler::openDescriptor(std::string_view name, int32_t kind) {
    descriptorPath_ += ',';
    descriptorPath_ += name;
    CConfigInfoExtData* descriptor = descriptorPool_.make();
    // `descriptorPath_` goes on changing as elements open and close, so the descriptor gets a kept
    // text of its own.
    descriptor->path = keep(descriptorPath_);
    descriptor->index = descriptorCounter_;
    descriptor->kind = kind;
    descriptor_ = descriptor;
    // The counter runs from 0 with every nested descriptor, so the index is the place.
    parameter_->descriptors.push_back(descriptor);
    ++descriptorCounter_;
}

void CConfigFileContentSaxHandler::processAttribute(std::string_view name, std::string_view value) {
    bool known = false;
    if (depth_ == 1) {
        // Assumes a match and takes it back in the last branch, which saves setting the flag in
        // each of the others.
        known = true;
        if (v::matches(name, v::crc))
            file_.crc = keep(value);
        else if (v::matches(name, v::version))
            file_.version = keep(value);
        else if (v::matches(name, v::release_status))
            file_.releaseStatus = keep(value);
        else if (v::matches(name, v::creation_date))
            file_.creationDate = keep(value);
        else if (v::matches(name, v::description))
            file_.description = texts_.join(file_.description, value);
        else
            known = false;
    } else if (depth_ == 2) {
        // The record pointers are used below without a null test, because startElementWith sets
        // `open_` and the matching pointer together. A parameter takes just its name here; its ID
        // comes from a child element, in processParameterText.
        const bool isName = v::matches(name, v::name);
        const bool isId = v::matches(name, v::id);
        switch (open_) {
            case Open::Tis:
                if (isName) tisRecord_->name = keep(value);
                if (isId) tisRecord_->id = decimalValue(value);
                known = isName || isId;
                break;
            case Open::Operation:
                if (isName) operation_->name = keep(value);
                if (isId) operation_->id = decimalValue(value);
                known = isName || isId;
                break;
            case Open::Group:
                if (isName) groupRecord_->name = keep(value);
                if (isId) groupRecord_->id = decimalValue(value);
                known = isName || isId;
                break;
            case Open::Parameter:
                if (isName) parameter_->name = keep(value);
                known = isName;
                break;
            default:
                break;
        }
    } else {
        // Attributes below the record level count only inside a data type. The return skips the
        // log entry, so other attributes at this depth pass without a report.
        if (open_ == Open::Parameter && parameter_ && insideDataType_)
            processDataTypeAttribute(name, value);
        return;
    }
    if (!known)
        logReport(logger_,
                  com::Bstr(u"CConfigFileContentSaxHandler::processAttributes(...) has not "
                            u"supported Attribute Node: " +
                            base::utf8ToUtf16(name)),
                  kSource);
}

// Handles attributes of the data type element and of everything nested in it. `elementName_` tells
// which element they sit on, where the attribute's name alone would not be enough.
void CConfigFileContentSaxHandler::processDataTypeAttribute(std::string_view name,
                                                            std::string_view value) {
    if (v::matches(name, v::type)) {
        // A type name outside the table gives the code 0. On a data_type element the kind is
        // stored twice, in the parameter and in the current descriptor.
        const int32_t kind = DataTypeCode(value);
        if (v::matches(elementName_, v::data_type)) parameter_->kind = kind;
        if (descriptor_) descriptor_->kind = kind;
    } else if (v::matches(name, v::name) && v::matches(elementName_, v::contiguous_field)) {
        // The path is extended with the field's name and not with the element's, so sibling fields
        // get different paths. openDescriptor also makes the new descriptor current, which is why
        // its name can be set right after.
        openDescriptor(value, kKindContiguousField);
        descriptor_->name = keep(value);
    } else if (v::matches(name, v::numeric_value)) {
        // Without a current value the attribute is ignored, as happens to a value element outside
        // an enumeration.
        if (value_) value_->numericValue = uint32_t(decimalValue(value));
    } else if (v::matches(name, v::symbolic_value)) {
        if (value_) value_->symbolicValue = keep(value);
    }
}

// Chooses the handler by the record that is open; the handler then chooses the field by
// `elementName_`. Inside a data type the text belongs to a descriptor or value, otherwise to the
// parameter itself.
void CConfigFileContentSaxHandler::processCharacters(std::string_view text) {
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
            // The description is the one text kept for a group, and the group's other child
            // elements are ignored.
            if (groupRecord_ && v::matches(elementName_, v::description))
                groupRecord_->description = texts_.join(groupRecord_->description, text);
            break;
        case Open::None:
            break;
    }
}

void CConfigFileContentSaxHandler::addExtra(RecordExtras& extras, std::string_view text) {
    // The dictionary is made on the first unknown element, so records without extras carry none.
    if (!extras) extras = std::make_unique<RecordDictionary>(iidOf<ISAXContentHandler>());
    const com::Variant key{std::u16string_view(base::utf8ToUtf16(elementName_))};
    // A key seen before (two wrappers with children in one record, each leaving its text
    // between the children) keeps its first value: the file is still good.
    if (extras->find(key.get())) return;
    // The element's text decides the variant's type through typedText, as there is no known field
    // to dictate one.
    const com::Variant value = typedText(base::utf8ToUtf16(text));
    extras->add(&key.get(), &value.get());
}

// Known elements fill their fields and others end up in the extras under their element name. A
// repeated description is joined to the earlier text, while other fields take the last value seen.
void CConfigFileContentSaxHandler::processTisText(std::string_view text) {
    CConfigInfoTIS& r = *tisRecord_;
    const std::string_view n = elementName_;
    if (v::matches(n, v::description))
        r.description = texts_.join(r.description, text);
    else if (v::matches(n, v::extension_of_tis_id))
        r.extensionOfTisId = decimalValue(text);
    else if (v::matches(n, v::user_selectable_parm_id))
        r.userSelectableParmId = decimalValue(text);
    else if (v::matches(n, v::feature_active_parm_id))
        r.featureActiveParmId = decimalValue(text);
    else if (v::matches(n, v::release_status))
        r.releaseStatus = keep(text);
    else if (v::matches(n, v::uses_parm_ids))
        r.usesParmIds = keep(text);
    else if (v::matches(n, v::uses_operation_ids))
        r.usesOperationIds = keep(text);
    else if (v::matches(n, v::controls_parm_ids))
        r.controlsParmIds = keep(text);
    else
        addExtra(r.extras, text);
}

// Besides its plain values this supplies the parameter's ID, which must be set before the end tag
// because closeRecord files the record under it.
void CConfigFileContentSaxHandler::processParameterText(std::string_view text) {
    CConfigInfoParameter& r = *parameter_;
    const std::string_view n = elementName_;
    if (v::matches(n, v::id))
        r.id = decimalValue(text);
    else if (v::matches(n, v::description))
        r.description = texts_.join(r.description, text);
    else if (v::matches(n, v::release_status))
        r.releaseStatus = keep(text);
    else if (v::matches(n, v::accessible_by_id))
        r.accessibleById = v::isTrue(text);
    else if (v::matches(n, v::group_ids))
        r.groupIds = keep(text);
    else if (v::matches(n, v::primary_tis_id))
        r.primaryTisId = convertedInt(text);
    else if (v::matches(n, v::security_domains))
        r.securityDomains = keep(text);
    else if (v::matches(n, v::mandatory_save_and_restore))
        r.mandatorySaveAndRestore = convertedBool(text);
    else if (v::matches(n, v::audit_trail_code))
        r.auditTrailCode = convertedShort(text);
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

void CConfigFileContentSaxHandler::processDescriptorText(std::string_view text) {
    const std::string_view n = elementName_;
    // Text between a descriptor's elements (after an end tag) belongs to none of them.
    if (n.empty()) return;
    if (v::matches(n, v::description)) {
        // A description inside an enumeration value belongs to that value, so `value_` is asked
        // before the descriptor that contains it.
        if (value_)
            value_->description = texts_.join(value_->description, text);
        else if (descriptor_)
            descriptor_->description = texts_.join(descriptor_->description, text);
        return;
    }
    // With no current descriptor, as after the end of an element_type, the text has nowhere to go
    // and is dropped.
    if (!descriptor_) return;
    CConfigInfoExtData& d = *descriptor_;
    // Five element names share the one size field as a number, and the two relative ones store the
    // name of another item instead. When several occur in one descriptor, the last replaces the
    // earlier ones. Elements matched by no branch of this chain are ignored; a descriptor collects
    // no extras.
    if (isAnyOf(n, {v::data_length, v::element_count, v::num_elements, v::max_num_elements,
                    v::max_length}))
        d.size = RecordSize{RecordSize::Kind::Number, convertedInt(text), {}};
    else if (isAnyOf(n, {v::value_relative_length, v::value_relative_num_elements}))
        d.size = RecordSize{RecordSize::Kind::Name, 0, keep(text)};
    else if (v::matches(n, v::sign))
        d.isSigned = !v::isUnsigned(text);
    else if (v::matches(n, v::display_format))
        d.displayFormat = keep(text);
    else if (v::matches(n, v::display_resolution))
        d.displayResolution = keep(text);
    else if (v::matches(n, v::engr_units))
        d.engrUnits = keep(text);
    else if (v::matches(n, v::engr_max))
        d.engrMax = convertedDouble(text);
    else if (v::matches(n, v::engr_min))
        d.engrMin = convertedDouble(text);
    else if (v::matches(n, v::scalar_multiplier))
        d.scalarMultiplier = convertedDouble(text);
    else if (v::matches(n, v::scalar_offset))
        d.scalarOffset = convertedDouble(text);
    else if (v::matches(n, v::inverse_scalar))
        d.inverseScalar = v::isTrue(text);
    else if (v::matches(n, v::min_resolution))
        d.minResolution = convertedDouble(text);
    else if (v::matches(n, v::bit_number))
        d.bitNumber = convertedInt(text);
    else if (v::matches(n, v::legacy_style))
        d.legacyStyle = convertedBool(text);
    else if (v::matches(n, v::related_block_name))
        d.relatedBlockName = keep(text);
    else if (v::matches(n, v::related_x_axis_id))
        d.relatedXAxisId = convertedInt(text);
    else if (v::matches(n, v::related_y_axis_id))
        d.relatedYAxisId = convertedInt(text);
    else if (v::matches(n, v::field_parm_ids))
        d.fieldParmIds = keep(text);
    else if (v::matches(n, v::symbol_for_value_0))
        d.symbolForValue0 = keep(text);
    else if (v::matches(n, v::symbol_for_value_1))
        d.symbolForValue1 = keep(text);
    else if (v::matches(n, v::starting_address))
        d.startingAddress = keep(text);
}

// Follows processTisText: the description is joined, known elements fill their fields and the rest
// go to the extras. The ID and name are not expected here, since they come as attributes.
void CConfigFileContentSaxHandler::processOperationText(std::string_view text) {
    CConfigInfoOperation& r = *operation_;
    const std::string_view n = elementName_;
    if (v::matches(n, v::description))
        r.description = texts_.join(r.description, text);
    else if (v::matches(n, v::input_arg_ids))
        r.inputArgIds = keep(text);
    else if (v::matches(n, v::output_arg_ids))
        r.outputArgIds = keep(text);
    else if (v::matches(n, v::response_codes))
        r.responseCodes = keep(text);
    else if (v::matches(n, v::security_domains))
        r.securityDomains = keep(text);
    else if (v::matches(n, v::primary_tis_id))
        r.primaryTisId = decimalValue(text);
    else if (v::matches(n, v::release_status))
        r.releaseStatus = keep(text);
    else if (v::matches(n, v::audit_trail_code))
        r.auditTrailCode = decimalValue(text);
    else
        addExtra(r.extras, text);
}

// Most header fields are plain texts, so a table of word and target field replaces a chain of
// tests; a new text field needs just one more row. Elements without a row are ignored.
void CConfigFileContentSaxHandler::processHeaderText(std::string_view text) {
    CConfigInfoCompatibilityHeader& h = *header_;
    const std::string_view n = elementName_;
    const std::pair<std::string_view, RecordText*> texts[] = {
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
    // The part number is the header's one numeric field, so it is handled apart from the table,
    // whose targets are texts.
    if (v::matches(n, v::module_part_number)) {
        h.modulePartNumber = decimalValue(text);
        return;
    }
    for (const auto& [word, field] : texts)
        if (v::matches(n, word)) *field = keep(text);
}

HRESULT CConfigFileContentSaxHandler::endElement(const OLECHAR*, int32_t, const OLECHAR* localName,
                                                 int32_t localNameLength, const OLECHAR*, int32_t) {
    wideEventName_ = base::utf16ToUtf8(viewOf(localName, localNameLength));
    return endElementUtf8({}, wideEventName_, {});
}

HRESULT CConfigFileContentSaxHandler::endElementUtf8(std::string_view, std::string_view name,
                                                     std::string_view) {
    // The flush comes before any change to name or depth, so the text is stored in the element now
    // ending. After a child has closed, the name is already empty, and the text that follows it is
    // not credited to that child.
    if (const HRESULT hr = flushText(); FAILED(hr)) return hr;
    if (name.empty()) {
        --depth_;
        elementName_.clear();
        return E_FAIL;
    }
    // Closing a record can raise on a duplicate ID. The depth and name are then left as they were,
    // because the lines that step back come last.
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
                    // Cuts the last part off the path again, so that the next sibling is built on
                    // the parent: data_type, comma, element_type becomes data_type.
                    const std::size_t comma = descriptorPath_.rfind(',');
                    if (comma != std::string::npos && comma > 0) descriptorPath_.resize(comma);
                    descriptor_ = nullptr;
                    if (v::matches(name, v::y_element_type) ||
                        v::matches(name, v::z_element_type)) {
                        // After a y or z element an earlier descriptor becomes current again,
                        // chosen by the counter, which has already moved past the newest one. A
                        // counter of 1 gives -1 and selects the data type itself; a counter of 3
                        // gives 1 and selects the second nested descriptor.
                        const int32_t back = descriptorCounter_ - 2;
                        const auto& nested = parameter_->descriptors;
                        descriptor_ = back < 0 ? parameter_->dataType
                                      : std::size_t(back) < nested.size()
                                          ? nested[std::size_t(back)]
                                          : nullptr;
                    }
                } else if (v::matches(name, v::value)) {
                    // From here on a description belongs to the descriptor again.
                    value_ = nullptr;
                }
            }
            // Every branch above tests the depth of the element being closed, so the step back has
            // to come after them.
            --depth_;
            elementName_.clear();
            return S_OK;
        });
}

// Having no record counts as success, as there is nothing to file. When the table refuses an ID,
// `record` stays set, and closeRecord needs that to put the record's name into its message.
template <class Record>
bool CConfigFileContentSaxHandler::storeRecord(RecordTable<Record>& table, Record*& record) {
    if (!record) return true;
    if (!table.add(record->id, record)) return false;
    // The record now belongs to the table; the one being read is none.
    record = nullptr;
    return true;
}

// Files the finished record in the table of its kind under its ID, which by now has been read from
// an attribute or, for a parameter, from a child element.
void CConfigFileContentSaxHandler::closeRecord() {
    const Open kind = open_;
    // Cleared before anything can raise, so that no record counts as open after a duplicate has
    // been reported.
    open_ = Open::None;
    switch (kind) {
        case Open::Tis:
            if (!storeRecord(tis_, tisRecord_))
                reportDuplicate(u"Invalid configuration file " + tisRecord_->name.wide() +
                                u" has a duplicate ID.");
            break;
        case Open::Operation:
            if (!storeRecord(operations_, operation_))
                reportDuplicate(u"Invalid configuration file - " + operation_->name.wide() +
                                u" has a duplicate ID.");
            break;
        case Open::Parameter:
            // The nested state is dropped along with the parameter, so nothing of its data type
            // can reach the next one.
            descriptor_ = nullptr;
            value_ = nullptr;
            insideDataType_ = false;
            if (!storeRecord(parameters_, parameter_))
                reportDuplicate(u"Invalid configuration file - " + parameter_->name.wide() +
                                u" has a duplicate ID.");
            break;
        case Open::Group:
            if (!storeRecord(groups_, groupRecord_))
                reportDuplicate(u"Invalid configuration file - " + groupRecord_->name.wide() +
                                u" has a duplicate ID.");
            break;
        default:
            break;
    }
}

// Does not return normally. Log entry, posted message and `lastErrorText_` all come before
// raiseError, since nothing after it would run.
void CConfigFileContentSaxHandler::reportDuplicate(const std::u16string& text) {
    logReport(logger_, com::Bstr(text), kSource);
    post(MSG_DIAG_FILE_HAS_DUPLICATEID, text, "Read the Configuration File.", MSGSEV_ERROR);
    lastErrorText_ = text;
    // The text goes in as an argument to "%s" because it contains a name from the file, and a
    // percent sign in that name must not be read as a format directive.
    kernel::raiseError(E_INVALIDARG, iidOf<ISAXContentHandler>(), "%s",
                       com::Bstr(text).ansi().c_str());
}

void CConfigFileContentSaxHandler::post(int32_t identifier, const std::u16string& text,
                                        const char* function, MsgSeverityTypeEnum severity) {
    // The message manager is made on first use and kept for later reports. If it cannot be made,
    // this report is skipped and the next call tries again.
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
