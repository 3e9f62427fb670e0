// Fandor: the reader of keyword text files. A reader class declares once what its files may
// hold (InputFileDef, filled by the reader's static defineFile), then each InputFile parses
// one file whole at construction and lets the reader walk its blocks, handing the texts of
// the selected blocks to the parameter objects the reader bound.
//
// The syntax, one statement per line:
//   ; a comment (a ';' outside double quotes starts one anywhere on a line)
//   Name = value          a parameter; the value is the rest of the line without blanks
//                         around it, or the characters between double quotes (no escapes):
//                         write a value with blanks in double quotes. A list is its items
//                         separated by blanks (Channel = 1 2), a date is m/d/y.
//   Name {                opens a named block
//   Name <decimal key> {  opens a value block with that key
//   }                     closes the innermost open block
// Names compare without regard to case; each must be declared in the block it stands in.
// An undeclared name, a statement of the wrong kind for its name, a key out of its block's
// range, an unpaired '}' or quote, and a block left open at the end are syntax errors:
// "<file>: <line>: Syntax error" is reported and the file's status is TVL_FILE_FMT. A file
// that does not open is reported as "<file>: File not found" and gives TVL_NO_FILE; files
// open as the library's tvlFileOpen opens them (native or Windows-style names, case-blind
// match).
//
// Declarations: defineParameter, defineNamedBlock and defineValueBlock answer identifiers
// from 1. A named block opens a scope at the top level: the declarations after it belong to
// it until the next named block. A value block opens a scope inside the current one, closed
// by endValueBlock. So a reader declares its top-level parameters first.
//
// Navigation answers TVL_NO_VAL when no such block exists (or the identifier names no block
// of that kind), and TVL_NO_ERROR once the bound parameters hold the selected block's
// values. A selection is a path from the top level: a value block is looked for inside the
// selected block of its parent declaration, and selecting it selects its ancestors. Each
// value block declaration keeps a cursor (its last selected block) for nextValueBlock, which
// goes on while the cursor's parent block is still selected.
//
// One thread uses an InputFile at a time; the definition may be shared by readers on any
// threads (defineFile runs once, on the first construction).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commlib/status.h"
#include "commlib/tvl_string.h"
#include "fandor/parameter.h"
#include "fandor/value_key.h"

// Library start and end around a configuration's use of its data files. The framework keeps
// no process-wide state, so both only mark the bracket.
void zqlLibraryInit();
void zqlLibraryCleanup();

class InputFileDef {
  public:
    enum Kind : uint8_t { kParameter, kNamedBlock, kValueBlock };
    struct Declaration {
        std::string name;
        Kind kind;
        uint16_t parent;  // 0: the top level
        VBType keyType;   // value blocks
    };

    InputFileDef() = default;
    InputFileDef(const InputFileDef&) = delete;
    InputFileDef& operator=(const InputFileDef&) = delete;

    uint16_t defineParameter(const char* name);
    uint16_t defineNamedBlock(const char* name);
    // The numbers are the reader's sizing hints and have no effect here.
    uint16_t defineValueBlock(const char* name, VBType type, long first, long second);
    uint16_t defineValueBlock(unsigned long number, const char* name, VBType type);
    void endValueBlock();

    // Declaration `id` (1 to count()).
    const Declaration& at(uint16_t id) const { return declarations_[id - 1u]; }
    uint16_t count() const { return uint16_t(declarations_.size()); }
    // The declaration of that kind named `name` (length characters, any case) in scope
    // `parent`; 0 when there is none.
    uint16_t find(uint16_t parent, const char* name, size_t length, Kind kind) const;

  private:
    friend class InputFile;
    using DefineFile = void (*)(InputFileDef&);
    void ensureDefined(DefineFile defineFile);
    uint16_t add(const char* name, Kind kind, uint16_t parent, VBType keyType);

    std::vector<Declaration> declarations_;
    std::vector<uint16_t> scopes_;  // open scopes, innermost last
    std::once_flag defined_;
};

class InputFile {
  public:
    using DefineFile = void (*)(InputFileDef&);

    // Parses the file; verify() gives the outcome. `size` is the reader's sizing hint and
    // has no effect: the file is read whole.
    InputFile(const tvlString& fileName, InputFileDef& definition, DefineFile defineFile,
              uint16_t size);
    virtual ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The parse failure, or after setStatus the reader's result.
    TVLStatus verify() const { return status_; }
    void setStatus(TVLStatus status) { status_ = status; }
    const tvlString& getFileName() const { return fileName_; }

    // Binds the object to declared parameter `id` and hands it its text in the selected
    // block; a later binding to the same identifier replaces it. One object may be bound to
    // several identifiers: it then holds the value of whichever is in the selection.
    void enableParameter(Parameter& parameter, uint16_t id);
    void disableParameter(uint16_t id);

    // 0 selects the top level.
    TVLStatus setNamedBlock(uint16_t id);
    TVLStatus firstValueBlock(uint16_t id);
    TVLStatus nextValueBlock(uint16_t id);
    // The blocks `id` inside the selected parent block; TVL_NO_VAL (count 0) when the parent
    // block is not selected.
    TVLStatus getValueBlockCount(uint16_t id, int32_t& count);
    // The key of the innermost selected value block; TVL_INV_TYPE for a key of another type.
    TVLStatus getCurValueBlock(ValueBase& key);
    // The first block `id` with that key inside the selected parent block.
    TVLStatus setValueBlock(uint16_t id, const ValueBase& key);

    struct Block;

  private:
    TVLStatus load();
    Block* selectedOf(uint16_t declaration) const;
    TVLStatus select(Block* block);
    void refresh(uint16_t id);

    tvlString fileName_;
    const InputFileDef& definition_;
    TVLStatus status_ = TVL_NO_ERROR;
    std::unique_ptr<Block> root_;
    std::vector<Block*> path_;          // the selection, top level first
    std::vector<Block*> cursors_;       // per declaration: its last selected block
    std::vector<Parameter*> bindings_;  // per declaration
};
