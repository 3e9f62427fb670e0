// CConfigFileContentSaxHandler: builds the records of a format 4.5 file from the SAX parser's
// events in one pass: the file record, tables of TIS, parameter, operation and group records
// keyed by identifier, and the compatibility header (the last one read).
//
// Depth 1 is the root (its attributes fill the file record), depth 2 the records, deeper
// elements their values. Text is collected per element and used whole when the next tag
// arrives, so a value split into several `characters` calls (by entities or buffer ends) is
// converted once. A repeated identifier within one table stops the parse with E_INVALIDARG
// (message 37, the text kept as the last error text); an unknown record element is reported
// (message 36) and its content ignored; unsupported root and record attributes are logged.
// A value that does not convert stops the parse with the conversion's HRESULT, kept with its
// text for the reader (conversionFailure).
//
// The handler works on the parser's UTF-8 (ISAXUtf8ContentHandler), so a read converts no
// name or text it does not keep; the UTF-16 events of ISAXContentHandler are converted and
// handled alike. Records and their texts live in the handler's pools until the next read
// (config_info_records.h).
//
// Messages go through the message object given with setMessageObject, else through one made
// by ProgID "Halvard.MsgManager" at the first report. Used on one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_error.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "config/quenfold_classes.h"
#include "config_info_records.h"
#include "kernel/logger.h"
#include "kernel/msg_constants.h"
#include "xml/sax.h"

