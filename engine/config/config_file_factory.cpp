// ConfigFileFactory; see config_file_factory.h.
#include "config_file_factory.h"

#include <cstdlib>
#include <string>

#include "com/activation.h"
#include "com/com_error.h"
#include "config/vocabulary.h"
#include "config_file_wend20.h"
#include "config_file_wend38.h"
#include "config_file_wend45.h"
#include "kernel/error_report.h"
#include "symtree/symbolic_data.h"
#include "trace_call.h"
#include "util/stream_reader.h"
#include "util/text_record.h"

namespace config {
namespace {

constexpr uint32_t kScanBufferSize = 1000;
// The scan only tests keys, values and fields for emptiness and one key, so it keeps at most
// this much of each.
constexpr std::size_t kMaxPart = 1024;

// The levels are the format numbers without the point: 2.0 is 20, 3.8 is 38 and 4.5 is 45.
constexpr int32_t kLevel20 = 20;
constexpr int32_t kLevel38 = 38;
constexpr int32_t kLevel45 = 45;

// Trimming comes before the cut, so leading spaces do not use up the limit.
std::string trimmedPart(std::string text) {
    util::TrimSpaces(text);
    return text.substr(0, kMaxPart);
}

}  // namespace

ConfigFileFactory::ConfigFileFactory() {
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) logger_.reset();
}

ConfigFileFactory::~ConfigFileFactory() = default;

// Reads lines until one settles the format. The level starts at 20, so an empty file counts as
// format 2.0.
int32_t ConfigFileFactory::scanLevel(IStream* stream) {
    int32_t level = kLevel20;
    util::CStreamReader reader(stream, kScanBufferSize);
    std::string line;
    for (;;) {
        const HRESULT hr = reader.ReadLine(line);
        if (FAILED(hr)) throw com::ComError(hr);
        // A success code other than S_OK ends the input, and the level reached so far stands.
        if (hr != S_OK) return level;
        std::string text = line;
        util::TrimSpaces(text);
        // The XML declaration counts only until a section line has raised the level to 38.
        if (level == kLevel20 && line.find(vocabulary::xmlDeclaration) != std::string::npos)
            return kLevel45;
        if (!text.empty() && text[0] == '[') level = kLevel38;

        const std::size_t equals = text.find('=');
        if (equals != std::string::npos && equals > 0 && equals + 1 < text.size()) {
            // Other keys with a value decide nothing, and their line is not tested for commas.
            if (trimmedPart(text.substr(0, equals)) != vocabulary::InterfaceLevel) continue;
            const std::string value = text.substr(equals + 1, kMaxPart);
            char* end = nullptr;
            const long named = std::strtol(value.c_str(), &end, 10);
            // A value of 38 gives level 38; one without leading digits, such as "abc", keeps the
            // level found so far.
            if (end != value.c_str()) level = int32_t(named);
            return level;
        }
        const std::size_t comma = text.find(',');
        if (comma != std::string::npos && comma > 0) {
            const std::size_t next = text.find(',', comma + 1);
            const std::size_t secondEnd = next == std::string::npos ? text.size() : next;
            // A non-empty second field ends the scan. "P1,abc" has its comma at 2 and its end at
            // 6, and 6 > 3 returns; "P1,,x" has the next comma at 3, and 3 > 3 is false, so
            // reading goes on.
            if (secondEnd > comma + 1) return level;
        }
    }
}

HRESULT ConfigFileFactory::create(IStream* stream, std::unique_ptr<ConfigFile>& reader) {
    return kernel::guardRoutine("ConfigFileFactory::create", [&] {
        traceCall(logger_,
                  "ConfigFileFactory::create(IStream &streamObj , ConfigFile **configFile)");
        const int32_t level = scanLevel(stream);
        // The scan has moved the stream, and the reader expects it at its start.
        com::check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
        switch (level) {
            case kLevel20:
                reader = std::make_unique<ConfigFileWend20>();
                break;
            case kLevel38:
                reader = std::make_unique<CConfigFileWend38>();
                break;
            case kLevel45:
                reader = std::make_unique<CConfigFileWend45>();
                break;
            // Reached when the file itself names another level, for example 50.
            default:
                kernel::raiseError(E_INVALIDARG, iidOf<IQzSymbolicData>(),
                                   "Current version does not support this Wend");
        }
        return S_OK;
    });
}

}  // namespace config
