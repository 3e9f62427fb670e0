// The SAX interfaces, in the shape the components implement and call them: a reader that
// parses a text or a stream and calls a content handler and an error handler.
//
// Strings handed to handlers are UTF-16, not terminated, with their length in characters;
// they are valid only during the call. Names have the namespace URI ("" without one), the
// local name and the qualified name. Text may arrive in several `characters` calls; CDATA
// content and expanded entities come as characters too. Prefix mappings are reported around
// the element that declares them; namespace declarations are not among the attributes.
// The interface identifiers are the platform's own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "com/automation.h"

struct ISAXLocator : IUnknown {
    // Position of the event being reported, from 1; 0 outside a parse.
    virtual HRESULT getColumnNumber(int32_t* column) = 0;
    virtual HRESULT getLineNumber(int32_t* line) = 0;
    // Null: texts have no public or system identifier here.
    virtual HRESULT getPublicId(const OLECHAR** publicId) = 0;
    virtual HRESULT getSystemId(const OLECHAR** systemId) = 0;

  protected:
    ~ISAXLocator() = default;
};
KAVO_DECLARE_IID(ISAXLocator, "9B7E472A-0DE4-4640-BFF3-84D38A051C31");

// The attributes of one start tag, valid during the startElement call. Index look-ups of a
// missing name answer E_INVALIDARG with index -1; an index out of range gives E_INVALIDARG.
// Every attribute has the type "CDATA".
struct ISAXAttributes : IUnknown {
    virtual HRESULT getLength(int32_t* length) = 0;
    virtual HRESULT getURI(int32_t index, const OLECHAR** uri, int32_t* uriLength) = 0;
    virtual HRESULT getLocalName(int32_t index, const OLECHAR** localName,
                                 int32_t* localNameLength) = 0;
    virtual HRESULT getQName(int32_t index, const OLECHAR** qName, int32_t* qNameLength) = 0;
    virtual HRESULT getName(int32_t index, const OLECHAR** uri, int32_t* uriLength,
                            const OLECHAR** localName, int32_t* localNameLength,
                            const OLECHAR** qName, int32_t* qNameLength) = 0;
    virtual HRESULT getIndexFromName(const OLECHAR* uri, int32_t uriLength,
                                     const OLECHAR* localName, int32_t localNameLength,
                                     int32_t* index) = 0;
    virtual HRESULT getIndexFromQName(const OLECHAR* qName, int32_t qNameLength,
                                      int32_t* index) = 0;
    virtual HRESULT getType(int32_t index, const OLECHAR** type, int32_t* typeLength) = 0;
    virtual HRESULT getValue(int32_t index, const OLECHAR** value, int32_t* valueLength) = 0;
    virtual HRESULT getValueFromName(const OLECHAR* uri, int32_t uriLength,
                                     const OLECHAR* localName, int32_t localNameLength,
                                     const OLECHAR** value, int32_t* valueLength) = 0;
    virtual HRESULT getValueFromQName(const OLECHAR* qName, int32_t qNameLength,
                                      const OLECHAR** value, int32_t* valueLength) = 0;

  protected:
    ~ISAXAttributes() = default;
};
KAVO_DECLARE_IID(ISAXAttributes, "F078ABE1-45D2-4832-91EA-4466CE2F25C9");

// Implemented by the component. A failure result from any call stops the parse, and parse
// returns it.
struct ISAXContentHandler : IUnknown {
    virtual HRESULT putDocumentLocator(ISAXLocator* locator) = 0;
    virtual HRESULT startDocument() = 0;
    virtual HRESULT endDocument() = 0;
    virtual HRESULT startPrefixMapping(const OLECHAR* prefix, int32_t prefixLength,
                                       const OLECHAR* uri, int32_t uriLength) = 0;
    virtual HRESULT endPrefixMapping(const OLECHAR* prefix, int32_t prefixLength) = 0;
    virtual HRESULT startElement(const OLECHAR* namespaceUri, int32_t namespaceUriLength,
                                 const OLECHAR* localName, int32_t localNameLength,
                                 const OLECHAR* qName, int32_t qNameLength,
                                 ISAXAttributes* attributes) = 0;
    virtual HRESULT endElement(const OLECHAR* namespaceUri, int32_t namespaceUriLength,
                               const OLECHAR* localName, int32_t localNameLength,
                               const OLECHAR* qName, int32_t qNameLength) = 0;
    virtual HRESULT characters(const OLECHAR* chars, int32_t charsLength) = 0;
    // Not called by this reader: white space is reported through characters.
    virtual HRESULT ignorableWhitespace(const OLECHAR* chars, int32_t charsLength) = 0;
    virtual HRESULT processingInstruction(const OLECHAR* target, int32_t targetLength,
                                          const OLECHAR* data, int32_t dataLength) = 0;
    // Not called by this reader: entities are expanded; one that cannot be (undeclared in a
    // document whose external DTD is not read) is reported to the error handler instead.
    virtual HRESULT skippedEntity(const OLECHAR* name, int32_t nameLength) = 0;

