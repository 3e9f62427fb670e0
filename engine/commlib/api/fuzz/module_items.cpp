// A module file is handed round between sites like every data file, and the library builds
// its expressions only when a caller adds a token's item: then the operators that reach the
// module itself are made, with the entry that loads them and its module beside them (a table
// lookup finds the module's tables, a token read or write describes the token it names and
// adds that token's item once the file is released). Any module file either gives its items
// or refuses them with a status; adding, reading and removing them never reads past the file,
// never leaks and never crashes.
//
// Input: 16 type bytes, then the module file "m20.qzc" of module type 20, its CRC set to what
// its bytes give, so that a mutated file reaches the readers behind the check. The token file
// beside it is made for each input and names every token the module file lists; a token's
// type byte is the one its number's low four bits pick (the type in the low four bits, 13 and
// above no value; bit 4 an application item), so that the fuzzer reaches every kind of chain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commlib/array.h"
#include "commlib/config.h"
#include "commlib/data_type.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/link_types.h"
#include "commlib/module.h"
#include "commlib/module_file.h"
#include "commlib/port.h"
#include "commlib/status.h"
#include "commlib/system.h"
#include "commlib/token_file.h"
#include "commlib/tvl_string.h"
#include "commlib/value.h"
#include "quelt/report_capture.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "tests/recording_wnx.h"
#include "tvldata/compiled_files.h"
#include "tvldata/writer.h"

namespace fs = std::filesystem;

namespace {

// At most this many tokens and arrays are added: a file may announce 65535 of each.
constexpr uint16_t kWalk = 32;

tvlString str(const std::string& text) {
    tvlString s;
    s.assign(text.data(), uint16_t(std::min<size_t>(text.size(), UINT16_MAX)));
    return s;
}

// What the module file lists: its tokens, and each array with its tokens.
struct Listing {
    std::vector<uint32_t> tokens;
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> arrays;
    std::set<uint32_t> all;
};

bool list(const std::string& path, Listing& out) {
    tvlQzCModuleFile f(str(path), tvlHasTextHeader(str(path)));
    if (f.status() != TVL_NO_ERROR) return false;
    for (uint16_t i = 0; i < std::min(f.numTokens(0), kWalk); ++i)
        out.tokens.push_back(f.tokenAt(i, 0));
    for (uint16_t a = 0; a < std::min(f.numArrays(), kWalk); ++a) {
        const uint16_t array = f.arrayAt(a);
        std::vector<uint32_t> tokens;
        for (uint16_t i = 0; i < std::min(f.numTokens(array), kWalk); ++i)
            tokens.push_back(f.tokenAt(i, array));
        out.arrays.emplace_back(array, std::move(tokens));
    }
    // The token file describes a referenced token too, so every listed one is named there.
    out.all.insert(out.tokens.begin(), out.tokens.end());
    for (const auto& [array, tokens] : out.arrays) {
        out.all.insert(array);
        out.all.insert(tokens.begin(), tokens.end());
    }
    return true;
}

constexpr size_t kTypeBytes = 16;

tvldata::TokenFile tokenFileFor(const Listing& listing, const uint8_t* types) {
    tvldata::TokenFile t;
    t.header = tvldata::fileHeader("tokens", "build 1");
    t.modules = {{20, "m20.qzc", 0}};
    t.adapters = {{4, {{0x0F, 0, 1, 9600, 250000, 0, 0}}}};
    // The reader takes a size for texts and byte strings only; the other types give their own.
    constexpr uint16_t kTextSize = 8;
    for (uint32_t token : listing.all) {
        if ((token & 0x80000000u) != 0) continue;  // internal: the module file types it
        const uint8_t chosen = types[token % kTypeBytes];
        const uint8_t type = uint8_t(std::min(chosen & 0x0F, 13));
        const uint16_t size = (type == TVL_TEXT || type == TVL_BINARY) ? kTextSize : 0;
        t.tokens.push_back({token, uint8_t(type | (chosen & 0x10)), size, 0, 0, 0, 0});
    }
    return t;
}

// Adds, reads, and removes the items of `tokens` in `group`; an item goes while the
// operators of another may still refer to it.
void exercise(tvlGroup& group, const std::vector<uint32_t>& tokens) {
    std::vector<uint32_t> added;
    for (uint32_t token : tokens) {
        tvlItem* item = nullptr;
        if (group.addItem(token, &item) != TVL_NO_ERROR || item == nullptr) continue;
        added.push_back(token);
        (void)item->read(0);
    }
    (void)group.read(0, 0);
    for (uint32_t token : added) (void)group.removeItem(token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The port mutexes are named objects of the install root.
    static const testsupport::TempRoot root("commlib-items-root");
    static const testsupport::TempFolder folder("commlib-items-fuzz");
    if (size < kTypeBytes) return 0;
    const uint8_t* types = data;
    std::string file(reinterpret_cast<const char*>(data + kTypeBytes), size - kTypeBytes);
    file = tvldata::withFixedCrc(std::move(file));
    const fs::path modulePath = folder / "m20.qzc";
    testsupport::writeFile(modulePath, file);

    quelt::ReportCapture reports;  // the library reports every refusal
    Listing listing;
    if (!list(modulePath.string(), listing)) return 0;
    testsupport::writeFile(folder / "tokens.qzc", tokenFileFor(listing, types).bytes());

    commlib_api_test::RecordingWnx wnx;  // the port's data link, answering every call
    tvlConfig config(tvlValue(folder.path().string().c_str()));
    if (config.verify() != TVL_NO_ERROR) return 0;
    tvlPort port(0, 0);
    if (port.setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr) !=
        TVL_NO_ERROR)
        return 0;
    tvlSystem system;
    system.connect(port);
    tvlModule* module = nullptr;
    if (system.addModule(20, 0x10, 0, &module) != TVL_NO_ERROR || module == nullptr) return 0;
    tvlGroup* group = nullptr;
    if (module->addGroup(&group) == TVL_NO_ERROR && group != nullptr)
        exercise(*group, listing.tokens);
    for (const auto& [number, tokens] : listing.arrays) {
        tvlArray* array = nullptr;
        if (module->addArray(number, &array) == TVL_NO_ERROR && array != nullptr)
            exercise(*array, tokens);
    }
    return 0;
}
