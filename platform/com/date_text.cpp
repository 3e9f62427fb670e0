// Date text for LCID 1033. Printing is exact ("M/D/YYYY h:mm:ss AM"); reading accepts the
// forms the components and people write: M/D/Y, Y-M-D, month names ("Jan 2, 2005",
// "2 January 2005"), a time h[:mm[:ss]] with optional AM/PM, either part alone. A day that
// does not fit M/D/Y is tried as D/M/Y, as the platform does. Weekday names are skipped.
// Simplified: era names, time zones and fractions of a second are not read.
#include <cstdio>
#include <vector>

#include "automation_text.h"
#include "base/clock.h"
#include "com/ole_date.h"

namespace com::detail {

namespace {

// Converts between DATE values and US-style text. formatDateText splits the value into calendar
// fields and prints the parts that are present. parseDateText works in stages: tokenize cuts the
// text into numbers, month names, AM/PM marks and separators; the time is picked out of these; the
// remaining numbers become day, month and year according to their count and size; the result is
// converted and checked. Each stage can refuse the text, and *out is written only on success.
constexpr const char* kMonths[] = {"january",   "february", "march",    "april",
                                   "may",       "june",     "july",     "august",
                                   "september", "october",  "november", "december"};
constexpr const char* kWeekdays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                     "thursday", "friday", "saturday"};

struct Token {
    enum Kind { Number, Month, AmPm, Separator } kind;
    int32_t value = 0;   // number, month 1..12, 0 AM / 12 PM, separator character
    int32_t digits = 0;  // digits of a number
};

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// A month or weekday name, or its first three letters.
bool matchesName(std::u16string_view word, const char* name) {
    std::string w;
    // tokenize passes only runs of ASCII letters, so narrowing to char loses nothing.
    for (char16_t c : word) w.push_back(char(lower(c)));
    std::string_view full(name);
    // Shortened names need exactly three letters: "sep" is September, but "sept" matches nothing.
    return w == full || (w.size() == 3 && full.substr(0, 3) == w);
}

bool tokenize(std::u16string_view t, std::vector<Token>& out) {
    size_t i = 0;
    while (i < t.size()) {
        char16_t c = t[i];
        if (c == u' ' || c == u'\t') {
            ++i;
        } else if (c >= u'0' && c <= u'9') {
            Token tok{Token::Number};
            while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
                // Only the first nine digits enter the value, which keeps it within int32_t.
                // `digits` counts on, so isYear still sees the full length.
                if (tok.digits < 9) tok.value = tok.value * 10 + (t[i] - u'0');
                ++tok.digits;
                ++i;
            }
            out.push_back(tok);
        } else if ((c | 0x20) >= u'a' && (c | 0x20) <= u'z') {
            size_t start = i;
            while (i < t.size() && (t[i] | 0x20) >= u'a' && (t[i] | 0x20) <= u'z') ++i;
            std::u16string_view word = t.substr(start, i - start);
            if (i < t.size() && t[i] == u'.') ++i;  // "Jan."
            std::string w;
            for (char16_t ch : word) w.push_back(char(lower(ch)));
            if (w == "am" || w == "a") {
                out.push_back({Token::AmPm, 0});
            } else if (w == "pm" || w == "p") {
                out.push_back({Token::AmPm, 12});
            } else {
                bool known = false;
                for (int m = 0; m < 12 && !known; ++m)
                    if (matchesName(word, kMonths[m])) {
                        out.push_back({Token::Month, m + 1});
                        known = true;
                    }
                // A weekday adds no token, so "Monday" by itself leaves the list empty and
                // parseDateText refuses it.
                for (const char* day : kWeekdays) known = known || matchesName(word, day);
                if (!known) return false;
            }
        } else if (c == u'/' || c == u'-' || c == u':' || c == u',') {
            out.push_back({Token::Separator, int32_t(c)});
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

bool validDay(int32_t m, int32_t d) {
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

}  // namespace

std::string formatDateText(DATE d) {
    base::CalendarTime t;
    if (!VariantTimeToSystemTime(d, &t)) return {};
    const bool dayZero = t.year == 1899 && t.month == 12 && t.day == 30;
    const bool timeZero = t.hour == 0 && t.minute == 0 && t.second == 0;
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%u/%u/%u", t.month, t.day, t.year);
    // Hour 0 prints as 12 AM, hour 12 as 12 PM and hour 13 as 1 PM.
    std::snprintf(time, sizeof time, "%u:%02u:%02u %s", t.hour % 12 == 0 ? 12u : t.hour % 12u,
                  t.minute, t.second, t.hour < 12 ? "AM" : "PM");
    // Tested before timeZero, so a value with neither part prints "12:00:00 AM" and not
    // "12/30/1899".
    if (dayZero) return time;
    if (timeZero) return date;
    return std::string(date) + " " + time;
}

HRESULT parseDateText(std::u16string_view text, DATE* out) {
    std::vector<Token> tokens;
    if (!tokenize(text, tokens) || tokens.empty()) return DISP_E_TYPEMISMATCH;

    // The time: a number followed by ':' and up to two more numbers, or a number before AM/PM.
    bool hasTime = false;
    int32_t hms[3] = {0, 0, 0};
    int32_t ampm = -1;
    std::vector<Token> dateTokens;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& tok = tokens[i];
        // Only the first such number starts a time. A later one goes to the date tokens, and a ':'
        // after it is then refused.
        const bool startsTime =
            tok.kind == Token::Number && !hasTime && i + 1 < tokens.size() &&
            ((tokens[i + 1].kind == Token::Separator && tokens[i + 1].value == u':') ||
             tokens[i + 1].kind == Token::AmPm);
        if (startsTime) {
            hasTime = true;
            hms[0] = tok.value;
            int part = 1;
            // For "10:30 PM" this takes 30 as the minutes, leaves the seconds at 0 and stops at
            // PM, which the next pass of the outer loop handles. In 1:2:3:4 the third ':' is left
            // over and refused.
            while (part < 3 && i + 2 < tokens.size() && tokens[i + 1].kind == Token::Separator &&
                   tokens[i + 1].value == u':' && tokens[i + 2].kind == Token::Number) {
                hms[part++] = tokens[i + 2].value;
                i += 2;
            }
        } else if (tok.kind == Token::AmPm) {
            if (!hasTime || ampm >= 0) return DISP_E_TYPEMISMATCH;
            ampm = tok.value;
        } else if (tok.kind == Token::Separator && tok.value == u':') {
            return DISP_E_TYPEMISMATCH;
        } else {
            dateTokens.push_back(tok);
        }
    }
    if (ampm >= 0) {
        if (hms[0] < 1 || hms[0] > 12) return DISP_E_TYPEMISMATCH;
        // 12 AM becomes 12 % 12 + 0 = 0, 12 PM becomes 0 + 12 = 12, and 3 PM becomes 3 + 12 = 15.
        hms[0] = hms[0] % 12 + ampm;
    }
    if (hms[0] > 23 || hms[1] > 59 || hms[2] > 59) return DISP_E_TYPEMISMATCH;

    // The date: numbers and at most one month name; separators only between them.
    std::vector<Token> numbers;
    int32_t monthName = 0;
    // Separators are dropped here, so 1/2/2005, 1-2-2005 and "1 2 2005" all leave the same three
    // numbers.
    for (const Token& tok : dateTokens) {
        if (tok.kind == Token::Number)
            numbers.push_back(tok);
        else if (tok.kind == Token::Month) {
            if (monthName != 0) return DISP_E_TYPEMISMATCH;
            monthName = tok.value;
        }
    }
    base::CalendarTime t;
    // Day zero of the DATE scale. Text with only a time keeps it, and formatDateText recognises
    // the same day to print the time alone.
    t.year = 1899;
    t.month = 12;
    t.day = 30;
    const int32_t currentYear = base::localTime().year;
    // Tells a year from a day or month: 2005, 005 and 45 are taken as years, 05 and 31 are not.
    auto isYear = [](const Token& n) { return n.digits >= 3 || n.value > 31; };
    if (monthName != 0) {
        t.month = uint16_t(monthName);
        if (numbers.size() == 1) {
            // "March 2005" means the first of that month; "March 5" means that day in the current
            // year.
            if (isYear(numbers[0])) {
                t.year = uint16_t(numbers[0].value);
                t.day = 1;
            } else {
                t.year = uint16_t(currentYear);
                t.day = uint16_t(numbers[0].value);
            }
        } else if (numbers.size() == 2) {
            // Lets the year stand on either side: "2 January 2005" and "2005 January 2" give the
            // same date.
            const bool firstIsYear = isYear(numbers[0]);
            t.day = uint16_t(numbers[firstIsYear ? 1 : 0].value);
            t.year = uint16_t(numbers[firstIsYear ? 0 : 1].value);
        } else {
            return DISP_E_TYPEMISMATCH;
        }
    } else if (numbers.size() == 3) {
        int32_t a = numbers[0].value, b = numbers[1].value, c = numbers[2].value;
        // 2005-3-4 is read year first. 3/4/2005 is March 4, while 25/12/2005 has no month 25 and
        // so becomes December 25.
        if (isYear(numbers[0])) {
            t.year = uint16_t(a), t.month = uint16_t(b), t.day = uint16_t(c);
        } else if (validDay(a, b)) {
            t.month = uint16_t(a), t.day = uint16_t(b), t.year = uint16_t(c);
        } else {
            t.day = uint16_t(a), t.month = uint16_t(b), t.year = uint16_t(c);
        }
        // Two outer numbers that are not year-like have at most four digits together, so 1/2/05
        // passes. 2005/1/2006 has eight and is refused.
        if (isYear(numbers[2]) == isYear(numbers[0]) && numbers[0].digits + numbers[2].digits > 4)
            return DISP_E_TYPEMISMATCH;  // two year-like parts
    } else if (numbers.size() == 2) {
        int32_t a = numbers[0].value, b = numbers[1].value;
        // 3/2005 gives March 1, 2005; 3/15 and 15/3 both give March 15 of the current year.
        if (isYear(numbers[1])) {
            t.month = uint16_t(a), t.day = 1, t.year = uint16_t(b);
        } else if (validDay(a, b)) {
            t.month = uint16_t(a), t.day = uint16_t(b), t.year = uint16_t(currentYear);
        } else {
            t.day = uint16_t(a), t.month = uint16_t(b), t.year = uint16_t(currentYear);
        }
    } else if (!numbers.empty() || !hasTime) {
        // Reached with a single number and no month name, with four or more numbers, or with
        // neither a date nor a time.
        return DISP_E_TYPEMISMATCH;
    }
    if (numbers.size() + (monthName ? 1 : 0) > 0 && !validDay(t.month, t.day))
        return DISP_E_TYPEMISMATCH;
    // A date must be real (no 2/30); the time-only form keeps the zero day.
    t.hour = uint16_t(hms[0]);
    t.minute = uint16_t(hms[1]);
    t.second = uint16_t(hms[2]);
    auto d = dateFromCalendar(t);
    if (!d) return DISP_E_TYPEMISMATCH;
    if (!(numbers.empty() && monthName == 0)) {
        // Reading the day back catches days that the month lacks: if 2/30 is carried over into
        // March, the day returned is no longer 30.
        auto back = dateToCalendar(*d);
        if (!back || back->day != t.day) return DISP_E_TYPEMISMATCH;
    }
    *out = *d;
    return S_OK;
}

}  // namespace com::detail
