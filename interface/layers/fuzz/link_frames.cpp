// Channel link frames come from the interface over a socket or serial port: any byte stream,
// in chunks of any size, gives synchronisation answers, telegrams of the length their header
// announced, bad headers that break the link, and queues that hold what they accepted.
//
// Input: byte 0 bit 0 picks the dialect (Bluetooth, TCP), the other bits the chunk size the
// stream arrives in; the rest is the stream.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "layers/link_engine.h"
#include "layers/receive_queues.h"

using namespace layers::link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Dialect dialect = data[0] & 1 ? Dialect::tcp : Dialect::bluetooth;
    const size_t chunk = 1 + (data[0] >> 1);
    std::span<const uint8_t> stream(data + 1, size - 1);

    LinkEngine engine(dialect, 1000);
    engine.beginReceive();
    ReceiveQueues queues;
    queues.create(kMaxChannels);
    std::vector<uint8_t> buffer(1024);
    while (!stream.empty()) {
        const size_t wanted = engine.wanted();
        if (wanted == 0) break;  // the link broke on a bad header
        const size_t n = std::min({wanted, chunk, stream.size()});
        const RxEvent event = engine.onBytes(stream.first(n));
        stream = stream.subspan(n);
        if (event.kind != RxEvent::Kind::data) continue;
        const size_t announced = size_t(event.header[4]) | size_t(event.header[5]) << 8;
        if (event.telegram.size() != announced) std::abort();
        if (!event.deliver) continue;
        const auto appended = queues.append(event.channel, event.telegram);
        if (appended == ReceiveQueues::Append::queued && event.channel >= 0)
            while (queues.read(event.channel, buffer.data(), int32_t(buffer.size())) > 0) {
            }
    }
    (void)engine.onReadFault(ReadFault::closed);
    return 0;
}
