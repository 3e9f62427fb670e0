// XML comes from files and callers: any text loads into a tree or fails with a parse error,
// runs through the event reader the same way, and a loaded tree saves as bytes that load
// again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parser.h"
#include "serialize.h"

namespace {

// Counts events and lets the parse run to its end.
class Events : public xml::SaxEvents {
  public:
    size_t count = 0;
    HRESULT startDocument() override { return tick(); }
    HRESULT endDocument() override { return tick(); }
    HRESULT startPrefixMapping(std::string_view, std::string_view) override { return tick(); }
    HRESULT endPrefixMapping(std::string_view) override { return tick(); }
    HRESULT startElement(std::string_view, std::string_view, std::string_view,
                         const std::vector<xml::SaxAttribute>& attributes) override {
        count += attributes.size();
        return tick();
    }
    HRESULT endElement(std::string_view, std::string_view, std::string_view) override {
        return tick();
    }
    HRESULT characters(std::string_view) override { return tick(); }
    HRESULT processingInstruction(std::string_view, std::string_view) override { return tick(); }
    HRESULT error(const xml::ParseError&) override { return tick(); }
    HRESULT fatalError(const xml::ParseError&) override { return tick(); }
    HRESULT warning(const xml::ParseError&) override { return tick(); }

  private:
    HRESULT tick() {
        ++count;
        return S_OK;
    }
};

// Reads every node's name, value, text and attributes, as a caller walking the tree does.
void walk(const xml::Node& node, int depth) {
    (void)node.name();
    (void)node.value();
    for (const auto& attribute : node.attributes()) (void)attribute.value();
    if (depth > 64) return;
    for (const auto& child : node.children()) walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xml::Source source;
    source.bytes = std::string_view(reinterpret_cast<const char*>(data), size);

    Events events;
    (void)xml::parseEvents(source, events);

    xml::ParseError error;
    xml::TreePtr tree = xml::parseDocument(source, xml::DomSettings{}, error);
    if (!tree) return 0;
    walk(tree->document(), 0);
    (void)tree->document().text();
    (void)tree->document().xml();

    const std::string saved = xml::documentBytes(*tree);
    xml::Source again;
    again.bytes = saved;
    xml::ParseError againError;
    if (!xml::parseDocument(again, xml::DomSettings{}, againError)) {
        std::fprintf(stderr, "saved document does not load: %s\n%s\n", againError.reason.c_str(),
                     saved.c_str());
        std::abort();
    }
    return 0;
}
