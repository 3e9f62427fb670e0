// The J1708 port library stand-in: one process-wide record per built copy.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tesk/control.h"

#define TESK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<uint8_t>;

struct Port {
    std::mutex mutex;
    uint8_t portAnswer = 1;
    bool open = false;
    std::string port;
    Bytes mids;
    std::deque<Bytes> incoming;
    std::vector<Bytes> sent;
};

Port& port() {
    static Port p;
    return p;
}

// Copies what fits into `size` bytes (none for a size below 1); answers how many fitted.
size_t copyInto(const Bytes& from, uint8_t* to, int32_t size) {
    const size_t n = std::min<size_t>(from.size(), size_t(std::max(size, 0)));
    if (n > 0) std::memcpy(to, from.data(), n);
    return n;
}

// The whole length; the copy is cut to `size`.
int32_t copyOut(const Bytes& from, uint8_t* to, int32_t size) {
    copyInto(from, to, size);
    return int32_t(from.size());
}

}  // namespace

TESK_EXPORT int32_t J1708_VERSION(void) {
    return 412;
}

#ifdef TESK_PORT_BY_NAME
TESK_EXPORT uint8_t SET_PORT_1708(const char* name) {
    const std::string text = name ? name : "";
#else
TESK_EXPORT uint8_t SET_PORT_1708(int32_t comIndex) {
    const std::string text = std::to_string(comIndex);
#endif
    Port& p = port();
    std::lock_guard lock(p.mutex);
    p.port = text;
    p.open = p.portAnswer != 0;
    return p.portAnswer;
}

TESK_EXPORT void MON1708(int32_t, const uint8_t* mids) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    p.mids.clear();
    for (size_t i = 0; mids && i < 254 && mids[i] != 0; ++i) p.mids.push_back(mids[i]);
}

// A queued message of a MID that the list lets through (others are dropped), or 0.
TESK_EXPORT int32_t RX1708(uint8_t* buffer, int32_t size) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    while (p.open && !p.incoming.empty()) {
        Bytes m = std::move(p.incoming.front());
        p.incoming.pop_front();
        if (!p.mids.empty() && !m.empty() &&
            std::find(p.mids.begin(), p.mids.end(), m[0]) == p.mids.end())
            continue;
        return int32_t(copyInto(m, buffer, size));
    }
    return 0;
}

TESK_EXPORT int32_t TX1708(const uint8_t* message, int32_t size) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    if (!p.open || size <= 0) return 1;
    p.sent.emplace_back(message, message + size);
    return 0;
}

TESK_EXPORT void REMOVE_PORT_1708(void) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    p.open = false;
}

TESK_EXPORT int32_t CTS1708(void) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    return p.open ? 1 : 0;
}

TESK_EXPORT void teskReset(void) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    p.portAnswer = 1;
    p.open = false;
    p.port.clear();
    p.mids.clear();
    p.incoming.clear();
    p.sent.clear();
}

TESK_EXPORT void teskSetPortAnswer(uint8_t answer) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    p.portAnswer = answer;
}

TESK_EXPORT int32_t teskPort(char* text, int32_t size) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    std::snprintf(text, size_t(std::max(size, 1)), "%s", p.port.c_str());
    return int32_t(p.port.size());
}

TESK_EXPORT int32_t teskPortOpen(void) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    return p.open ? 1 : 0;
}

TESK_EXPORT void teskInject(const uint8_t* bytes, int32_t size) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    p.incoming.emplace_back(bytes, bytes + size);
}

TESK_EXPORT int32_t teskQueued(void) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    return int32_t(p.incoming.size());
}

TESK_EXPORT int32_t teskMidList(uint8_t* mids, int32_t size) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    return copyOut(p.mids, mids, size);
}

TESK_EXPORT int32_t teskSentCount(void) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    return int32_t(p.sent.size());
}

TESK_EXPORT int32_t teskSent(int32_t index, uint8_t* bytes, int32_t size) {
    Port& p = port();
    std::lock_guard lock(p.mutex);
    if (index < 0 || size_t(index) >= p.sent.size()) return -1;
    return copyOut(p.sent[size_t(index)], bytes, size);
}
