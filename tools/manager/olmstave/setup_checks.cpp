// The SSID rule, the administrator check and the random key.
#include "setup_checks.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "installed_list.h"
#include "string_ids.h"

namespace olmstave {
namespace {

constexpr int32_t kSsidNotValid = 22;
constexpr int32_t kAdministratorNeeded = 173;
constexpr char kSectionSign = '\xA7';
constexpr std::string_view kSsidSpecials = "#@!$%()=?_-+ ";
constexpr uint32_t kKeyAlphabetSize = 60;

bool ssidCharacter(char c) {
    // Widened through unsigned char so that bytes above 7F, negative where char is signed, compare
    // as large values and fall outside the ASCII ranges.
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
           c == kSectionSign || kSsidSpecials.find(c) != std::string_view::npos;
}

uint8_t randomByte() {
    uint8_t b = 0;
    for (;;) {
        const ssize_t n = ::getrandom(&b, 1, 0);
        if (n == 1) return b;
        // An interrupted call is repeated; any other error throws, so that no key is built from
        // the initial 0.
        if (n < 0 && errno != EINTR) throw std::runtime_error("no system random source");
    }
}

}  // namespace

// Only the characters are checked, not the length; kMaxSsidLength plays no part here.
bool IsValidSsid(std::string_view text, int32_t& position, bool allowEmpty) {
    position = 0;
    if (text.empty()) return allowEmpty;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!ssidCharacter(text[i])) {
            position = int32_t(i);
            return false;
        }
    }
    return true;
}

bool checkSsidEdit(ManagerContext& context, const ui::Window& page, ui::Control& edit,
                   bool allowEmpty) {
    int32_t position = 0;
    if (IsValidSsid(edit.text, position, allowEmpty)) return true;
    context.message(&page, kSsidNotValid, str::kWarning, ui::Buttons::Ok, ui::Icon::Error);
    // One character goes per call: "ab*cd" fails at position 2 and becomes "abcd", but the result
    // is still false and the user has to confirm again. The size test covers the empty text.
    if (size_t(position) < edit.text.size()) edit.text.erase(size_t(position), 1);
    edit.setFocus(0, -1);
    return false;
}

bool administratorRightsMissing(ManagerContext& context, const ui::Window& page, bool missing) {
    HollenBinding& hollen = context.hollen();
    if (!hollen.bind()) return missing;
    const bool admin = hollen.IsAdmin() != 0;
    // The answer is already held in admin, so Hollen is released before the box waits for the
    // user.
    hollen.unbind();
    if (admin) return false;
    context.message(&page, kAdministratorNeeded, str::kWarning, ui::Buttons::Ok,
                    ui::Icon::Information);
    return true;
}

std::string MakeRandomKey() {
    std::string key;
    while (key.size() < kRandomKeyLength) {
        // 240 is the largest multiple of 60 a byte holds: the rest is drawn again, so that
        // every character stays equally likely.
        const uint8_t r = randomByte();
        if (r >= 240) continue;
        // Gives 40 to 99; the two steps below skip the gaps after '9' and 'Z'. The second must
        // test the value already shifted: a byte of 50 gives 90, then 98, then 105, which is 'i'.
        uint32_t c = r % kKeyAlphabetSize + 40;
        if (c > '9') c += 8;
        if (c > 'Z') c += 7;
        key.push_back(char(c));
    }
    return key;
}

}  // namespace olmstave
