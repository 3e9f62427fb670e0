/*
 * Shows a count of seconds since the start of 1985 as digits of a date, a date with time, or a
 * week, and turns such digits back into seconds. Both text methods ask format() for the layout, so
 * a text is read in the layout it was written in. The text setter ends in the float setter, so
 * text and number are written by the same path.
 */
#include "date_time_entity.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "com/bstr.h"

namespace caldata {

namespace {

// Months count from 0 and years from 1900, so the zeroed month is January and 85 is 1985. The text
// setter also starts from these fields.
std::tm startFields() {
    std::tm t{};
    t.tm_mday = 1;
    t.tm_year = 85;
    return t;
}

// Seconds since 1970 of 1 January 1985, 00:00 local standard time.
int64_t epoch() {
    return base::fromLocalStandardTime(startFields());
}

// The year 2005 is held as 105 and gives 5, printed as 05; 1985 stays 85.
int twoDigitYear(const std::tm& t) {
    return t.tm_year >= 100 ? t.tm_year - 100 : t.tm_year;
}

}  // namespace

// The search minds case, and 's' is tested first, so a format with both letters counts as seconds.
// One with neither is a plain date.
CDateTimeEntity::Format CDateTimeEntity::format() {
    com::Bstr text;
    com::check(valueItem()->get_DisplayFormat(text.out()));
    const std::string display = text.ansi();
    if (display.find('s') != std::string::npos) return Format::Seconds;
    if (display.find('W') != std::string::npos) return Format::Week;
    return Format::Date;
}

HRESULT CDateTimeEntity::get_ScaledFloat(double* value) {
    return runValue("CDateTimeEntity::get_ScaledFloat", CLSID_QzCalDateTime, [&]() -> HRESULT {
        if (!value)
            kernel::raiseError(E_POINTER, valueIid(),
                               "Null parameter passed to CDateTimeEntity::get_ScaledFloat()");
        *value = readScaled();
        return S_OK;
    });
}

HRESULT CDateTimeEntity::put_ScaledFloat(double value) {
    return runValue("CDateTimeEntity::put_ScaledFloat", CLSID_QzCalDateTime, [&]() -> HRESULT {
        writeScaled(value);
        return S_OK;
    });
}

HRESULT CDateTimeEntity::get_ScaledValue(BSTR* value) {
    return runValue("CDateTimeEntity::get_ScaledValue", CLSID_QzCalDateTime, [&]() -> HRESULT {
        if (!value) return E_POINTER;
        *value = nullptr;
        const double seconds = std::trunc(readScaled());
        // The field holds at most 32 bits, so the sum stays far inside 64-bit seconds.
        const std::tm t = base::toLocalTime(epoch() + int64_t(seconds));
        std::string text;
        switch (format()) {
            case Format::Seconds:
                text = valueText("%02d%02d%02d%02d%02d%02d", t.tm_mon + 1, t.tm_mday,
                                 twoDigitYear(t), t.tm_hour, t.tm_min, t.tm_sec);
                break;
            case Format::Week:
                // Weeks are blocks of seven days from 1 January, not calendar weeks: 10 February
                // 2005 is day 40 counted from 0, 40 / 7 + 1 is 6, and the text is "0605".
                text = valueText("%02d%02d", t.tm_yday / 7 + 1, twoDigitYear(t));
                break;
            case Format::Date:
                text = valueText("%02d%02d%02d", t.tm_mon + 1, t.tm_mday, twoDigitYear(t));
                break;
        }
        *value = com::Bstr(text).detach();
        return S_OK;
    });
}

HRESULT CDateTimeEntity::put_ScaledValue(BSTR value) {
    return runValue("CDateTimeEntity::put_ScaledValue", CLSID_QzCalDateTime, [&]() -> HRESULT {
        const std::string text = com::Bstr::copyOf(value).ansi();
        const Format kind = format();
        // Fields that a short text doesn't reach keep their start values: "0210" in the date
        // layout leaves the year at 85.
        std::tm t = startFields();
        int week = 0;
        switch (kind) {
            case Format::Seconds:
                std::sscanf(text.c_str(), "%2d%2d%2d%2d%2d%2d", &t.tm_mon, &t.tm_mday,
                            &t.tm_year, &t.tm_hour, &t.tm_min, &t.tm_sec);
                break;
            case Format::Week:
                std::sscanf(text.c_str(), "%2d%2d", &week, &t.tm_year);
                break;
            case Format::Date:
                std::sscanf(text.c_str(), "%2d%2d%2d", &t.tm_mon, &t.tm_mday, &t.tm_year);
                break;
        }
        // Months are read 1 to 12; an unread one becomes December of the year before.
        if (kind != Format::Week) t.tm_mon -= 1;
        // Undoes twoDigitYear: 05 becomes 105 (2005) and 85 stays 1985, so two digits cover 1985
        // to 2084.
        if (t.tm_year < 85) t.tm_year += 100;
        // Gives the first day of the week, with the month left at January: week 6 is day 36,
        // meaning 5 February, which reads back as week 6.
        if (kind == Format::Week) t.tm_mday = 1 + (week - 1) * 7;
        const int64_t seconds = base::fromLocalStandardTime(t) - epoch();
        com::check(valueInterface()->put_ScaledFloat(double(seconds)));
        return S_OK;
    });
}

}  // namespace caldata
