// Remote API frames come from any client of the server's port: a stream of frames, each an
// 8-byte header and its payload, is answered request by request without reading past a
// request, and every answer starts with its result word. No KavoAdmInit runs, so a request
// that passes the session's checks reaches an interface API that refuses it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api_session.h"
#include "frame_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const remote_server::Options options;
    remote_server::ApiSession session(options);
    size_t at = 0;
    while (at + remote_server::kHeaderSize <= size) {
        const remote_server::Header header = remote_server::decodeHeader(data + at);
        at += remote_server::kHeaderSize;
        const size_t length = std::min<size_t>(header.length, size - at);
        // An exact copy, so a read past the payload is a read past the heap block.
        const std::vector<uint8_t> payload(data + at, data + at + length);
        at += length;
        if (header.type != remote_server::kMessage) continue;
        if (session.answer(payload).size() < 2) std::abort();
    }
    return 0;
}
