// The VRAK tokens of a Wend 4.5 module: the switch multiplexing settings and idle shutdown
// periods the module keeps in its configuration structures, which a new calibration would set
// back to the calibration's values. They are read through the module's calibration data server
// before the transfer and written back after it.
//
// - A structured token names a configuration structure whose value is its multiplexing
//   setting, one of seven texts, kept as its code (VT_I1); an unknown text is not kept. Five
//   tokens have a paired structure whose first member gets the same text on restore.
// - The idle shutdown periods are kept as their value times 1000 (decimal text) and written
//   back as whole numbers.
// - Two tokens found by parameter identifier are kept but never written back: they always go
//   to the unrestored list.
//
// A token is kept only once: a value already kept stays. A token whose lookup, read or write
// fails is traced and left out (on save) or listed as unrestored (on restore); nothing is
// raised to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "com/variant.h"

struct IQzAmbrel;

namespace download {

class CLogger;

enum class VrakKind : uint8_t { Structured, Period, ById };

struct VrakToken {
    uint32_t token;
    VrakKind kind;
    const char* entity;        // null for the tokens found by identifier
    const char* pairedEntity;  // null for the tokens without a pair
};

// The 48 tokens in the order they are saved.
extern const std::array<VrakToken, 48> kVrakTokens;

// The seven multiplexing texts, by code.
inline constexpr std::array<std::string_view, 7> kMultiplexingTexts = {
    "_NOT_MULTIPLEXED", "_J1939", "_J1587", "_VORN", "_KWP2000", "_KOMNET", "_CNH"};

class CVrakTokens {
  public:
    explicit CVrakTokens(const CLogger* calibrator) : calibrator_(calibrator) {}

    // Empties the unrestored list and reads every token through `server` in list order.
    void Save(IQzAmbrel* server);
    // Writes every kept token through `server` in ascending token order.
    void Restore(IQzAmbrel* server);

    const std::map<uint32_t, com::Variant>& Values() const { return tokenValues_; }
    const std::vector<uint32_t>& Unrestored() const { return unrestoredTokens_; }

  private:
    void readToken(IQzAmbrel* server, const VrakToken& token);
    void writeToken(IQzAmbrel* server, const VrakToken& token, const VARIANT& value);
    void keep(uint32_t token, com::Variant value);
    void trace(const char* where, const char* what) const;

    const CLogger* calibrator_;
    std::map<uint32_t, com::Variant> tokenValues_;
    std::vector<uint32_t> unrestoredTokens_;
};

}  // namespace download
