// Loading a large configuration-like document through the DOM document and the SAX reader,
// against a raw libxml2 parse of the same bytes in the same process: the ratio is what to
// read, so the figures hold on a noisy machine.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "com/bstr.h"
#include "com/object.h"
#include "com/variant.h"
#include "dom_document.h"
#include "sax_reader.h"

namespace {

// About 4 MB: 20000 parameter records with attributes, nested elements and text.
const std::string& documentText() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\"?>\n<configuration version=\"4.5\">\n";
        for (int i = 0; i < 20000; ++i) {
            t += "  <parameter name=\"P" + std::to_string(i) + "\">\n    <id>" + std::to_string(i) +
                 "</id>\n    <description>Parameter number " + std::to_string(i) +
                 " &amp; its limits</description>\n    <data_type type=\"Enumeration\">\n"
                 "      <value numeric_value=\"1\" symbolic_value=\"ON\"/>\n"
                 "      <value numeric_value=\"0\" symbolic_value=\"OFF\"/>\n"
                 "    </data_type>\n  </parameter>\n";
        }
        return t + "</configuration>\n";
    }();
    return text;
}

void rawLibxml2(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        xmlDocPtr doc =
            xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void domLoadXml(benchmark::State& state) {
    com::Bstr text = com::Bstr::fromUtf8(documentText());
    com::Ptr<IXMLDOMDocument> doc;
    xml::createAs<xml::DomDocument>(doc.put());
    for (auto _ : state) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        doc->loadXML(text, &ok);
        if (ok != VARIANT_TRUE) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(documentText().size()));
}

void saxParse(benchmark::State& state) {
    com::Variant text(com::Bstr::fromUtf8(documentText()).view());
    com::Ptr<ISAXXMLReader> reader;
    xml::createAs<xml::SaxReader>(reader.put());
    for (auto _ : state) {
        if (reader->parse(text.get()) != S_OK) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(documentText().size()));
}

BENCHMARK(rawLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(domLoadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(saxParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
