// Message assembly reads the interface API's communication trace items, whose lengths and
// events come from the interface: any item sequence makes messages, empty blocks or error
// blocks, never a read past an item or a block longer than a message block holds.
//
// Input: items one after another, each a status byte (the trace status of the call: 0 ready,
// 2 ended, 4 empty; from 0xF0 the call's own error; an odd status adds 256 to the length), a
// length byte and that many bytes.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

#include "message_assembler.h"
#include "testsupport/temp_folder.h"

namespace {

struct Item {
    int32_t ctStatus = 0;
    int16_t result = 0;
    std::vector<uint8_t> bytes;
};

const testsupport::TempFolder& traceFolder() {
    static const testsupport::TempFolder folder("kestrum-fuzz");
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::deque<Item> items;
    for (size_t at = 0; at + 2 <= size;) {
        Item item;
        const uint8_t status = data[at];
        item.ctStatus = status < 0xF0 ? (status % 3 == 0 ? 0 : status % 3 == 1 ? 2 : 4) : 0;
        item.result = status >= 0xF0 ? int16_t(status & 0x0F) : 0;
        const size_t length = std::min<size_t>(data[at + 1] + (status & 1 ? 256 : 0), size - at - 2);
        item.bytes.assign(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        items.push_back(std::move(item));
    }

    // A fresh trace folder's files for every input, so the traces never grow past one run.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(traceFolder().path(), ec))
        std::filesystem::remove(entry.path(), ec);
    kestrum::ClientCore core;
    const std::string folder = traceFolder().path().string();
    core.traces.korb.setPath(folder.c_str(), true, nullptr, false);
    core.traces.debug.setPath(folder.c_str(), true, nullptr, false);
    core.traces.korb.setLevel(0xFFFF);
    core.traces.debug.setLevel(0x10);  // debug texts are read, not only skipped
    core.connected = true;
    core.run = true;

    Item current;
    const kestrum::GetItem getItem = [&](int32_t* ct, uint8_t** item, uint16_t* length) {
        if (items.empty()) {
            core.run = false;  // no more items: the reader would wait, so stop it
            *ct = 4;
            *item = nullptr;
            return int16_t(0);
        }
        current = std::move(items.front());
        items.pop_front();
        *ct = current.ctStatus;
        *item = current.bytes.empty() ? nullptr : current.bytes.data();
        *length = uint16_t(current.bytes.size());
        return current.result;
    };
    kestrum::MessageBlock block;
    for (int round = 0; round < 64 && core.run; ++round) {
        block.clear();
        kestrum::assembleMessage(block, core, getItem);
        if (block.length > kestrum::MessageBlock::kMaxData) std::abort();
        if (block.isError()) break;
    }
    return 0;
}
