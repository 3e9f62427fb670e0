// Tokens of module 20 that read and write the recording seam by name, and the seam's answers
// per name: what the dependency and auto-read tests count their reads with.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "module_fixture.h"
#include "tvldata/elements.h"

namespace commlib_api_test {

// Adds USHORT tokens to the token file and expressions to module 20's file. Made before the
// fixture writes the files.
class LinkTokens {
  public:
    explicit LinkTokens(ModuleData& data) : data_(data) {
        module().elements.push_back(tvldata::uint8Constant(0, 1));  // by name
        protocol_ = uint16_t(module().elements.size());
    }

    // A token read as two bytes at `name` (mask 0x01) and, with `writable`, written there as
    // its desired value (mask 0x02). Dependencies: (reference, com type << 4 | rule).
    tvldata::ModuleToken token(uint32_t token, uint16_t name, bool writable = false,
                               std::vector<std::pair<uint32_t, uint8_t>> dependencies = {}) {
        using namespace tvldata;
        if ((token & 0x80000000u) == 0) data_.tokens.tokens.push_back({token, 2, 0, 0, 0, 0, 0});
        const uint16_t at = add(uint16Constant(2, name));
        ModuleToken t;
        t.token = token;
        t.mask = 0x01;
        t.readExp = add(operatorRecord(39, kEncType | kEncParam2, 2, {protocol_, at}, 2));
        if (writable) {
            t.mask |= 0x02;
            t.writeExps = {add(operatorRecord(40, kEncType | kEncParam2, 2,
                                              {protocol_, at, 0xFFFF}, 2))};
        }
        t.dependencies = std::move(dependencies);
        return t;
    }

    // Adds `t` to module 20's own tokens.
    void add(tvldata::ModuleToken t) { module().tokens.push_back(std::move(t)); }

  private:
    tvldata::ModuleFile& module() { return data_.modules[0]; }
    uint16_t add(std::string record) {
        module().elements.push_back(std::move(record));
        return uint16_t(module().elements.size());
    }

    ModuleData& data_;
    uint16_t protocol_ = 0;
};

// The seam's answer to a read by name: the value set for the name (0 when none), two bytes
// little-endian. Safe to change while another thread reads.
class NameAnswers {
  public:
    explicit NameAnswers(RecordingWnx& wnx) : wnx_(wnx) {
        wnx.onProcess = [this](RecordingWnx::Request& r) {
            if (r.call == "wnxRead" && r.buffer != nullptr && r.words.size() > 2) {
                const uint16_t v = value(uint16_t(r.words[2]));
                const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
                std::memcpy(r.buffer, bytes, std::min<size_t>(2, r.length));
            }
            return wnxStatus(0);
        };
    }
    ~NameAnswers() { wnx_.onProcess = nullptr; }

    void set(uint16_t name, uint16_t value) {
        std::lock_guard lock(mutex_);
        values_[name] = value;
    }
    uint16_t value(uint16_t name) {
        std::lock_guard lock(mutex_);
        auto at = values_.find(name);
        return at != values_.end() ? at->second : 0;
    }
    // Reads (or writes) at `name` handed to the seam so far.
    size_t count(const char* call, uint16_t name) {
        size_t n = 0;
        for (const auto& r : wnx_.requests())
            n += r.call == call && r.words.size() > 2 && r.words[2] == name;
        return n;
    }
    size_t reads(uint16_t name) { return count("wnxRead", name); }
    size_t writes(uint16_t name) { return count("wnxWrite", name); }

  private:
    RecordingWnx& wnx_;
    std::mutex mutex_;
    std::map<uint16_t, uint16_t> values_;
};

}  // namespace commlib_api_test
