// The error table keeps the original's rows, duplicates included: a later row whose code is
// already listed is never found, but the table's order is the contract of the lookup.
#include "error_table.h"

#include <iterator>

namespace kestrum {
namespace {

// Turns result codes into texts and interface API errors into the host's numbers, using a fixed
// table and plain range checks. errorText does the search, and errorTextOrUnknown builds on it to
// give a text for every code. Nothing here is changed after start, so the functions need no lock.
struct Row {
    int16_t code;
    const char* text;
};

// For 142 the search returns "ERROR: HARDWARE NOT RESPONDING"; the four later rows with 142 are
// passed over.
constexpr Row kRows[] = {
    {0, "ERROR: NO ERROR"},
    {128, "ERROR: DLL NOT INITIALIZED"},
    {129, "ERROR: INVALID CLIENT ID"},
    {130, "ERROR: CLIENT ALREADY CONNECTED"},
    {131, "ERROR: CLIENT AREA FULL"},
    {132, "ERROR: FREE MEMORY"},
    {133, "ERROR: NOT ENOUGH MEMORY"},
    {134, "ERROR: INVALID DEVICE"},
    {135, "ERROR: DEVICE IN USE"},
    {136, "ERROR: INVALID PROTOCOL"},
    {137, "ERROR: TX QUEUE FULL"},
    {138, "ERROR: TX QUEUE CORRUPT"},
    {139, "ERROR: RX QUEUE FULL"},
    {140, "ERROR: RX QUEUE CORRUPT"},
    {141, "ERROR: MESSAGE TOO LONG"},
    {142, "ERROR: HARDWARE NOT RESPONDING"},
    {143, "ERROR: COMMAND NOT SUPPORTED"},
    {144, "ERROR: INVALID COMMAND"},
    {145, "ERROR: TXMESSAGE STATUS"},
    {146, "ERROR: ADDRESS CLAIM FAILED"},
    {147, "ERROR: CANNOT SET PRIORITY"},
    {148, "ERROR: CLIENT DISCONNECTED"},
    {149, "ERROR: CONNECT NOT ALLOWED"},
    {150, "ERROR: CHANGE MODE FAILED"},
    {151, "ERROR: BUS OFF"},
    {152, "ERROR: COULD NOT TX ADDRESS CLAIMED"},
    {153, "ERROR: ADDRESS LOST"},
    {154, "ERROR: CODE NOT FOUND"},
    {155, "ERROR: BLOCK NOT ALLOWED"},
    {156, "ERROR: MULTIPLE CLIENTS CONNECTED"},
    {157, "ERROR: ADDRESS NEVER CLAIMED"},
    {158, "ERROR: WINDOW HANDLE REQUIRED"},
    {159, "ERROR: MESSAGE NOT SENT"},
    {160, "ERROR: MAX NOTIFY EXCEEDED"},
    {161, "ERROR: MAX FILTERS EXCEEDED"},
    {162, "ERROR: HARDWARE STATUS CHANGE"},
    {142, "ERROR: CONNECT FAILED"},
    {142, "ERROR: DISCONNECT FAILED"},
    {203, "ERROR: BAD PARAMETER"},
    {133, "ERROR: CREATE EVENT FAILED"},
    {128, "ERROR: NOT INITIALIZED"},
    {133, "ERROR: CREATE THREAD FAILED"},
    {140, "ERROR: NO ANSWER"},
    {140, "ERROR: RX QUEUE EMPTY"},
    {142, "ERROR: NOT CONNECTED"},
    {142, "ERROR: NETWORK ERROR"},
};
// One row for 0, 35 for 128 to 162 and ten after them make 46; adding or losing a row stops the
// build.
static_assert(std::size(kRows) == 46);

}  // namespace

const char* errorText(int32_t code) {
    for (const Row& row : kRows)
        if (row.code == code) return row.text;
    return nullptr;
}

std::string_view errorTextOrUnknown(int32_t code) {
    const char* text = errorText(code);
    // Row 154 must stay in the table: without it this would build a string_view from a null
    // pointer.
    return text ? text : errorText(kCodeNotFound);
}

// Numbers 0 to 59 stay as they are, 60 to 99 move up by 140, so 60 becomes 200 and 99 becomes 239.
// Negative numbers give 2 and those from 100 on give 10, which 2 and 10 themselves also give, so
// the mapping cannot be reversed.
uint16_t hostErrorNumber(int16_t apiError) {
    if (apiError < 0) return 2;
    if (apiError <= 59) return uint16_t(apiError);
    if (apiError <= 99) return uint16_t(apiError + 140);
    return 10;
}

}  // namespace kestrum
