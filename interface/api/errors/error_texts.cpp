// The text tables and their lookup: walk the entries from the first and stop at the entry
// whose code equals the key or at the closing -1 entry, whose text is then the answer.
#include "errors/error_texts.h"

#include <algorithm>
#include <cstring>

namespace kavolib {
namespace {

// The answer for a code that a table does not list. It is the text of each table's closing entry,
// and lookup repeats it after its loop.
constexpr std::string_view kUndefined = "Undefined Error";
// Takes the place of a text that does not fit the caller's buffer. It has 23 characters, so it
// needs 24 bytes with its terminator.
constexpr std::string_view kNotAvailable = "Errortext not available";

// The key is one above the number printed in the text: 10 gives "IFH_0009: NO RESPONSE FROM
// CONTROLUNIT". The codes run from 1 to 66 without a gap, so 0, 67 and negative codes reach the
// closing entry. New entries must go above that entry, because lookup stops there. Code 34 has
// only its printed number as text.
constexpr TextEntry kErrorTexts[] = {
    {1, "IFH_0000: INTERNAL ERROR"},
    {2, "IFH_0001: UART ERROR"},
    {3, "IFH_0002: NO RESPONSE FROM INTERFACE"},
    {4, "IFH_0003: DATATRANSMISSION TO INTERFACE DISTURBED"},
    {5, "IFH_0004: ERROR IN INTERFACE COMMAND"},
    {6, "IFH_0005: INTERNAL INTERFACE ERROR"},
    {7, "IFH_0006: COMMAND NOT ACCEPTED"},
    {8, "IFH_0007: WRONG UBATT"},
    {9, "IFH_0008: CONTROLUNIT CONNECTION ERROR"},
    {10, "IFH_0009: NO RESPONSE FROM CONTROLUNIT"},
    {11, "IFH_0010: DATATRANSMISSION TO CONTROLUNIT DISTURBED"},
    {12, "IFH_0011: UNKNOWN INTERFACE"},
    {13, "IFH_0012: BUFFER OVERFLOW"},
    {14, "IFH_0013: COMMAND NOT IMPLEMENTED"},
    {15, "IFH_0014: CONCEPT NOT IMPLEMENTED"},
    {16, "IFH_0015: UBATT ON/OFF ERROR"},
    {17, "IFH_0016: IGNITION ON/OFF ERROR"},
    {18, "IFH_0017: INTERFACE DEADLOCK ERROR"},
    {19, "IFH_0018: INITIALIZATION ERROR"},
    {20, "IFH_0019: DEVICE ACCESS ERROR"},
    {21, "IFH_0020: DRIVER ERROR"},
    {22, "IFH_0021: ILLEGAL PORT"},
    {23, "IFH_0022: DRIVER STATUS ERROR"},
    {24, "IFH_0023: INTERFACE STATUS ERROR"},
    {25, "IFH_0024: CANCEL FAILED"},
    {26, "IFH_0025: INTERFACE APPLICATION ERROR"},
    {27, "IFH_0026: SIMULATION ERROR"},
    {28, "IFH_0027: IFH NOT FOUND"},
    {29, "IFH_0028: ILLEGAL IFH VERSION"},
    {30, "IFH_0029: ACCESS DENIED"},
    {31, "IFH_0030: TASK COMMUNICATION ERROR"},
    {32, "IFH_0031: DATA OVERFLOW"},
    {33, "IFH_0032: IGNITION IS OFF"},
    {34, "IFH_0033"},
    {35, "IFH_0034: CONFIGURATION FILE NOT FOUND"},
    {36, "IFH_0035: CONFIGURATION ERROR"},
    {37, "IFH_0036: LOAD ERROR"},
    {38, "IFH_0037: LOW UBATT"},
    {39, "IFH_0038: INTERFACE COMMAND NOT IMPLEMENTED"},
    {40, "IFH_0039: KAVO USER INTERFACE NOT FOUND"},
    {41, "IFH_0040: ILLEGAL KAVO USER INTERFACE VERSION"},
    {42, "IFH_0041: ILLEGAL PARAMETERS"},
    {43, "IFH_0042: KAVOCARD INSTALLATION ERROR"},
    {44, "IFH_0043: COMMUNICATION TRACE ERROR"},
    {45, "IFH_0044: FLASH ERROR"},
    {46, "IFH_0045: HARDWARE INITIALIZATION ERROR"},
    {47, "IFH_0046: API ACCESS ERROR"},
    {48, "IFH_0047: PLUG IN ERROR"},
    {49, "IFH_0048: PLUG IN FUNCTION_ERROR"},
    {50, "IFH_0049: CSS DEVICE DETECTION ERROR"},
    {51, "IFH_0050: DYNAMIC PROTOCOL CONFIGURATION ERROR"},
    {52, "IFH_0051: DYNAMIC PROTOCOL INTERNAL ERROR"},
    {53, "IFH_0052: SELECTED CONCEPT NOT AVAILABLE"},
    {54, "IFH_0053: ILLEGAL CONCEPT NUMBER"},
    {55, "IFH_0054: ILLEGAL PARAMETER"},
    {56, "IFH_0055: DYNAMIC ADD CONCEPT FAILURE"},
    {57, "IFH_0056: ILLEGAL CHANNEL"},
    {58, "IFH_0057: DIGITAL INPUT READ ERROR"},
    {59, "IFH_0058: DIGITAL OUTPUT WRITE ERROR"},
    {60, "IFH_0059: ANALOG INPUT READ ERROR"},
    {61, "IFH_0060: RESUME AFTER SUSPEND STATE"},
    {62, "IFH_0061: INVALID ECU PARAMETERS FORMAT"},
    {63, "IFH_0062: BAD ECU PARAMETERS BUFFER"},
    {64, "IFH_0063: INVALID BUS CONFIGURATION"},
    {65, "IFH_0064: INVALID CONNECTION SETTINGS"},
    {66, "IFH_0065: FIRMWARE UPDATE ERROR"},
    {-1, kUndefined},
};

// Covers 0 to 74, 79 to 99 and 200 to 227; codes 75 to 78 and those above 227 end at the closing
// entry. The range 100 to 199 is absent because its meaning depends on the concept, and
// enhancedStateText serves it from the two tables below. Some codes share a text, for example 92,
// 93, 94 and 99, so a text does not lead back to a single code.
constexpr TextEntry kGeneralStates[] = {
    {0, "No Error"},
    {1, "Table not found"},
    {2, "Table not found"},
    {3, "No Syncbyte received"},
    {4, "No Keybyte 1 received"},
    {5, "No Keybyte 2 received"},
    {6, "SIO overrun while receiving KB1"},
    {7, "Framing error while receiving KB1"},
    {8, "Parity error while receiving KB1"},
    {9, "SIO overrun while receiving KB2"},
    {10, "Framing error while receiving KB2"},
    {11, "Parityerror while receiving KB2"},
    {12, "SIO overrun while sending inv KB2"},
    {13, "Framing error while sending inv KB2"},
    {14, "Parity error while sending inv KB2"},
    {15, "Echo of sent inv KB2 is different"},
    {16, "SIO overrun while sending byte"},
    {17, "Parity error while sending byte"},
    {18, "Framing error while sending byte"},
    {19, "Echo of sent byte is different"},
    {20, "SIO overrun while receiving inv byte handshake"},
    {21, "Parity error while receiving inv byte handshake"},
    {22, "Framing error while receiving inv byte handshake"},
    {23, "Received byte not inverted byte sent"},
    {24, "SIO overrun while sending ETX"},
    {25, "Parity error while sending ETX"},
    {26, "Framing error while sending ETX"},
    {27, "Echo of sent ETX is different"},
    {28, "SIO overrun while receiving byte 1 of block"},
    {29, "Parity error while receiving byte 1 of block"},
    {30, "Framing error while receiving byte 1 of block"},
    {31, "SIO overrun while receiving byte in block"},
    {32, "Parity error while receiving byte in block"},
    {33, "Framing error while receiving byte in block"},
    {34, "SIO overrun while sending inv byte handshake"},
    {35, "Parity error while sending inv byte handshake"},
    {36, "Framing error while sending inv byte handshake"},
    {37, "Echo of sent inv byte handshake is different"},
    {38, "No ECUID received"},
    {39, "SIO overrun while sending CHK"},
    {40, "Parity error while sending CHK"},
    {41, "Framing error while sending CHK"},
    {42, "Echo of sent CHK is different"},
    {43, "Bad checksum"},
    {44, "Tout while receiving byte"},
    {45, "SIO overrun while receiving CHK-ACK"},
    {46, "Parity error while receiving CHK-ACK"},
    {47, "Framing error while receiving CHK-ACK"},
    {48, "Block Timeout"},
    {49, "Tout while sending inv KB2"},
    {50, "Tout while sending byte"},
    {51, "Tout while sending ETX"},
    {52, "Bad ECUID checksum"},
    {53, "Transmit buffer is empty/No data to send"},
    {54, "Expected ETX not received"},
    {55, "Expected ACK-Block not received"},
    {56, "SIO overrun while receivig ECU address"},
    {57, "Framing error while receivig ECU address"},
    {58, "Parity error while receivig ECU address"},
    {59, "No ECU address received"},
    {60, "Bad ECU address received"},
    {61, "Tout while sending inv byte"},
    {62, "Invalid ECU parameters format"},
    {63, "Received bad BlockStartID/MessageID"},
    {64, "SIO overrun while receiving ECUID"},
    {65, "Parity error while receiving ECUID"},
    {66, "Framing error while receiving ECUID"},
    {67, "Received block with bad block length"},
    {68, "FRT interleave detection error"},
    {69, "Echo of sent byte different during QInit"},
    {70, "SIO overrun during QInit"},
    {71, "Parity error during QInit"},
    {72, "Framing error during QInit"},
    {73, "Tout error during QInit"},
    {74, "Functional addressing not allowed"},
    {79, "Internal Error"},
    {80, "SIO overrun while sending first byte"},
    {81, "Parity error while sending first byte"},
    {82, "Framing error while sending first byte"},
    {83, "Echo of first byte sent is different"},
    {84, "Tout while sending first byte"},
    {85, "SIO overrun while receiving inv byte"},
    {86, "Parity error while receiving inv byte"},
    {87, "Framing error while receiving inv byte"},
    {88, "Echo of sent inv byte is different"},
    {89, "Tout while receiving inv byte"},
    {90, "CAN bad length in identifier"},
    {91, "CAN bad or no identifier"},
    {92, "CAN internal error"},
    {93, "CAN internal error"},
    {94, "CAN internal error"},
    {95, "CAN iransmit error"},
    {96, "CAN receive error"},
    {97, "CAN chip in busoff mode"},
    {98, "CAN chip DPRAM error"},
    {99, "CAN internal error"},
    {200, "Wrong bit 9 while receiving inv byte"},
    {201, "Wrong bit 9 while receiving byte"},
    {202, "No connection to ECU"},
    {203, "Invalid telegram paramters"},
    {204, "Tout while waiting for response to Cmd 78"},
    {205, "Internal error"},
    {206, "Internal error"},
    {207, "Internal error"},
    {208, "Internal error"},
    {209, "Transmit buffer is empty/No data to send"},
    {210, "Wrong Sequence Number"},
    {211, "Timeout at receive consecutive frame"},
    {212, "Timeout at receive flow control"},
    {213, "flow control wait limit expired"},
    {214, "Unknown/illegal flow control"},
    {215, "Response pending count exceeded"},
    {216, "Response busy repeat request count exceeded"},
    {217, "Forced break on negative response"},
    {218, "Timeout while sending CAN frame"},
    {219, "Configuration error"},
    {220, "Receive queue overflow"},
    {221, "Block timeout"},
    {222, "Initialization error"},
    {223, "Configuration error"},
    {224, "Invalid ECU parameters format"},
    {225, "Internal error"},
    {226, "Internal error"},
    {227, "Wrong protocol format byte"},
    {-1, kUndefined},
};

// Concepts 144 and 154.
constexpr TextEntry kScpStates[] = {
    {100, "SCP not present"},
    {101, "SCP transmit error limit expired"},
    {102, "SCP arbitration error limit expired"},
    {103, "SCP network driver watchdog expired"},
    {104, "SCP transmission error"},
    {105, "SCP receiver overrun error"},
    {106, "SCP receive acknowledge failure"},
    {107, "SCP reset has occurred"},
    {108, "SCP power interrupted"},
    {109, "SCP wakeup from network activity"},
    {110, "SCP wakeup from user input activity"},
    {111, "SCP network fault detected"},
    {112, "SCP restricted operation"},
    {113, "SCP request for sleep"},
    {114, "SCP msg transmission timeout"},
    {115, "SCP msg receive timeout"},
    {116, "SCP not responding"},
    {117, "SCP internal error"},
    {118, "SCP powerdown"},
    {-1, kUndefined},
};

// Concepts 145 and 155.
constexpr TextEntry kHipStates[] = {
    {100, "HIP not present"},
    {101, "HIP arbitration limit expired"},
    {102, "HIP chip error"},
    {103, "HIP CRC error"},
    {104, "HIP timeout error"},
    {105, "HIP communication with controller disturbed"},
    {106, "HIP transmit message timeout"},
    {107, "HIP receive message timeout"},
    {108, "HIP unexpected first time up IRQ"},
    {109, "HIP unexpected break occured"},
    {110, "HIP unexpected ACK received"},
    {111, "HIP unexpected end of data"},
    {112, "HIP powerdown"},
    {113, "HIP unexpected idle timeout"},
    {114, "HIP interbyte timeout"},
    {115, "HIP bad wrong length"},
    {116, "HIP echo error"},
    {-1, kUndefined},
};

// Indexed directly by the status number, so the order of the lines carries their meaning: 0 is
// COMTRC_READY and 5 is COMTRC_OVERRUN. Inserting a line in the middle would shift the meaning of
// those after it.
constexpr std::string_view kComTraceStatus[] = {
    "   Status    : COMTRC_READY\r\n",    "   Status    : COMTRC_ERROR\r\n",
    "   Status    : COMTRC_INACTIVE\r\n", "   Status    : COMTRC_SYNC\r\n",
    "   Status    : COMTRC_EMPTY\r\n",    "   Status    : COMTRC_OVERRUN\r\n",
};

// The first match wins, so of two entries with the same code the lower one would never be found.
// The entries need not be sorted, but the -1 entry has to be the last. The returned view points at
// static text, so it stays valid and the caller frees nothing.
template <std::size_t N>
std::string_view lookup(const TextEntry (&table)[N], int16_t code) {
    // One return serves both outcomes: a hit gives the entry's own text, the closing entry gives
    // "Undefined Error". A key of -1 matches the closing entry and so reads like an unknown code.
    // Key 75 in kGeneralStates, for example, passes 74 and 79, matches nothing further down and
    // ends at -1.
    for (const TextEntry& entry : table)
        if (entry.code == code || entry.code == -1) return entry.text;
    // Answers for a table without a closing entry; the four tables above each have one.
    return kUndefined;
}

// The closing entry of a table ("Undefined Error").
template <std::size_t N>
std::string_view undefinedOf(const TextEntry (&table)[N]) {
    // Picks the entry by position, not by its code, so it too depends on the -1 entry staying at
    // the end of the table.
    return table[N - 1].text;
}

}  // namespace

// A caller that holds the printed number has to add 1 first: IFH_0018 is looked up as 19.
std::string_view errorText(int16_t internal) { return lookup(kErrorTexts, internal); }

// Chooses the table by code range first and by concept second. Code 103 reads "SCP network driver
// watchdog expired" for concept 144, "HIP CRC error" for concept 145 and "Undefined Error" for
// concept 1. Outside 100 to 199 the concept has no influence: 43 is "Bad checksum" whatever the
// concept.
std::string_view enhancedStateText(int16_t conceptNumber, int16_t code) {
    // Both ends belong to the range; 99 and 200 are general codes with entries of their own.
    if (code >= 100 && code <= 199) {
        // The SCP table ends at 118 and the HIP table at 116, so the higher codes up to 199 give
        // "Undefined Error" for these concepts as well.
        if (conceptNumber == 144 || conceptNumber == 154) return lookup(kScpStates, code);
        if (conceptNumber == 145 || conceptNumber == 155) return lookup(kHipStates, code);
        // The general table has no entry in this range, so a lookup would find the same text.
        // Answering directly means that an entry added there for 100 to 199 would not show up for
        // other concepts.
        return undefinedOf(kGeneralStates);
    }
    // Negative codes come here too and run through to the closing entry.
    return lookup(kGeneralStates, code);
}

std::string_view comTraceStatusLine(int32_t status) {
    // The bound 6 is the number of lines in kComTraceStatus and has to change together with it.
    // The test against 0 keeps a negative status from indexing before the array. Status 3 gives
    // the COMTRC_SYNC line, while 6 and -1 go on to the line with question marks.
    if (status >= 0 && status < 6) return kComTraceStatus[status];
    // Has the same indent and CR LF as the known lines, so a caller can use either without a
    // special case.
    return "   Status    : ???\r\n";
}

// Copies the text whole or replaces it by kNotAvailable; the text itself is never cut. length is
// the buffer size in bytes, terminator included. Nothing is reported back, and bytes behind the
// copied text keep their old content. A null buffer or a length of 0 or less makes the call do
// nothing.
void copyErrorText(std::string_view text, char* buffer, int32_t length) {
    if (!buffer) return;
    // length must be known to be positive before the cast, because a negative value would become a
    // huge size and pass the comparison. The added 1 is the terminator: "No Error" has 8
    // characters, so a length of 9 takes it and a length of 8 leads to the fallback.
    if (length > 0 && text.size() + 1 <= std::size_t(length)) {
        std::memcpy(buffer, text.data(), text.size());
        // Written separately, because the size of a string_view does not count a terminator.
        buffer[text.size()] = 0;
        return;
    }
    // The fallback, cut to the buffer; it carries its terminator only when it fits whole.
    if (length <= 0) return;
    const std::size_t room = std::size_t(length);
    // n is the number of bytes to fill, terminator included, and is at most 24. For a 49-character
    // text and a length of 30, n is 24 and the last 6 bytes stay untouched; for a length of 8, n
    // is 8 and the buffer holds "Errortex".
    const std::size_t n = std::min(room, kNotAvailable.size() + 1);
    // The inner minimum limits the copy to the 23 characters of the view when n is 24, since the
    // view's size does not cover a 24th.
    std::memcpy(buffer, kNotAvailable.data(), std::min(n, kNotAvailable.size()));
    // True only for n equal to 24, that is for a length of 24 or more; index 23 is then still
    // inside the buffer.
    if (n > kNotAvailable.size()) buffer[kNotAvailable.size()] = 0;
}

}  // namespace kavolib
