// The parser engine.
#include "commlib/state_machine.h"

#include <new>

// Runs a parser described by a flat table of rows. The constructor notes where the rows of each
// state begin; a state's rows end with its default row, the one without a test. For each character
// run() takes the first row whose test accepts it, or the default. A table that fails the
// constructor's checks leaves index_ null, and run() then does nothing.
tvlStateMachine::tvlStateMachine(const Row* rows, size_t rowCount, int states,
                                 FinalAction finalAction)
    : states_(states), finalAction_(finalAction) {
    if (states <= 0) return;
    for (size_t i = 0; i < rowCount; ++i)
        if (rows[i].next >= states) return;
    std::unique_ptr<const Row*[]> index(new (std::nothrow) const Row*[size_t(states)]);
    if (index == nullptr) return;
    size_t row = 0;
    for (int state = 0; state < states; ++state) {
        if (row >= rowCount) return;
        index[state] = rows + row;
        while (row < rowCount && rows[row].test != nullptr) ++row;
        if (row == rowCount) return;  // the state has no default row
        ++row;
    }
    index_ = std::move(index);
}

tvlStateMachine::~tvlStateMachine() = default;

void tvlStateMachine::run(const char** cursor, const char* end, tvlParseRecord& record,
                          int startState) const {
    if (index_ == nullptr || cursor == nullptr || *cursor == nullptr || startState < 0 ||
        startState >= states_)
        return;
    const char*& p = *cursor;
    int state = startState;
    while ((end == nullptr || p < end) && *p != '\0') {
        // Tests get the character as a signed number, 0xE9 as -23, so a test that calls a <cctype>
        // function must first cast back to unsigned char, as isSpace() does.
        const Row* row = index_[state];
        while (row->test != nullptr && !row->test(static_cast<signed char>(*p))) ++row;
        state = row->next;
        if (row->action != nullptr) row->action(p, record);
        // A stop leaves without the final step past the character and without the final action.
        if (state < 0) return;
        ++p;
    }
    if (finalAction_ != nullptr) finalAction_(p, record, state);
}
