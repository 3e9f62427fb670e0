// tvlNamesMach: the parser of one names-file line. It splits the line into its kind and up to
// five fields, each a part of the line (start and length; a null start: absent):
//   blank or comment      white space, then optionally ';' and anything
//   section header (2)    [Name]                       name
//   key line (1)          Key = Value                  name, first string (the value)
//   row (3)               n, "text"  |  n, m, "text"  |  either, "second"
//                                                      first and second number, strings
// Every form may end with white space and a ';' comment. A line is parsed with its line end,
// which closes an open field; a line without one (the file's last) closes it at its end, where
// a quoted text still open is a syntax error. A syntax error reports "Syntax error in names
// file" and sets the status to TVL_SYNTAX_ERR.
#pragma once

#include <cstdint>

#include "commlib/state_machine.h"
#include "commlib/status.h"

struct tvlNamesField {
    const char* start = nullptr;
    uint16_t length = 0;

    bool present() const { return start != nullptr; }
};

struct tvlNamesRecord : tvlParseRecord {
    enum : uint16_t { kBlank = 0, kKey = 1, kSection = 2, kRow = 3 };

    TVLStatus status = TVL_NO_ERROR;
    uint16_t kind = kBlank;
    tvlNamesField firstNumber;
    tvlNamesField secondNumber;
    tvlNamesField name;
    tvlNamesField firstString;
    tvlNamesField secondString;
};

// Parses `length` characters of `line` into a fresh record.
tvlNamesRecord tvlNamesParse(const char* line, uint16_t length);
// The field's digits as a number (atol); 0 for an absent or empty field.
long tvlNamesNumber(const tvlNamesField& field);
