// The platform's English message texts for the codes in use. Codes of facility 7 (and plain
// platform error numbers, which some callers pass as the low 16 bits of an HRESULT) share the
// error-number table; everything else is looked up by the whole code.
#include "com/hresult_text.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace com {

namespace {

// The code is a bare error number in kErrorNumbers and a whole HRESULT in kHresults. Entries may
// stand in any order, because find scans them one by one.
struct Entry {
    uint32_t code;
    const char* text;
};

// Platform error numbers (facility 7 HRESULTs carry these in their low 16 bits).
constexpr Entry kErrorNumbers[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {10, "The environment is incorrect."},
    {13, "The data is invalid."},
    {14, "Not enough storage is available to complete this operation."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {183, "Cannot create a file when that file already exists."},
    {1460, "This operation returned because the timeout period expired."},
};

// A code of the form 0x8007xxxx would not be found here, as systemMessageText looks those up in
// kErrorNumbers by their low 16 bits. Texts with %1 are handed out as they stand, with no name
// filled in.
constexpr Entry kHresults[] = {
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x8001013B, "The version of OLE on the client and server machines does not match."},
    {0x80020001, "Unknown interface."},
    {0x80020003, "Member not found."},
    {0x80020004, "Parameter not found."},
    {0x80020005, "Type mismatch."},
    {0x80020006, "Unknown name."},
    {0x80020007, "No named arguments."},
    {0x80020008, "Bad variable type."},
    {0x80020009, "Exception occurred."},
    {0x8002000A, "Out of present range."},
    {0x8002000B, "Invalid index."},
    {0x8002000C, "Unknown language."},
    {0x8002000D, "Memory is locked."},
    {0x8002000E, "Invalid number of parameters."},
    {0x8002000F, "Parameter not optional."},
    {0x80020010, "Invalid callee."},
    {0x80020011, "Does not support a collection."},
    {0x80020012, "Division by zero."},
    {0x80030001, "Unable to perform requested operation."},
    {0x80030002, "%1 could not be found."},
    {0x80030005, "Access Denied."},
    {0x80030009, "Invalid pointer error."},
    {0x8003001D, "A disk error occurred during a write operation."},
    {0x8003001E, "A disk error occurred during a read operation."},
    {0x80030057, "Invalid parameter error."},
    {0x80030070, "There is insufficient disk space to complete operation."},
    {0x800300FB, "The file %1 is not a valid compound file."},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
    {0x80040150, "Could not read key from registry"},
    {0x80040154, "Class not registered"},
    {0x800401F0, "CoInitialize has not been called."},
    {0x800401F3, "Invalid class string"},
    {0x800401F8, "DLL for class not found"},
    {0x800401F9, "Error in the DLL"},
    {0x80091002, "Unknown cryptographic algorithm."},
    {0x80091003, "The object identifier is poorly formatted."},
    {0x80091005, "Unexpected cryptographic message encoding."},
};

// Scans from begin up to but not including end and returns the first match, so a repeated code
// would hide the later entry. Null means the code is not in the table.
const char* find(const Entry* begin, const Entry* end, uint32_t code) {
    for (const Entry* e = begin; e != end; ++e)
        if (e->code == code) return e->text;
    return nullptr;
}

}  // namespace

// Picks the table by the form of the code. Both 5 and 0x80070005 look up error number 5 and give
// "Access is denied."; 0x80004005 is looked up whole and gives "Unspecified error". An unknown
// code gives an empty string, which the two functions below rely on.
std::string systemMessageText(HRESULT hr) {
    // Failure codes are negative as an HRESULT; the unsigned value lets the range tests and masks
    // below work on the plain bit pattern.
    const uint32_t code = uint32_t(hr);
    const char* text = nullptr;
    if (code <= 0xFFFF)
        text = find(std::begin(kErrorNumbers), std::end(kErrorNumbers), code);
    else if ((code & 0xFFFF0000u) == 0x80070000u)
        text = find(std::begin(kErrorNumbers), std::end(kErrorNumbers), code & 0xFFFF);
    else
        text = find(std::begin(kHresults), std::end(kHresults), code);
    return text == nullptr ? std::string() : std::string(text);
}

// The line end is added only to a text that was found, so an unknown code still gives an empty
// string and the caller can tell.
std::string formatMessageText(HRESULT hr) {
    std::string text = systemMessageText(hr);
    if (!text.empty()) text += "\r\n";
    return text;
}

// Unlike the two functions above, this gives some text for every code: the table's message if
// there is one, otherwise a line built from the number.
std::string errorMessageText(HRESULT hr) {
    std::string text = systemMessageText(hr);
    if (!text.empty()) return text;
    char buffer[48];
    const uint32_t code = uint32_t(hr);
    // Codes from 0x80040200 to 0x8004FFFF are shown by their distance from the start of the range:
    // 0x80040205 gives "IDispatch error #5", and the last one gives #65023. Codes outside it are
    // shown in hex without padding, so 7, which has no table entry, gives "Unknown error 0x7".
    // Either text is far shorter than the 48-byte buffer.
    if (code >= 0x80040200u && code <= 0x8004FFFFu)
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%u", code - 0x80040200u);
    else
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0X", code);
    return buffer;
}

}  // namespace com
