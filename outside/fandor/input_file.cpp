// Reading the file whole, and navigation over its blocks.
#include "fandor/input_file.h"

#include <algorithm>

#include "block.h"
#include "commlib/platform.h"
#include "quelt/quelt.h"

// Loads a keyword file into a tree of blocks, then moves a selection over that tree and pushes the
// selected texts into bound parameters. The declarations must run first, because the cursor and
// binding tables are sized from their count, with slot 0 unused since identifiers start at 1. A
// navigation call that finds its block ends in select, which rebuilds the path and refreshes the
// bindings; one that finds none leaves the selection as it was.
InputFile::InputFile(const tvlString& fileName, InputFileDef& definition, DefineFile defineFile,
                     uint16_t)
    : fileName_(fileName), definition_(definition), root_(std::make_unique<Block>()) {
    definition.ensureDefined(defineFile);
    cursors_.assign(size_t(definition.count()) + 1, nullptr);
    bindings_.assign(size_t(definition.count()) + 1, nullptr);
    path_.assign(1, root_.get());
    status_ = load();
}

// Defined here because the header only declares Block, and deleting root_ needs the complete type.
InputFile::~InputFile() = default;

TVLStatus InputFile::load() {
    const char* name = fileName_.at(0);
    const int16_t fd = tvlFileOpen(name, TVL_O_RDONLY);
    if (fd < 0) {
        tvlError("%s: File not found", name);
        return TVL_NO_FILE;
    }
    const int32_t length = tvlFileLength(fd);
    std::string text(size_t(std::max<int32_t>(length, 0)), '\0');
    const int32_t read = length > 0 ? tvlFileReadAll(fd, text.data(), length) : 0;
    tvlFileClose(fd);
    // An empty file passes: the read is skipped, 0 equals 0, and the parser gets an empty text.
    if (length < 0 || read != length) return TVL_FILE_ERR;
    if (const int32_t line = fandor::parseKeywordText(text, definition_, *root_); line != 0) {
        tvlError("%s: %ld: Syntax error", name, long(line));
        // Drops what was parsed before the bad line. The root itself stays, because path_ points
        // to it.
        root_->children.clear();
        root_->parameters.clear();
        return TVL_FILE_FMT;
    }
    return TVL_NO_ERROR;
}

void InputFile::enableParameter(Parameter& parameter, uint16_t id) {
    if (id == 0 || id >= bindings_.size() || definition_.at(id).kind != InputFileDef::kParameter)
        return;
    bindings_[id] = &parameter;
    parameter.clearValue();
    refresh(id);
}

void InputFile::disableParameter(uint16_t id) {
    if (id < bindings_.size()) bindings_[id] = nullptr;
}

// Only sets a value and never clears one, so callers clear the object beforehand.
void InputFile::refresh(uint16_t id) {
    Parameter* parameter = bindings_[id];
    if (parameter == nullptr) return;
    const Block* holder = selectedOf(definition_.at(id).parent);
    const std::string* text = holder != nullptr ? holder->parameter(id) : nullptr;
    // The cap keeps the length within 16 bits: 70000 characters are handed over as 65534, where a
    // plain cast would give 4464.
    if (text != nullptr)
        parameter->setText(text->c_str(), uint16_t(std::min<size_t>(text->size(), 0xFFFE)));
}

InputFile::Block* InputFile::selectedOf(uint16_t declaration) const {
    // Searches from the innermost block outwards; declaration 0 finds the root, which starts every
    // path.
    for (auto it = path_.rbegin(); it != path_.rend(); ++it)
        if ((*it)->declaration == declaration) return *it;
    return nullptr;
}

