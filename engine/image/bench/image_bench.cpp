// Loading a format 2.0 calibration file with 1 MiB of data into the block list, against a raw
// pass of the line reader and the text checksum over the same bytes in the same run: the ratio
// is what to read, so the figures hold on a noisy machine.
#include <benchmark/benchmark.h>

#include <string>

#include "block_list.h"
#include "cal_bin_image_wend20.h"
#include "com/stream.h"
#include "hex_record.h"
#include "image_messenger.h"
#include "util/stream_reader.h"
#include "util/text_checksum.h"
#include "win/install_root.h"

namespace {

constexpr std::size_t kDataBytes = 1 << 20;

std::string recordLine(const image::HexRecord& record) {
    std::string line = record.format();
    image::RecordChecksum(line, true);
    return line + "\r\n";
}

// A master header record announcing no header records, 16-byte data records over 1 MiB with
// their linear address records, the end-of-file record.
const std::string& fileText() {
    static const std::string text = [] {
        std::string t = ":040000FF00000000FD\r\n";
        uint32_t upper = 0;
        for (uint32_t address = 0; address < kDataBytes; address += 16) {
            if ((address >> 16) != upper) {
                upper = address >> 16;
                image::HexRecord linear;
                linear.type = image::kLinearAddressRecord;
                linear.value = upper << 16;
                t += recordLine(linear);
            }
            image::HexRecord data;
            data.address = uint16_t(address);
            data.length = 16;
            for (uint8_t i = 0; i < 16; ++i) data.data[i] = uint8_t(address * 7 + i);
            t += recordLine(data);
        }
        image::HexRecord end;
        end.type = image::kEndOfFileRecord;
        return t + recordLine(end);
    }();
    return text;
}

com::Ptr<IStream> fileStream() {
    const std::string& text = fileText();
    return com::makeMemoryStream({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void rawReaderAndChecksum(benchmark::State& state) {
    com::Ptr<IStream> stream = fileStream();
    for (auto _ : state) {
        stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        util::CStreamReader reader(stream, 1024);
        std::string line;
        uint16_t sum = 0;
        while (reader.ReadLine(line) == S_OK) sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileText().size()));
}

void loadRecords20(benchmark::State& state) {
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    com::Ptr<IStream> stream = fileStream();
    const image::ImageMessenger messenger = image::ImageMessenger::forComponent();
    image::ImageBlockList blocks(messenger);
    image::CCalBinImageWend20Impl format;
    image::HeaderRecordList headers;
    for (auto _ : state) {
        state.PauseTiming();
        blocks.ClearImages();
        headers.clear();
        stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        state.ResumeTiming();
        util::CStreamReader reader(stream, 1024);
        if (!format.LoadRecords(reader, headers, blocks)) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileText().size()));
}

BENCHMARK(rawReaderAndChecksum)->Unit(benchmark::kMillisecond);
BENCHMARK(loadRecords20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
