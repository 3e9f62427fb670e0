// The parsed form of a keyword file: a tree of blocks, each with the parameter texts it
// holds. Private to the framework.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fandor/input_file.h"

struct InputFile::Block {
    uint16_t declaration = 0;  // 0: the top level
    int64_t key = 0;           // value blocks
    Block* parent = nullptr;
    size_t position = 0;  // in the parent's children
    std::vector<std::unique_ptr<Block>> children;  // in file order
    std::vector<std::pair<uint16_t, std::string>> parameters;

    // The text of parameter `id`; null when the block does not hold it (the last one written
    // wins).
    const std::string* parameter(uint16_t id) const {
        const std::string* found = nullptr;
        for (const auto& [p, text] : parameters)
            if (p == id) found = &text;
        return found;
    }
};

namespace fandor {

// Parses `text` into `root` against the declarations; on a syntax error answers the line's
// number (from 1), else 0.
int32_t parseKeywordText(const std::string& text, const InputFileDef& definition,
                         InputFile::Block& root);

}  // namespace fandor