TVLStatus InputFile::select(Block* block) {
    path_.clear();
    for (Block* b = block; b != nullptr; b = b->parent) path_.push_back(b);
    std::reverse(path_.begin(), path_.end());
    // Only the selected block's own cursor moves, not those of its ancestors.
    if (block->declaration != 0) cursors_[block->declaration] = block;
    // Cleared first: one object may be bound to several parameters (one per block kind), and
    // holds a value when any of them is in the selection.
    for (Parameter* p : bindings_)
        if (p != nullptr) p->clearValue();
    // Identifiers go upwards, so when one object is bound to two parameters that are both in the
    // selection, the higher identifier wins.
    for (uint16_t id = 1; id < bindings_.size(); ++id) refresh(id);
    return TVL_NO_ERROR;
}

namespace {

bool isKind(const InputFileDef& def, uint16_t id, InputFileDef::Kind kind) {
    return id != 0 && id <= def.count() && def.at(id).kind == kind;
}

}  // namespace

TVLStatus InputFile::setNamedBlock(uint16_t id) {
    if (id == 0) return select(root_.get());
    if (!isKind(definition_, id, InputFileDef::kNamedBlock)) return TVL_NO_VAL;
    // The first match in file order wins if the block is repeated.
    for (auto& child : root_->children)
        if (child->declaration == id) return select(child.get());
    return TVL_NO_VAL;
}

TVLStatus InputFile::firstValueBlock(uint16_t id) {
    if (!isKind(definition_, id, InputFileDef::kValueBlock)) return TVL_NO_VAL;
    // The parent may lie anywhere on the path, so this also works while one of its inner blocks is
    // selected.
    Block* parent = selectedOf(definition_.at(id).parent);
    if (parent == nullptr) return TVL_NO_VAL;
    for (auto& child : parent->children)
        if (child->declaration == id) return select(child.get());
    return TVL_NO_VAL;
}

TVLStatus InputFile::nextValueBlock(uint16_t id) {
    if (!isKind(definition_, id, InputFileDef::kValueBlock)) return TVL_NO_VAL;
    Block* cursor = cursors_[id];
    // After the outer block changes, an inner cursor still points into the old one; this check
    // stops the walk from jumping back there.
    if (cursor == nullptr || std::find(path_.begin(), path_.end(), cursor->parent) == path_.end())
        return TVL_NO_VAL;
    const auto& siblings = cursor->parent->children;
    // Siblings of other declarations are skipped: with children A, B, A and the cursor at position
    // 0, position 2 is next.
    for (size_t i = cursor->position + 1; i < siblings.size(); ++i)
        if (siblings[i]->declaration == id) return select(siblings[i].get());
    return TVL_NO_VAL;
}

TVLStatus InputFile::getValueBlockCount(uint16_t id, int32_t& count) {
    count = 0;
    if (!isKind(definition_, id, InputFileDef::kValueBlock)) return TVL_NO_VAL;
    const Block* parent = selectedOf(definition_.at(id).parent);
    if (parent == nullptr) return TVL_NO_VAL;
    count = int32_t(std::count_if(parent->children.begin(), parent->children.end(),
                                  [&](const auto& b) { return b->declaration == id; }));
    return TVL_NO_ERROR;
}

TVLStatus InputFile::getCurValueBlock(ValueBase& key) {
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
        const uint16_t d = (*it)->declaration;
        if (!isKind(definition_, d, InputFileDef::kValueBlock)) continue;
        // A key of another type ends the search here; outer value blocks are not tried.
        if (definition_.at(d).keyType != key.type()) return TVL_INV_TYPE;
        key.setNumber((*it)->key);
        return TVL_NO_ERROR;
    }
    return TVL_NO_VAL;
}

TVLStatus InputFile::setValueBlock(uint16_t id, const ValueBase& key) {
    if (!isKind(definition_, id, InputFileDef::kValueBlock)) return TVL_NO_VAL;
    Block* parent = selectedOf(definition_.at(id).parent);
    if (parent == nullptr) return TVL_NO_VAL;
    for (auto& child : parent->children)
        if (child->declaration == id && child->key == key.number()) return select(child.get());
    return TVL_NO_VAL;
}
