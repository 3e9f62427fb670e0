// Replacing the product database with a document of the shipped size through ReadFile (parse
// and product table), against a raw libxml2 parse of the same bytes into a document in the
// same run: the ratio is what to read (goal: at most 2), so the figures hold on a noisy
// machine. Also the GetParameterInfo calls a second, each walking every parameter group.
//
// The document is made from the product database the library carries: its products,
// parameter groups and data structures repeated, under new identifiers, up to 70 products,
// 201 parameter groups and 56 data structures (about 1.25 MB).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "metadata/metadata.h"
#include "win/install_root.h"

namespace {

// Every `<name>...</name>` record directly in the text, in order.
std::vector<std::string> records(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const std::size_t end = text.find(close, at) + close.size();
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t start = text.find(open) + open.size();
    return text.substr(start, text.find(close, start) - start);
}

const std::string& documentText() {
    static const std::string text = [] {
        std::ifstream in(KAVO_PRODUCT_DATABASE, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string shipped = bytes.str();
        const auto products = records(shipped, "ProductInformation");
        const auto groups = records(shipped, "Parameter_Group");
        const auto structures = records(shipped, "Supported_DataStructure");
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<dataroot>\r\n";
        for (std::size_t i = 0; i < 70; ++i) {
            std::string record = products[i % products.size()];
            const std::string id = between(record, "<ProductID>", "</ProductID>");
            char fresh[8];
            std::snprintf(fresh, sizeof fresh, "P%02zu", i);
            replaceAll(record, "<ProductID>" + id + "</ProductID>",
                       std::string("<ProductID>") + fresh + "</ProductID>");
            t += record + "\r\n";
        }
        for (std::size_t i = 0; i < 201; ++i) t += groups[i % groups.size()] + "\r\n";
        for (std::size_t i = 0; i < 56; ++i) {
            std::string record = structures[i % structures.size()];
            if (i >= structures.size())
                replaceAll(record, "</DataStructureID>",
                           "_" + std::to_string(i) + "</DataStructureID>");
            t += record + "\r\n";
        }
        // Padding to the shipped size, as the export's white space would be.
        while (t.size() < 1'248'000) t += "  \r\n";
        return t + "</dataroot>\r\n";
    }();
    return text;
}

void rawLibxml2Parse(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, 0);
        if (!document) state.SkipWithError("parse failed");
        xmlFreeDoc(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

com::Ptr<IQzMetaData> component(benchmark::State& state) {
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    com::Ptr<IQzMetaData> metadata;
    if (FAILED(com::createInstance("Halvard.Metadata", metadata)))
        state.SkipWithError("no metadata component");
    return metadata;
}

void readFile(benchmark::State& state) {
    com::Ptr<IQzMetaData> metadata = component(state);
    if (!metadata) return;
    com::Ptr<IQzFile> file = metadata.as<IQzFile>();
    const com::Bstr text(documentText());
    for (auto _ : state) {
        if (file->ReadFile(text) != S_OK) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(documentText().size()));
}

// One call walks every group; the property looked for is in none of them.
void getParameterInfo(benchmark::State& state) {
    com::Ptr<IQzMetaData> metadata = component(state);
    if (!metadata) return;
    if (metadata.as<IQzFile>()->ReadFile(com::Bstr(documentText())) != S_OK)
        state.SkipWithError("read failed");
    com::Ptr<IQzProductInfo> product;
    if (FAILED(metadata->GetProductInfo(com::Bstr("P00"), product.put()))) {
        state.SkipWithError("no product");
        return;
    }
    const com::Bstr group("NOT_A_GROUP"), name("ModuleSerialNumber");
    int32_t location = 0, offset = 0, length = 0;
    QzParameterDiscriminatorEnum discriminator{};
    for (auto _ : state) {
        if (product->GetParameterInfo(group, name, &location, &offset, &length, &discriminator) !=
            S_OK)
            state.SkipWithError("lookup failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(rawLibxml2Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(readFile)->Unit(benchmark::kMillisecond);
BENCHMARK(getParameterInfo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
