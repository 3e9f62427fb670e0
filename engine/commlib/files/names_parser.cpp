// The names-file line parser: 21 states.
#include "names_parser.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "parser_rows.h"
#include "quelt/quelt.h"

namespace {

// The machine hands its actions the base record. The cast holds because tvlNamesParse runs both
// machines with a tvlNamesRecord.
tvlNamesRecord& rec(tvlParseRecord& r) {
    return static_cast<tvlNamesRecord&>(r);
}

// The cast is needed because isalnum is undefined for negative values, which characters above 0x7F
// have where char is signed. Digits match as well, so state 0 lists isDigit first; otherwise a row
// would start as a key.
int isAlnum(int c) { return std::isalnum(static_cast<unsigned char>(c)); }
int isNul(int c) { return c == '\0'; }
int isSemicolon(int c) { return c == ';'; }
int isEquals(int c) { return c == '='; }
int isOpenBracket(int c) { return c == '['; }
int isCloseBracket(int c) { return c == ']'; }
int isQuote(int c) { return c == '"'; }

void start(tvlNamesField& f, const char* p) {
    f.start = p;
    f.length = 0;
}
void finish(tvlNamesField& f, const char* p) {
    // The character at p is not part of the field: for "Sets]" with p on the bracket the length is
    // 4. A field that never started stays absent.
    if (f.start != nullptr) f.length = uint16_t(p - f.start);
}

// The first digit already settles the kind, before the rest of the row is checked. Readers of the
// record therefore have to look at the status as well.
void startFirstNumber(const char* p, tvlParseRecord& r) {
    start(rec(r).firstNumber, p);
    rec(r).kind = tvlNamesRecord::kRow;
}
void startName(const char* p, tvlParseRecord& r) {
    start(rec(r).name, p);
    if (rec(r).kind == tvlNamesRecord::kBlank) rec(r).kind = tvlNamesRecord::kKey;
}
void startSectionName(const char* p, tvlParseRecord& r) { start(rec(r).name, p); }
// The bracket sets the kind, which is why startSectionName, unlike startName, leaves it alone.
void section(const char*, tvlParseRecord& r) { rec(r).kind = tvlNamesRecord::kSection; }
void endName(const char* p, tvlParseRecord& r) { finish(rec(r).name, p); }
// For a quoted text this runs on the character after the opening quote. In "" that is the closing
// quote, so the field is present with length 0.
void startFirstString(const char* p, tvlParseRecord& r) { start(rec(r).firstString, p); }
// A key's value ends at the first white space, so "FileVersion = 12 ; note" keeps "12". A second
// word after it is a syntax error in state 5.
void endFirstString(const char* p, tvlParseRecord& r) { finish(rec(r).firstString, p); }
void endFirstNumber(const char* p, tvlParseRecord& r) { finish(rec(r).firstNumber, p); }
// Also runs on the second comma of 5,,"x", where the number is left out: the field then has a
// start but length 0.
void startSecondNumber(const char* p, tvlParseRecord& r) { start(rec(r).secondNumber, p); }
void endSecondNumber(const char* p, tvlParseRecord& r) { finish(rec(r).secondNumber, p); }
void startSecondString(const char* p, tvlParseRecord& r) { start(rec(r).secondString, p); }
void endSecondString(const char* p, tvlParseRecord& r) { finish(rec(r).secondString, p); }
void error(const char*, tvlParseRecord& r) {
    // Keeps the first error and reports it once per line.
    if (rec(r).status != TVL_NO_ERROR) return;
    rec(r).status = TVL_SYNTAX_ERR;
    tvlError("Syntax error in names file");
}

// The end of a line without line end closes the open field as a line end would; a quoted
// text still open there is a syntax error.
void atEnd(const char* p, tvlParseRecord& r, int state) {
    // The case numbers are the states of kRows, so renumbering the table means changing them here
    // too. A last line "Language=12" stops in state 4, and endFirstString gives the value its
    // length of 2; without this the length would stay 0.
    switch (state) {
        case 1: endName(p, r); break;
        case 4: endFirstString(p, r); break;
        case 7: endName(p, r); break;
        case 9: endFirstNumber(p, r); break;
        case 12: endSecondNumber(p, r); break;
        case 15: case 16: case 19: case 20: error(p, r); break;
        default: break;
    }
}

// clang-format off
const tvlStateMachine::Row kRows[] = {
    // 0
    {isSpace, 0, nullptr}, {isDigit, 9, startFirstNumber}, {isAlnum, 1, startName},
    {isOpenBracket, 6, section}, {isSemicolon, kStop, nullptr}, {isNul, kStop, nullptr},
    {nullptr, kStop, error},
    // 1
    {isAlnum, 1, nullptr}, {isSpace, 2, endName}, {isEquals, 3, endName},
    {isSemicolon, kStop, endName}, {isNul, kStop, endName}, {nullptr, kStop, error},
    // 2
    {isSpace, 2, nullptr}, {isEquals, 3, nullptr}, {isSemicolon, kStop, nullptr},
    {isNul, kStop, nullptr}, {nullptr, kStop, error},
    // 3
    {isSpace, 3, nullptr}, {isEquals, kStop, error}, {isSemicolon, kStop, startFirstString},
    {isNul, kStop, startFirstString}, {nullptr, 4, startFirstString},
    // 4
    {isSpace, 5, endFirstString}, {isEquals, kStop, error}, {isSemicolon, kStop, endFirstString},
    {isNul, kStop, endFirstString}, {nullptr, 4, nullptr},
    // 5
    {isSpace, 5, nullptr}, {isSemicolon, kStop, nullptr}, {isNul, kStop, nullptr},
    {nullptr, kStop, error},
    // 6
    {isSpace, 6, nullptr}, {isAlnum, 7, startSectionName}, {nullptr, kStop, error},
    // 7
    {isAlnum, 7, nullptr}, {isSpace, 8, endName}, {isCloseBracket, 5, endName},
    {nullptr, kStop, error},
    // 8
    {isSpace, 8, nullptr}, {isCloseBracket, 5, nullptr}, {nullptr, kStop, error},
    // 9
    {isDigit, 9, nullptr}, {isComma, 11, endFirstNumber}, {isSpace, 10, endFirstNumber},
    {nullptr, kStop, error},
    // 10
    {isSpace, 10, nullptr}, {isComma, 11, nullptr}, {nullptr, kStop, error},
    // 11
    {isSpace, 11, nullptr}, {isQuote, 15, nullptr}, {isDigit, 12, startSecondNumber},
    {isComma, 14, startSecondNumber}, {nullptr, kStop, error},
    // 12
    {isDigit, 12, nullptr}, {isComma, 14, endSecondNumber}, {isSpace, 13, endSecondNumber},
    {nullptr, kStop, error},
    // 13
    {isSpace, 13, nullptr}, {isComma, 14, nullptr}, {nullptr, kStop, error},
    // 14
    {isSpace, 14, nullptr}, {isQuote, 15, nullptr}, {nullptr, kStop, error},
    // 15
    {isNul, kStop, error}, {isQuote, 17, startFirstString}, {nullptr, 16, startFirstString},
    // 16
    {isNul, kStop, error}, {isQuote, 17, endFirstString}, {nullptr, 16, nullptr},
    // 17
    {isSpace, 17, nullptr}, {isComma, 18, nullptr}, {isSemicolon, kStop, nullptr},
    {isNul, kStop, nullptr}, {nullptr, kStop, error},
    // 18
    {isSpace, 18, nullptr}, {isQuote, 19, nullptr}, {nullptr, kStop, error},
    // 19
    {isNul, kStop, error}, {isQuote, 5, startSecondString}, {nullptr, 20, startSecondString},
    // 20
    {isNul, kStop, error}, {isQuote, 5, endSecondString}, {nullptr, 20, nullptr},
};
// clang-format on

class tvlNamesMach : public tvlStateMachine {
  public:
    // The 21 has to agree with the states 0 to 20 in kRows. The rows of each state end with one
    // whose test is null, which takes any character the others did not.
    explicit tvlNamesMach(FinalAction finalAction) : tvlStateMachine(kRows, 21, finalAction) {}
};

// Lines with their line end have nothing left open at their end; the file's last line may.
const tvlNamesMach machine(nullptr);
// Uses the same table and differs just in its final action.
const tvlNamesMach lastLineMachine(&atEnd);

}  // namespace

// The fields of the result point into line, so line has to outlive the record. Parsing starts in
// state 0, and an empty line comes back as blank.
tvlNamesRecord tvlNamesParse(const char* line, uint16_t length) {
    tvlNamesRecord record;
    const char* cursor = line;
    // The length is tested first, since an empty line has no last character to look at.
    const bool ended = length > 0 && line[length - 1] == '\n';
    (ended ? machine : lastLineMachine).run(&cursor, line + length, record, 0);
    return record;
}

long tvlNamesNumber(const tvlNamesField& field) {
    if (field.start == nullptr || field.length == 0) return 0;
    // Copying limits the conversion to the field's own characters, as the line goes on behind it
    // without a NUL.
    return std::atol(std::string(field.start, field.length).c_str());
}
