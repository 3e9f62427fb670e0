// The simulator's script reader: one statement per logical line, read completely when the
// engine is made. A backslash at the end of a line joins the next one; "#" and ";" start a
// comment. Only the upper-case statement letters count; everything else is ignored, and so are
// statements with nothing to attach to (an input before any device, an action before any
// input, a block end without a block).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "datalink/wnx.h"
#include "sim/sim_action.h"
#include "sim/sim_adapter.h"
#include "sim/sim_device.h"
#include "sim/sim_ecm.h"

namespace datalink {
namespace {

// The two bytes beyond kPhysicalLine leave room for a joined line: the longest text that may still
// be continued ends at 8189, which leaves fgets two characters and the terminator.
constexpr size_t kLineBuffer = 8192;
constexpr size_t kPhysicalLine = 8190;

// Cuts at the first marker anywhere, even inside text to be printed. Without a marker strcspn
// returns the full length and the terminator is written over itself. The line end goes with the
// comment, and so does a backslash inside it, which then joins nothing.
void cutComment(char* text) {
    text[std::strcspn(text, "#;")] = 0;
}

// Reads one logical line into `buffer`; false at the end of the file or when the buffer
// overflowed (reading stops).
bool readLine(std::FILE* file, char* buffer, bool& overflow) {
    if (!std::fgets(buffer, int(kPhysicalLine + 1), file)) return false;
    cutComment(buffer);
    for (;;) {
        // The length leaves out the line end only for the backslash test; the returned text keeps
        // it, which is how a P statement gets its newline.
        size_t length = std::strlen(buffer);
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
        if (length == 0 || buffer[length - 1] != '\\') return true;
        const size_t after = length;  // the position after the backslash
        if (after >= kPhysicalLine) {
            std::printf("ECM: Input Buffer Full, aborting script input.\n");
            overflow = true;
            return false;
        }
        // The backslash becomes a space and the next line overwrites the old line end: "T 5\"
        // followed by "0" becomes "T 5 0", not "T 50".
        buffer[length - 1] = ' ';
        if (!std::fgets(buffer + after, int(kLineBuffer - after), file)) {
            // fgets leaves the buffer alone at the end of the file, so the old line end is cut
            // here. The text gathered so far still counts as a statement.
            buffer[after] = 0;
            return true;
        }
        cutComment(buffer + after);
    }
}

// Reading past the end gives a zero character, so the statement cases can look at a modifier
// without testing the length.
char at(std::string_view line, size_t n) {
    return n < line.size() ? line[n] : '\0';
}

// The test matters because substr throws when n lies beyond the end; a statement without arguments
// gives an empty view instead.
std::string_view from(std::string_view line, size_t n) {
    return n < line.size() ? line.substr(n) : std::string_view();
}

// Skips leading blanks, stops at the first character that is not a digit and gives 0 when there is
// none. Only the low 16 bits are kept, so 65546 becomes 10.
uint16_t readDecimal(std::string_view text) {
    return uint16_t(std::strtoul(std::string(text).c_str(), nullptr, 10));
}

struct Feature {
    int32_t linkProtocol;
    const char* keyword;
    // A pointer to member lets one loop set a different capability for each row.
    uint16_t halCapabilities::*field;
};
// Keywords are compared as prefixes, so text after them, such as the line end, does no harm. A new
// keyword must not begin with another of the same protocol, or its statement would set both
// fields.
const Feature kFeatures[] = {
    {WNX_J1939_11, "j1939_netMgnt", &halCapabilities::linkOption},
    {WNX_J1939_11, "j1939_tpTx", &halCapabilities::adapterTxTransport},
    {WNX_J1939_11, "j1939_tpRx", &halCapabilities::adapterRxTransport},
    {WNX_J1939_11, "j1939_frame_ser", &halCapabilities::pacedQueue1},
    {WNX_J1939_11, "j1939_msg_ser", &halCapabilities::pacedQueue2},
    {WNX_J1708, "j1708_msg_ser", &halCapabilities::linkOption},
    {WNX_J1708, "j1708_long_tx", &halCapabilities::adapterTxTransport},
    {WNX_J1708, "j1708_long_rx", &halCapabilities::adapterRxTransport},
    {WNX_USB_11, "usb_msg_ser", &halCapabilities::linkOption},
};

}  // namespace

void SimEcm::readScript(std::FILE* file) {
    static thread_local char buffer[kLineBuffer];
    bool overflow = false;
    while (readLine(file, buffer, overflow)) readStatement(buffer);
}

// Needs an open block or a current input, which callers check first. The innermost open block
// takes the action, otherwise the input does.
void SimEcm::attachAction(SimAction* action) {
    if (!openBlocks_.empty())
        openBlocks_.back()->addChild(action);
    else
        currentInput_->addAction(action);
    // A "T!" therefore holds for one action only, while the time offset stays and goes on adding
    // up.
    timerMode_ = 3;
}

void SimEcm::readStatement(const std::string& text) {
    // The views cut from this line are valid only until the statement has been read.
    std::string_view line = text;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    if (line.empty()) return;
    const char letter = line[0];
    // The front is the device declared last, so inputs belong to the nearest D statement above
    // them.
    SimDevice* device = devices_.empty() ? nullptr : devices_.front();
    switch (letter) {
    case 'D': {
        // "D1939_11" fills positions 0 to 7 and a separator follows, so its arguments start at 9.
        // A D line with no known kind also makes a J1939 device, with arguments from position 2.
        std::string_view kind = from(line, 1);
        SimDevice* made;
        if (kind.starts_with("1708"))
            made = new SimJ1708Device(this);
        else if (kind.starts_with("1939_11"))
            made = new SimJ1939Device(from(line, 9), this);
        else if (kind.starts_with("USB_11"))
            made = new SimUSBDevice(this);
        else
            made = new SimJ1939Device(from(line, 2), this);
        devices_.push_front(made);
        return;
    }
    case 'G':
    case 'I': {
        if (!device) return;
        const int32_t protocol = device->linkProtocol();
        // Delays count afresh from each input.
        timeOffset_ = 0;
        timerMode_ = 3;
        SimInput* input = nullptr;
        if (protocol == WNX_J1939_11 || protocol == WNX_J1708 || protocol == WNX_USB_11)
            input = new SimInput(from(line, 2), device, at(line, 1) == 'p',
                                 letter == 'G' && protocol == WNX_J1939_11);
        // A rejected input is deleted before any device holds it, and currentInput_ is left
        // unchanged.
        if (!input || !input->valid()) {
            delete input;
            std::printf("ECM: Failed to successfully create input.\n");
            return;
        }
        device->addInput(input);
        currentInput_ = input;
        return;
    }
    case 'T':
        if (at(line, 1) == '!') {
            // Offsets add up in 16 bits: "T 100", an action, "T 50" and a second action give
            // offsets 100 and 150. The number starts one place later here because of the "!".
            timeOffset_ = uint16_t(timeOffset_ + readDecimal(from(line, 3)));
            timerMode_ = 2;
        } else {
            timeOffset_ = uint16_t(timeOffset_ + readDecimal(from(line, 2)));
            timerMode_ = 3;
        }
        return;
    case 'F': {
        std::string_view rest = from(line, 1);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        uint16_t value = 1;
        if (!rest.empty() && rest.front() == '!') {
            value = 0;
            rest.remove_prefix(1);
        }
        // Only rows for the link's own protocol apply; "F !j1939_tpTx" clears adapterTxTransport
        // on a J1939 link and changes nothing on others.
        for (const Feature& f : kFeatures)
            if (f.linkProtocol == link_->linkProtocol() && rest.starts_with(f.keyword))
                link_->capabilities().*f.field = value;
        return;
    }
    case 'X':
        if (at(line, 1) == 'o') {
            std::printf("ECM: Suspending callbacks.\n");
            // Each form of X writes both flags, so suspended and slow are never set together.
            suspended_ = 1;
            slow_ = 0;
        } else if (at(line, 1) == 's') {
            std::printf("ECM: Setting slow callbacks.\n");
            slow_ = 1;
            suspended_ = 0;
        } else {
            std::printf("ECM: Setting normal callbacks.\n");
            slow_ = 0;
            suspended_ = 0;
        }
        return;
    case 'Z':
        // The script is read in full before any frame is handled, so only the final state counts:
        // two Z lines cancel out.
        trace_ = trace_ ? 0 : 1;
        return;
    case 'U':
        // Set even when no input exists yet; only the action needs one.
        link_->capabilities().linkOption = 1;
        if (currentInput_)
            attachAction(new SimAddress(from(line, 1), line, timeOffset_, timerMode_,
                                        currentInput_, link_));
        return;
    case 'B':
        if (at(line, 1) == 'e') {
            if (openBlocks_.empty()) return;
            SimSequence* block = openBlocks_.back();
            openBlocks_.pop_back();
            // The block's own offset replaces the running one, whatever T statements came inside
            // it.
            timeOffset_ = block->timeOffset();
            // A block joins its parent only when it closes, so one left open stays in openBlocks_
            // for the constructor to delete. currentInput_ is set here, since a block opens only
            // after an input and nothing resets it.
            if (!openBlocks_.empty())
                openBlocks_.back()->addChild(block);
            else
                currentInput_->addAction(block);
            return;
        }
        if (!currentInput_) return;
        openBlocks_.push_back(new SimSequence(from(line, 2), at(line, 1) == 'a', timeOffset_,
                                              timerMode_, currentInput_));
        // The block has used up the timer mode, so its first child starts from the default.
        timerMode_ = 3;
        return;
    default:
        break;
    }
    // The statements below all attach an action to the current input or read its device, so they
    // need one.
    if (!currentInput_) return;
    switch (letter) {
    case 'A': {
        const char modifier = at(line, 1);
        const bool hasModifier = modifier == '?' || modifier == '!';
        // "A?x" passes "x" with 0, while "A!x" and "Ax" both pass "x" with 1.
        attachAction(new SimAssert(from(line, hasModifier ? 2 : 1), modifier == '?' ? 0 : 1,
                                   timeOffset_, timerMode_, currentInput_));
        return;
    }
    case 'C':
    case 'S':
    case 'V':
        // The letter is not passed on, so C, S and V act alike.
        attachAction(new SimVariable(from(line, 1), timeOffset_, timerMode_, currentInput_));
        return;
    case 'O': {
        const bool explicitAddress = at(line, 1) == 'g';
        const std::string_view arguments = from(line, 2);
        // The protocol comes from the input's device rather than from the link, so the action fits
        // the device it answers for.
        switch (currentInput_->device()->linkProtocol()) {
        case WNX_J1939_11:
            attachAction(new SimJ1939Read(arguments, line, explicitAddress, timeOffset_,
                                          timerMode_, currentInput_));
            break;
        case WNX_J1708:
            attachAction(new SimJ1708Read(arguments, line, explicitAddress, timeOffset_,
                                          timerMode_, currentInput_));
            break;
        case WNX_USB_11:
            attachAction(new SimUSBRead(arguments, line, explicitAddress, timeOffset_,
                                        timerMode_, currentInput_));
            break;
        default:
            break;
        }
        return;
    }
    case 'P': {
        // A line too short to hold text prints an empty line.
        const std::string_view shown = line.size() < 3 ? std::string_view("P \n") : line;
        attachAction(new SimPrint(from(shown, 2), timeOffset_, timerMode_, currentInput_));
        return;
    }
    default:
        return;
    }
}

}  // namespace datalink
