/*
 * Runs the loop that turns the trace into queued blocks: each pass assembles one block, hands it
 * to the queue if it holds something, and ends on an error or when core.run is cleared.
 */
#include "reader_thread.h"

#include <thread>

namespace kestrum {

uint32_t readMessages(ClientCore& core, const GetItem& getItem) {
    auto block = std::make_unique<MessageBlock>();
    core.readerEnded = false;
    core.readerStarted = true;
    while (core.run.load()) {
        const int16_t result = assembleMessage(*block, core, getItem);
        if (result != 0) {
            // The error block goes in behind the messages already queued, so those are taken
            // first.
            core.queue.append(std::move(block));
            core.traces.korb.tracePrintf(kLevelError, "ReadMsgThread ending because of error %d\n",
                                         result);
            core.readerEnded = true;
            return uint32_t(result);
        }
        if (block->length > 0) {
            core.queue.append(std::move(block));
            // The queue owns the old block now; an empty block is reused instead.
            block = std::make_unique<MessageBlock>();
        } else {
            std::this_thread::yield();
        }
    }
    core.readerEnded = true;
    return 0;
}

win::Thread startReaderThread(std::shared_ptr<ClientCore> core, std::shared_ptr<KavoApi> api,
                              int32_t context) {
    try {
        // The shared pointers are copied so that both objects outlive the caller. The stop token
        // is ignored; only core.run stops the loop.
        return win::Thread([core, api, context](const win::StopToken&) {
            return readMessages(*core, [&](int32_t* ctStatus, uint8_t** item, uint16_t* length) {
                return api->comTrcGetItem(context, ctStatus, item, length);
            });
        });
    } catch (const std::exception&) {
        return win::Thread();
    }
}

}  // namespace kestrum
