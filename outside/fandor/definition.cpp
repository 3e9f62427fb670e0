// Declarations of a reader's file: a flat table of names with their scopes.
#include <strings.h>

#include "fandor/input_file.h"

// Builds the flat table behind a reader's file: a declaration's identifier is its position counted
// from 1, and its parent is the scope open when it was added. The scope stack matters only while
// declaring; lookups afterwards go by parent, kind and name.
void zqlLibraryInit() {}
void zqlLibraryCleanup() {}

uint16_t InputFileDef::add(const char* name, Kind kind, uint16_t parent, VBType keyType) {
    declarations_.push_back({name != nullptr ? name : "", kind, parent, keyType});
    return uint16_t(declarations_.size());
}

uint16_t InputFileDef::defineParameter(const char* name) {
    return add(name, kParameter, scopes_.empty() ? 0 : scopes_.back(), VB_ULONG);
}

uint16_t InputFileDef::defineNamedBlock(const char* name) {
    const uint16_t id = add(name, kNamedBlock, 0, VB_ULONG);
    // Replaces the whole stack, so value blocks still open are dropped too.
    scopes_.assign(1, id);
    return id;
}

uint16_t InputFileDef::defineValueBlock(const char* name, VBType type, long, long) {
    const uint16_t id = add(name, kValueBlock, scopes_.empty() ? 0 : scopes_.back(), type);
    scopes_.push_back(id);
    return id;
}

uint16_t InputFileDef::defineValueBlock(unsigned long, const char* name, VBType type) {
    return defineValueBlock(name, type, 0, 0);
}

void InputFileDef::endValueBlock() {
    // The kind check keeps a named block on the stack when there is no value block left to close.
    if (!scopes_.empty() && at(scopes_.back()).kind == kValueBlock) scopes_.pop_back();
}

uint16_t InputFileDef::find(uint16_t parent, const char* name, size_t length, Kind kind) const {
    for (size_t i = 0; i < declarations_.size(); ++i) {
        const Declaration& d = declarations_[i];
        // Sizes are compared first, so a prefix never matches: "Chan" does not find "Channel".
        if (d.parent == parent && d.kind == kind && d.name.size() == length &&
            ::strncasecmp(d.name.c_str(), name, length) == 0)
            return uint16_t(i + 1);
    }
    return 0;
}

void InputFileDef::ensureDefined(DefineFile defineFile) {
    std::call_once(defined_, [&] {
        if (defineFile != nullptr) defineFile(*this);
        scopes_.clear();
    });
}