  protected:
    ~ISAXContentHandler() = default;
};
KAVO_DECLARE_IID(ISAXContentHandler, "1545CDFA-9E4E-4497-A8A4-2BF7D0112C44");

// One attribute of a start tag as ISAXUtf8ContentHandler receives it: UTF-8, not terminated,
// valid during the call.
struct SAXUtf8Attribute {
    std::string_view uri, localName, qName, value;
};

// A content handler that takes the parser's own UTF-8 texts. When the content handler also
// answers this interface, the reader calls it instead of ISAXContentHandler for the events
// below, so that no name or text is converted to UTF-16 on its behalf; it then receives no
// locator, prefix mapping or processing instruction. The rules of ISAXContentHandler hold
// otherwise: texts are valid only during the call, text may come in several calls, and a
// failure result stops the parse.
struct ISAXUtf8ContentHandler : IUnknown {
    virtual HRESULT startDocumentUtf8() = 0;
    virtual HRESULT endDocumentUtf8() = 0;
    virtual HRESULT startElementUtf8(std::string_view namespaceUri, std::string_view localName,
                                     std::string_view qName,
                                     std::span<const SAXUtf8Attribute> attributes) = 0;
    virtual HRESULT endElementUtf8(std::string_view namespaceUri, std::string_view localName,
                                   std::string_view qName) = 0;
    virtual HRESULT charactersUtf8(std::string_view text) = 0;

  protected:
    ~ISAXUtf8ContentHandler() = default;
};
KAVO_DECLARE_IID(ISAXUtf8ContentHandler, "A415525B-EA69-4D94-9699-95C58AFD6A04");

// Implemented by the component. error: a recoverable error (a failure answer stops the
// parse); fatalError: the parse stops whatever the answer; ignorableWarning: a warning (a
// failure answer stops the parse). The message is U+0000-terminated.
struct ISAXErrorHandler : IUnknown {
    virtual HRESULT error(ISAXLocator* locator, const OLECHAR* errorMessage, HRESULT errorCode) = 0;
    virtual HRESULT fatalError(ISAXLocator* locator, const OLECHAR* errorMessage,
                               HRESULT errorCode) = 0;
    virtual HRESULT ignorableWarning(ISAXLocator* locator, const OLECHAR* errorMessage,
                                     HRESULT errorCode) = 0;

  protected:
    ~ISAXErrorHandler() = default;
};
KAVO_DECLARE_IID(ISAXErrorHandler, "A60511C4-CCF5-479E-98A3-DC8DC545B7D0");

// The reader. Features (names as SAX 2 gives them) are fixed here: "namespaces" true,
// "namespace-prefixes", "external-general-entities" and "external-parameter-entities" false;
// putFeature accepts the value a feature has and answers E_NOTIMPL for the other one, and
// E_INVALIDARG for an unknown name.
struct ISAXXMLReader : IUnknown {
    virtual HRESULT getFeature(const OLECHAR* name, VARIANT_BOOL* value) = 0;
    virtual HRESULT putFeature(const OLECHAR* name, VARIANT_BOOL value) = 0;
    virtual HRESULT getContentHandler(ISAXContentHandler** handler) = 0;
    virtual HRESULT putContentHandler(ISAXContentHandler* handler) = 0;
    virtual HRESULT getErrorHandler(ISAXErrorHandler** handler) = 0;
    virtual HRESULT putErrorHandler(ISAXErrorHandler* handler) = 0;
    // varInput: the text (VT_BSTR), a stream (VT_UNKNOWN / VT_DISPATCH answering
    // ISequentialStream) or bytes (VT_ARRAY | VT_UI1). S_OK, the failure a handler returned,
    // or the parse error's code after a fatal error.
    virtual HRESULT parse(VARIANT varInput) = 0;

  protected:
    ~ISAXXMLReader() = default;
};
KAVO_DECLARE_IID(ISAXXMLReader, "A4F96ED0-F829-476E-81C0-CDC7BD2A0802");
