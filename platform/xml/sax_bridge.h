// The bridge from the core's UTF-8 events to the component's SAX handlers. A content handler
// that answers ISAXUtf8ContentHandler gets the core's texts as they are. Any other gets each
// event's texts converted to UTF-16, with one locator and one attributes object for the whole
// parse; the names, texts and attributes of element and text events are converted into
// buffers the bridge keeps for the whole parse, so those events allocate nothing once the
// buffers have grown. A handler's texts are valid only during its call.
#pragma once

#include <string>

#include "com/ptr.h"
#include "parser.h"
#include "xml/sax.h"

namespace xml {

class SaxBridge final : public SaxEvents {
  public:
    // Either handler may be null: its events are then dropped.
    SaxBridge(com::Ptr<ISAXContentHandler> content, com::Ptr<ISAXErrorHandler> errors);
    ~SaxBridge() override;
    SaxBridge(const SaxBridge&) = delete;
    SaxBridge& operator=(const SaxBridge&) = delete;

    // The running parse's position, for the locator (null outside the parse).
    void setPosition(const SaxPosition* position);

    HRESULT startDocument() override;
    HRESULT endDocument() override;
    HRESULT startPrefixMapping(std::string_view prefix, std::string_view uri) override;
    HRESULT endPrefixMapping(std::string_view prefix) override;
    HRESULT startElement(std::string_view uri, std::string_view localName, std::string_view qName,
                         const std::vector<SaxAttribute>& attributes) override;
    HRESULT endElement(std::string_view uri, std::string_view localName,
                       std::string_view qName) override;
    HRESULT characters(std::string_view text) override;
    HRESULT processingInstruction(std::string_view target, std::string_view data) override;
    HRESULT error(const ParseError& e) override;
    HRESULT fatalError(const ParseError& e) override;
    HRESULT warning(const ParseError& e) override;

  private:
    class Locator;
    class Attributes;

    com::Ptr<ISAXContentHandler> content_;
    // The same handler when it takes UTF-8; it is then called instead.
    com::Ptr<ISAXUtf8ContentHandler> utf8_;
    com::Ptr<ISAXErrorHandler> errors_;
    com::Ptr<Locator> locator_;
    com::Ptr<Attributes> attributes_;
    std::u16string uri_, localName_, qName_, text_;
};

}  // namespace xml