namespace config {

class CConfigFileContentSaxHandler
    : public com::Object<CConfigFileContentSaxHandler, ISAXContentHandler, ISAXUtf8ContentHandler> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_ConfigFileContentSaxHandler,
                                              "Halvard.Quenfold.ConfigFileContentSaxHandler.1",
                                              "Halvard.Quenfold.ConfigFileContentSaxHandler",
                                              "ConfigFileContentSaxHandler Class",
                                              "Both",
                                              LIBID_QzLQuenfold};

    CConfigFileContentSaxHandler();

    // ISAXContentHandler
    HRESULT putDocumentLocator(ISAXLocator*) override { return S_OK; }
    HRESULT startDocument() override;
    HRESULT endDocument() override;
    HRESULT startPrefixMapping(const OLECHAR*, int32_t, const OLECHAR*, int32_t) override {
        return S_OK;
    }
    HRESULT endPrefixMapping(const OLECHAR*, int32_t) override { return S_OK; }
    HRESULT startElement(const OLECHAR* namespaceUri, int32_t namespaceUriLength,
                         const OLECHAR* localName, int32_t localNameLength, const OLECHAR* qName,
                         int32_t qNameLength, ISAXAttributes* attributes) override;
    HRESULT endElement(const OLECHAR* namespaceUri, int32_t namespaceUriLength,
                       const OLECHAR* localName, int32_t localNameLength, const OLECHAR* qName,
                       int32_t qNameLength) override;
    HRESULT characters(const OLECHAR* chars, int32_t charsLength) override;
    HRESULT ignorableWhitespace(const OLECHAR*, int32_t) override { return S_OK; }
    HRESULT processingInstruction(const OLECHAR*, int32_t, const OLECHAR*, int32_t) override {
        return S_OK;
    }
    HRESULT skippedEntity(const OLECHAR*, int32_t) override { return S_OK; }

    // ISAXUtf8ContentHandler
    HRESULT startDocumentUtf8() override { return startDocument(); }
    HRESULT endDocumentUtf8() override { return endDocument(); }
    HRESULT startElementUtf8(std::string_view namespaceUri, std::string_view localName,
                             std::string_view qName,
                             std::span<const SAXUtf8Attribute> attributes) override;
    HRESULT endElementUtf8(std::string_view namespaceUri, std::string_view localName,
                           std::string_view qName) override;
    HRESULT charactersUtf8(std::string_view text) override;

    // For the reader.
    void setMsgGroup(int32_t group) { group_ = group; }
    void setMessageObject(com::Ptr<IUnknown> messages) { messages_ = std::move(messages); }
    // Drops the records of an earlier read: the four tables, the last error and failure.
    void clearTables();
    const std::u16string& lastErrorText() const { return lastErrorText_; }
    // The error that stopped the parse inside a value: a conversion's HRESULT with the
    // platform's text for it, or the extra dictionary's own error.
    const std::optional<com::ComError>& conversionFailure() const { return failure_; }
    bool documentEnded() const { return documentEnded_; }

    const CConfigInfoFile& file() const { return file_; }
    const CConfigInfoCompatibilityHeader* compatibilityHeader() const { return header_; }
    const RecordTable<CConfigInfoTIS>& tisRecords() const { return tis_; }
    const RecordTable<CConfigInfoParameter>& parameters() const { return parameters_; }
    const RecordTable<CConfigInfoOperation>& operations() const { return operations_; }
    const RecordTable<CConfigInfoGroup>& groups() const { return groups_; }

  protected:
    ~CConfigFileContentSaxHandler();

  private:
    enum class Open : int32_t { None, Tis, Operation, Parameter, Header, Group };

    // The element's start once its attributes are known; `attributesGiven` false when the
    // UTF-16 caller handed no attributes object (the start then fails after its work).
    HRESULT startElementWith(std::string_view name, std::span<const SAXUtf8Attribute> attributes,
                             bool attributesGiven);
    void processAttribute(std::string_view name, std::string_view value);
    void processDataTypeAttribute(std::string_view name, std::string_view value);
    // Hands the text collected for the innermost element to the record being read.
    HRESULT flushText();
    void processCharacters(std::string_view text);
    void processTisText(std::string_view text);
    void processParameterText(std::string_view text);
    void processDescriptorText(std::string_view text);
    void processOperationText(std::string_view text);
    void processHeaderText(std::string_view text);
    void addExtra(RecordExtras& extras, std::string_view text);
    RecordText keep(std::string_view text) { return texts_.keep(text); }
    OptionalText keepOptional(std::string_view text) { return texts_.keep(text); }

    void openDescriptor(std::string_view name, int32_t kind);
    // The records being read are none (they stay in the pools until reset).
    void forgetOpenRecords();
    void closeRecord();
    template <class Record>
    bool storeRecord(RecordTable<Record>& table, Record*& record);
    void reportDuplicate(const std::u16string& text);
    void post(int32_t identifier, const std::u16string& text, const char* function,
              MsgSeverityTypeEnum severity);

    Open open_ = Open::None;
    int32_t depth_ = 0;
    std::string elementName_;
    CConfigInfoTIS* tisRecord_ = nullptr;
    CConfigInfoParameter* parameter_ = nullptr;
    CConfigInfoOperation* operation_ = nullptr;
    CConfigInfoGroup* groupRecord_ = nullptr;
    CConfigInfoCompatibilityHeader* header_ = nullptr;
    CConfigInfoExtData* descriptor_ = nullptr;
    CConfigInfoExtDataEnumerationValue* value_ = nullptr;
    std::string descriptorPath_;
    int32_t descriptorCounter_ = 0;
    bool insideDataType_ = false;
    bool documentEnded_ = false;
    // Text of the innermost element not yet used.
    std::string pendingText_;
    // What the UTF-16 events are converted into, kept from event to event.
    std::string wideEventName_;
    std::vector<std::string> wideEventTexts_;
    std::vector<SAXUtf8Attribute> wideEventAttributes_;
    CConfigInfoFile file_;
    // The records of the last read and everything they hold.
    TextStore texts_;
    RecordPool<CConfigInfoTIS> tisPool_;
    RecordPool<CConfigInfoParameter> parameterPool_;
    RecordPool<CConfigInfoOperation> operationPool_;
    RecordPool<CConfigInfoGroup> groupPool_;
    RecordPool<CConfigInfoCompatibilityHeader> headerPool_;
    RecordPool<CConfigInfoExtData> descriptorPool_;
    RecordPool<CConfigInfoExtDataEnumerationValue> valuePool_;
    RecordTable<CConfigInfoTIS> tis_;
    RecordTable<CConfigInfoParameter> parameters_;
    RecordTable<CConfigInfoOperation> operations_;
    RecordTable<CConfigInfoGroup> groups_;
    com::Ptr<IQzLog> logger_;
    int32_t group_ = 0;
    com::Ptr<IUnknown> messages_;
    std::u16string lastErrorText_;
    std::optional<com::ComError> failure_;
};

}  // namespace config
