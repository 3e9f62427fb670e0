// Loading a format 2.0 calibration file with 1 MiB of data into the block list, and reading
// files of the levels 3.8 and 4.5 with 1 MiB of data through the image component (ReadFile),
// each against a raw pass of the line reader and the text checksum over the same bytes in the
// same run: the ratio is what to read, so the figures hold on a noisy machine. Writing the
// loaded image back (WriteFile) is reported beside them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "block_list.h"
#include "cal_bin_image_wend20.h"
#include "com/activation.h"
#include "com/stream.h"
#include "config/file_interface.h"
#include "header_names.h"
#include "hex_record.h"
#include "image_messenger.h"
#include "util/stream_reader.h"
#include "util/text_checksum.h"
#include "win/install_root.h"

namespace {

// At 16 bytes a record this makes 65536 data records, at 32 bytes 32768. The addresses run from 0
// to 0xFFFFF, so 15 linear address records are needed, one for each 64 KiB step after the first.
constexpr std::size_t kDataBytes = 1 << 20;

// Turns a record into a complete text line. The checksum call works on the formatted text before
// CR LF is appended, so the line ending plays no part in it.
std::string recordLine(const image::HexRecord& record) {
    std::string line = record.format();
    image::RecordChecksum(line, true);
    return line + "\r\n";
}

// A master header record announcing no header records, 16-byte data records over 1 MiB with
// their linear address records, the end-of-file record.
const std::string& fileText() {
    // Built by the first call and kept until the program ends, so later calls cost nothing and
    // pointers into the text stay valid.
    static const std::string text = [] {
        std::string t = ":040000FF00000000FD\r\n";
        uint32_t upper = 0;
        for (uint32_t address = 0; address < kDataBytes; address += 16) {
            // A data record carries only 16 address bits, so the upper half has to be announced
            // whenever it changes. It starts at 0, which is why the first 64 KiB go without a
            // linear record; at address 0x10000 the first one is written, with value 0x10000.
            if ((address >> 16) != upper) {
                upper = address >> 16;
                image::HexRecord linear;
                linear.type = image::kLinearAddressRecord;
                linear.value = upper << 16;
                t += recordLine(linear);
            }
            image::HexRecord data;
            // The cast keeps the low half of the address: 0x12340 becomes 0x2340, under the linear
            // record for 0x10000.
            data.address = uint16_t(address);
            data.length = 16;
            // The low byte of the address times 7 starts each record: address 16 gives 112 to 127,
            // address 32 gives 224 to 239. The content is the same in every run, so figures can be
            // compared.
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
    // The stream is made over the static text, which outlives it.
    const std::string& text = fileText();
    return com::makeMemoryStream({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Data records over 1 MiB (`perRecord` bytes each) with their linear address records and the
// end-of-file record, one line each.
std::vector<std::string> dataLines(uint32_t perRecord) {
    std::vector<std::string> lines;
    uint32_t upper = 0;
    // perRecord has to divide 64 KiB, so that no record crosses a change of the upper address
    // half, and has to fit the record's data array and one-byte length. The callers pass 16 and
    // 32, which give 65552 and 32784 lines with the linear and end records counted in.
    for (uint32_t address = 0; address < kDataBytes; address += perRecord) {
        if ((address >> 16) != upper) {
            upper = address >> 16;
            image::HexRecord linear;
            linear.type = image::kLinearAddressRecord;
            linear.value = upper << 16;
            lines.push_back(recordLine(linear));
        }
        image::HexRecord data;
        data.address = uint16_t(address);
        data.length = uint8_t(perRecord);
        for (uint32_t i = 0; i < perRecord; ++i) data.data[i] = uint8_t(address * 7 + i);
        lines.push_back(recordLine(data));
    }
    image::HexRecord end;
    end.type = image::kEndOfFileRecord;
    lines.push_back(recordLine(end));
    return lines;
}

// A file of level 3.8 (level 0) or 4.5 (level 1) with its file checksum in front.
std::string levelFileText(int level) {
    std::vector<std::string> lines;
    if (level == 0) {
        lines.push_back("[Header Records]\r\n");
        for (const image::HeaderNamePair& pair : image::kHeaderNames)
            lines.push_back(std::string(pair.ascii) + "=01020304\r\n");
        lines.push_back("[Data Records]\r\n");
        lines.push_back(":040000FF00000000FD\r\n");
    } else {
        // The whole compatibility header is gathered into one string and becomes a single line, so
        // it passes through the checksum in one call.
        std::string header = "<compatibility_header>";
        for (const image::HeaderNamePair& pair : image::kHeaderNames)
            header += "<" + std::string(pair.compatibility) + ">01.02.03.04</" +
                      std::string(pair.compatibility) + ">";
        lines.push_back(header + "</compatibility_header>\r\n");
    }
    const std::vector<std::string> data = dataLines(level == 0 ? 16 : 32);
    lines.insert(lines.end(), data.begin(), data.end());
    uint16_t sum = 0;
    std::string text;
    for (const std::string& line : lines) {
        // The sum so far is passed back in for the next line, CR LF included. The checksum's own
        // line is added after the loop and is therefore not part of the sum.
        sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
        text += line;
    }
    // Four hex digits, CR LF and the terminating zero take 7 bytes; a 16-bit sum cannot need more
    // than four digits.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X\r\n", unsigned(sum));
    return digits + text;
}

// The files of both levels, written once per run into a temporary folder that goes with them.
class LevelFiles {
  public:
    // The process id in the folder name keeps benchmark processes that run at the same time out of
    // each other's files.
    LevelFiles()
        : folder_(std::filesystem::temp_directory_path() /
                  ("image_bench_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder_);
        for (int level = 0; level < 2; ++level) {
            paths_[level] = (folder_ / (level == 0 ? "level38.cal" : "level45.cal")).string();
            // Binary mode keeps CR LF as written. The unnamed stream is closed at the end of this
            // statement, so the file is complete before its path is handed out.
            std::ofstream(paths_[level], std::ios::binary) << levelFileText(level);
        }
    }
    // The error_code overload reports failure without throwing, which a destructor must not do.
    // Removing the whole folder also takes the ".written" files that writeFileOfLevel puts beside
    // the sources.
    ~LevelFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would share the folder, and the first of the two to be destroyed would delete the
    // other's files.
    LevelFiles(const LevelFiles&) = delete;
    LevelFiles& operator=(const LevelFiles&) = delete;
    const std::string& path(int level) const { return paths_[level]; }

  private:
    std::filesystem::path folder_;
    std::string paths_[2];
};

// The first call writes the files of both levels; they are removed when the static object is
// destroyed at normal program exit. The level indexes a two-element array, so only 0 and 1 are
// valid.
const std::string& levelFile(int level) {
    static const LevelFiles files;
    return files.path(level);
}

// The baseline for readFileOfLevel: the same text, read from memory line by line and summed,
// without any record being parsed.
void rawPassOverLevelFile(benchmark::State& state) {
    const std::string text = levelFileText(int(state.range(0)));
    com::Ptr<IStream> stream =
        com::makeMemoryStream({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    for (auto _ : state) {
        // The stream keeps its position between iterations; without the rewind, the second one
        // would find no lines left.
        stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        util::CStreamReader reader(stream, 1024);
        std::string line;
        uint16_t sum = 0;
        while (reader.ReadLine(line) == S_OK) sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
        // Marks the sum as used, so the compiler cannot drop the work being measured.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The result of createInstance is not passed on, so callers test the returned pointer before they
// use it.
com::Ptr<IQzFile> newImage() {
    com::Ptr<IQzFile> image;
    com::createInstance("Halvard.QzCalBinImage", image);
    return image;
}

// Measures ReadFile on a fresh component in each iteration, so that no read meets blocks left by
// an earlier one. Creating and releasing the component happen with the timer paused.
void readFileOfLevel(benchmark::State& state) {
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    const com::Bstr path(levelFile(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        com::Ptr<IQzFile> image = newImage();
        state.ResumeTiming();
        if (!image || FAILED(image->ReadFile(path))) state.SkipWithError("read failed");
        state.PauseTiming();
        // Released by hand while the timer is paused; left to the end of the scope, the release
        // would be counted.
        image.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(levelFile(int(state.range(0))))));
}

// Reads the image once, outside the timed loop, then writes it over the same target in each
// iteration. The throughput is based on the size of the source file, not of the file written.
void writeFileOfLevel(benchmark::State& state) {
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    const std::string& source = levelFile(int(state.range(0)));
    com::Ptr<IQzFile> image = newImage();
    // An error reported before the loop makes the loop run no iterations, which is why its body
    // can use the image without testing it again.
    if (!image || FAILED(image->ReadFile(com::Bstr(source)))) state.SkipWithError("read failed");
    const com::Bstr target(source + ".written");
    for (auto _ : state) {
        if (FAILED(image->WriteFile(target, 1))) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(source)));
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

// Measures LoadRecords alone against rawReaderAndChecksum over the same text. The reader is built
// inside the timed part in both, so its cost does not distort the ratio.
void loadRecords20(benchmark::State& state) {
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    com::Ptr<IStream> stream = fileStream();
    const image::ImageMessenger messenger = image::ImageMessenger::forComponent();
    image::ImageBlockList blocks(messenger);
    image::CCalBinImageWend20Impl format;
    image::HeaderRecordList headers;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration's blocks cover the same addresses, so the list is emptied before
        // the next load, with the timer paused.
        blocks.ClearImages();
        headers.clear();
        stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        state.ResumeTiming();
        util::CStreamReader reader(stream, 1024);
        if (!format.LoadRecords(reader, headers, blocks)) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileText().size()));
}

// The two are read as a pair: the time of loadRecords20 divided by that of the raw pass.
BENCHMARK(rawReaderAndChecksum)->Unit(benchmark::kMillisecond);
BENCHMARK(loadRecords20)->Unit(benchmark::kMillisecond);
// Argument 0: level 3.8, 1: level 4.5.
BENCHMARK(rawPassOverLevelFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// For each argument, the matching rawPassOverLevelFile figure is the one to divide by.
BENCHMARK(readFileOfLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(writeFileOfLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
