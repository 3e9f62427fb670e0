// Parsing XML with libxml2, into a tree or as a stream of events, with the platform parser's
// settings and without ever reaching outside the text: no external entity or DTD is loaded,
// nothing goes to the network, and entity expansion is bounded (libxml2's amplification
// limits stay on; a billion-laughs text fails as an entity loop). A document that declares
// an external entity is refused outright.
//
// Errors are reported as the platform parser reports them: a code, a reason, the line and
// the column (both from 1), the byte position and the source line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "com/hresult.h"
#include "tree.h"
#include "xml/sax.h"

namespace xml {

struct ParseError {
    HRESULT errorCode = S_OK;  // XML_E_PARSE_BASE + libxml2's number, or a file error
    std::string reason;        // UTF-8, no trailing line break
    int32_t line = 0;
    int32_t linepos = 0;
    int32_t filepos = 0;
    std::string srcText;
    std::string url;
};

// Parse errors carry this base plus libxml2's error number (at most 0xFFF).
constexpr uint32_t XML_E_PARSE_BASE = 0xC00CE000u;
constexpr HRESULT parseErrorCode(int libxmlCode) {
    uint32_t n = libxmlCode < 0 ? 0 : (libxmlCode > 0xFFF ? 0xFFF : uint32_t(libxmlCode));
    return static_cast<HRESULT>(XML_E_PARSE_BASE | n);
}

// Where the text comes from: bytes in memory, or a reader called until it gives 0 bytes
// (a negative count is a read failure).
struct Source {
    std::string_view bytes;
    std::function<int(char* buffer, int capacity)> read;
    // The bytes are UTF-8 made from a UTF-16 string: any encoding the text declares is
    // ignored, as it describes the text's original bytes.
    bool fromUnicodeText = false;
    std::string url;
};

struct DomSettings {
    bool validateOnParse = true;      // check against the document's internal DTD, if any
    bool preserveWhiteSpace = false;  // else text nodes of white space only are dropped
};

// Returns the tree, or null with `error` filled.
TreePtr parseDocument(const Source& source, const DomSettings& settings, ParseError& error);

// One attribute as the event stream reports it; its texts are valid during the event only.
using SaxAttribute = SAXUtf8Attribute;

// Receives the events of parseEvents, text in UTF-8. Any failure result stops the parse and
// becomes its result. line() and column() of the running parse are available during calls.
class SaxEvents {
  public:
    virtual ~SaxEvents() = default;
    virtual HRESULT startDocument() = 0;
    virtual HRESULT endDocument() = 0;
    virtual HRESULT startPrefixMapping(std::string_view prefix, std::string_view uri) = 0;
    virtual HRESULT endPrefixMapping(std::string_view prefix) = 0;
    virtual HRESULT startElement(std::string_view uri, std::string_view localName,
                                 std::string_view qName,
                                 const std::vector<SaxAttribute>& attributes) = 0;
    virtual HRESULT endElement(std::string_view uri, std::string_view localName,
                               std::string_view qName) = 0;
    // Text, CDATA content and expanded entities; one run of text may come in several calls.
    virtual HRESULT characters(std::string_view text) = 0;
    virtual HRESULT processingInstruction(std::string_view target, std::string_view data) = 0;
    // Recoverable errors, fatal errors (the parse then stops whatever the answer) and
    // warnings.
    virtual HRESULT error(const ParseError& e) = 0;
    virtual HRESULT fatalError(const ParseError& e) = 0;
    virtual HRESULT warning(const ParseError& e) = 0;
};

// Position of the running parse, for SaxEvents to read during a call.
class SaxPosition {
  public:
    virtual int32_t line() const = 0;
    virtual int32_t column() const = 0;

  protected:
    ~SaxPosition() = default;
};

// Runs the events of the text into `events`. Returns S_OK, the first failure an event
// returned, or the parse error's code after a fatal error. `position` (may be null) receives
// the running parse's position object before the first event and null after the last.
HRESULT parseEvents(const Source& source, SaxEvents& events,
                    const std::function<void(const SaxPosition*)>& position = {});

}  // namespace xml
