// tvlStateMachine: the table-driven engine of the library's small text parsers.
//
// A table lists the rows of state 0, then those of state 1, and so on; each state's rows end
// with a row without test, which always matches. A row tests one character, names the next
// state (-1: stop) and may fire an action with the character's position. Running walks the
// text from the cursor: the first matching row of the current state decides; on a stop the
// cursor stays on that character and the final action does not run; at the end of the text
// (its end pointer or a NUL, which is never handed to a test) the final action runs with the
// state reached.
//
// A machine is immutable once made: its per-state index is built by the constructor, so one
// machine serves parses on any number of threads. Each parse keeps its state in a record of
// its own (a type derived from tvlParseRecord) that the actions cast back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct tvlParseRecord {};

class tvlStateMachine {
  public:
    // A test receives the character as a signed char widened to int.
    using Test = int (*)(int c);
    using Action = void (*)(const char* position, tvlParseRecord& record);
    using FinalAction = void (*)(const char* position, tvlParseRecord& record, int state);

    struct Row {
        Test test;      // null: the state's default row
        int next;       // -1: stop
        Action action;  // may be null
    };

    // The rows are not copied: they must outlive the machine. A table with fewer default
    // rows than states, or a row naming a state beyond them, leaves the machine without
    // index, and it then reads nothing.
    template <size_t N>
    tvlStateMachine(const Row (&rows)[N], int states, FinalAction finalAction)
        : tvlStateMachine(rows, N, states, finalAction) {}
    virtual ~tvlStateMachine();
    tvlStateMachine(const tvlStateMachine&) = delete;
    tvlStateMachine& operator=(const tvlStateMachine&) = delete;

    // `end` null: the text runs to its NUL. Nothing happens for a null cursor or text, or a
    // start state of -1.
    void run(const char** cursor, const char* end, tvlParseRecord& record, int startState) const;

  private:
    tvlStateMachine(const Row* rows, size_t rowCount, int states, FinalAction finalAction);

    int states_;
    std::unique_ptr<const Row*[]> index_;
    FinalAction finalAction_;
};
