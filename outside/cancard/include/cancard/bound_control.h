// For tests: a card library stand-in's control surface bound by name from the copy that the
// code under test loads (so both share its card), reset when bound. Needs kavo_testsupport.
#pragma once

#include "cancard/control.h"
#include "testsupport/outside_library.h"

namespace cancard {

struct BoundControl : testsupport::OutsideLibrary {
    explicit BoundControl(const char* name) : OutsideLibrary(name) {
        bind(reset, "cardReset");
        bind(boardArgument, "cardBoardArgument");
        bind(calls, "cardCalls");
        bind(chip, "cardChip");
        bind(interruptEvent, "cardInterruptEvent");
        bind(queue, "cardQueue");
        bind(queued, "cardQueued");
        bind(sentCount, "cardSentCount");
        bind(sent, "cardSent");
        bind(setSendAnswer, "cardSetSendAnswer");
        bind(completeSends, "cardCompleteSends");
        reset();
    }
    decltype(&cardReset) reset;
    decltype(&cardBoardArgument) boardArgument;
    decltype(&cardCalls) calls;
    decltype(&cardChip) chip;
    decltype(&cardInterruptEvent) interruptEvent;
    decltype(&cardQueue) queue;
    decltype(&cardQueued) queued;
    decltype(&cardSentCount) sentCount;
    decltype(&cardSent) sent;
    decltype(&cardSetSendAnswer) setSendAnswer;
    decltype(&cardCompleteSends) completeSends;
};

}  // namespace cancard
