// Reading a format 4.5 file of 20000 parameters through the component (checksum pass and SAX
// parse into records), against a raw libxml2 SAX pass over the same bytes in the same run: the
// ratio is what to read, so the figures hold on a noisy machine.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "util/text_checksum.h"
#include "win/install_root.h"

namespace {

// About 6 MB: the declaration, a root with its checksum, 20000 parameter records.
const std::string& fileText() {
    // The text is built once, on the first call, and shared by both benchmarks. Each calls this
    // function before its timed loop, so the building is not measured.
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\"?>\n<configuration crc=\"0000\" version=\"B1\">\n";
        for (int i = 0; i < 20000; ++i) {
            const std::string n = std::to_string(i);
            t += "  <parameter name=\"P" + n + "\">\n    <id>" + n +
                 "</id>\n    <description>Parameter number " + n +
                 " &amp; its limits</description>\n    <itn>1A</itn>\n"
                 "    <data_type type=\"Enumeration\">\n      <data_length>2</data_length>\n"
                 "      <value numeric_value=\"1\" symbolic_value=\"ON\"/>\n"
                 "      <value numeric_value=\"0\" symbolic_value=\"OFF\"/>\n"
                 "    </data_type>\n  </parameter>\n";
        }
        t += "</configuration>\n";
        uint16_t sum = 0;
        std::size_t start = 0;
        // The sum is carried from line to line without the line feeds, while the four zeros still
        // stand in for the digits. The text must end in a line feed: otherwise end would be npos,
        // end + 1 would wrap to 0 and the loop would start over for ever.
        while (start < t.size()) {
            const std::size_t end = t.find('\n', start);
            const std::string line = t.substr(start, end - start);
            sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
            start = end + 1;
        }
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", sum);
        // The offset 5 skips crc=" and lands on the first digit. A 16-bit sum prints as exactly
        // four digits, so 0x2F becomes 002F and no other character moves.
        t.replace(t.find("crc=\"0000\"") + 5, 4, digits);
        return t;
    }();
    return text;
}

void startElement(void* count, const xmlChar*, const xmlChar**) {
    ++*static_cast<long*>(count);
}
void characters(void* count, const xmlChar*, int) {
    ++*static_cast<long*>(count);
}

void rawLibxml2Sax(benchmark::State& state) {
    const std::string& text = fileText();
    // With the handler zeroed, its initialized field does not ask for SAX2, so libxml2 calls
    // startElement and not the namespace variant. Callbacks left null are skipped.
    xmlSAXHandler handler{};
    handler.startElement = startElement;
    handler.characters = characters;
    for (auto _ : state) {
        long events = 0;
        if (xmlSAXUserParseMemory(&handler, &events, text.data(), int(text.size())) != 0)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void readFile45(benchmark::State& state) {
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quenfold_bench_" + std::to_string(::getpid()) + ".xml");
    // The stream is a temporary that dies at the end of this statement, so the file is flushed and
    // closed before the first read.
    std::ofstream(path, std::ios::binary) << fileText();
    com::Ptr<IQzFile> file;
    if (FAILED(com::createInstance("Halvard.ConfigFile", file))) {
        state.SkipWithError("no configuration-file component");
        return;
    }
    // The name is converted once, outside the timed loop.
    const com::Bstr name(path.string());
    for (auto _ : state) {
        if (file->ReadFile(name) != S_OK) state.SkipWithError("read failed");
    }
    // The component is let go before its input file is deleted.
    file.reset();
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileText().size()));
}

BENCHMARK(rawLibxml2Sax)->Unit(benchmark::kMillisecond);
BENCHMARK(readFile45)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
