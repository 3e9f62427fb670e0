// The date-time entity on the module double under a pinned zone: seconds since 1 January 1985
// shown in the three date texts and parsed back as local standard time, two-digit years, and
// the daylight hour of a summer date.
#include "base/clock.h"
#include "module_entities.h"
#include "testsupport/clock_scope.h"

namespace caldata::test {
namespace {

// A zone one hour ahead of UTC that moves a further hour ahead from April to September.
class SummerZone : public base::ManualClock {
  public:
    SummerZone() : base::ManualClock(0, 0, 60) {}
    int32_t localOffsetMinutes(int64_t utcMs) const override {
        const uint16_t month = base::toCalendar(utcMs, false).month;
        return month >= 4 && month <= 9 ? 120 : 60;
    }
};

class CaldataDateTime : public ModuleEntityTest {
  protected:
    // The configuration item hands out a display format only when it names a time unit.
    CaldataDateTime() {
        place("Date", "MMDDYY day", 0x1000);
        place("Stamp", "MMDDYYhhmmss seconds", 0x1010);
        place("Week", "WWYY week", 0x1020);
        server_ = serve();
    }
    void place(const std::string& name, const char* display, int32_t address,
               int32_t size = 4) {
        module_.setMemory(uint32_t(address), std::vector<uint8_t>(std::size_t(size), 0));
        com::Ptr<IQzSymbolicData> data =
            ModuleEntityTest::place(name, tagQzSymbolicType::SymDateTime, com::Variant(address),
                                    com::Variant(size));
        EXPECT_EQ(data->put_ByteOrder(2), S_OK);
        EXPECT_EQ(data->put_DisplayFormat(com::Bstr(display)), S_OK);
        noBounds(data.get());
    }
    static std::string textOf(IQzCalValueEntity* e) {
        com::Bstr text;
        EXPECT_EQ(e->get_ScaledValue(text.out()), S_OK);
        return text.ansi();
    }
    std::string textAt(const std::string& name, double seconds) {
        auto e = entity<IQzCalValueEntity>(server_, name);
        EXPECT_EQ(e->put_ScaledFloat(seconds), S_OK);
        return textOf(e.get());
    }
    double secondsOf(const std::string& name, const char* text) {
        auto e = entity<IQzCalValueEntity>(server_, name);
        EXPECT_EQ(e->put_ScaledValue(com::Bstr(text)), S_OK) << text;
        double seconds = -1;
        EXPECT_EQ(e->get_ScaledFloat(&seconds), S_OK);
        return seconds;
    }

    testsupport::ClockScope<SummerZone> zone_;
    com::Ptr<IQzAmbrel> server_;
};

constexpr double kDay = 86400;

TEST_F(CaldataDateTime, StoredSecondsReadAsTheirDateTexts) {
    const struct {
        const char* name;
        double seconds;
        const char* text;
    } cases[] = {
        {"Date", 0, "010185"},
        {"Date", 644198400, "060105"},  // 1 June 2005, daylight time changes no date here
        {"Stamp", 3661, "010185010101"},
        {"Week", 0, "0185"},
        {"Week", 6 * kDay + 86399, "0185"},  // 7 January, last second
        {"Week", 7 * kDay, "0285"},
        {"Date", 3124137600, "010184"},  // 2084
    };
    for (const auto& c : cases)
        EXPECT_EQ(textAt(c.name, c.seconds), c.text) << c.name << " " << c.seconds;
}

TEST_F(CaldataDateTime, DateTextsAreParsedAsLocalStandardTime) {
    const struct {
        const char* name;
        const char* text;
        double seconds;
    } cases[] = {
        {"Date", "010185", 0},
        {"Date", "123199", 473212800},
        {"Date", "010100", 473299200},
        {"Date", "010184", 3124137600},  // 84 is 2084
        {"Stamp", "010185010101", 3661},
        {"Week", "0286", 32140800},  // 8 January 1986
        {"Week", "0185", 0},
        // Fields the text does not give keep their start: 1 January 1985, 00:00.
        {"Stamp", "0102", kDay},
    };
    for (const auto& c : cases) EXPECT_EQ(secondsOf(c.name, c.text), c.seconds) << c.text;
}

TEST_F(CaldataDateTime, ASummerDateShowsTheDaylightHour) {
    // Noon local standard time on 1 July 1999 is 13:00 daylight time.
    auto e = entity<IQzCalValueEntity>(server_, "Stamp");
    ASSERT_EQ(e->put_ScaledValue(com::Bstr("070199120000")), S_OK);
    EXPECT_EQ(textOf(e.get()), "070199130000");
    double seconds = 0;
    ASSERT_EQ(e->get_ScaledFloat(&seconds), S_OK);
    EXPECT_EQ(seconds, 457401600.0 + 12 * 3600);
}

TEST_F(CaldataDateTime, DatesKeepTheirWholeCountOrAreRefusedByTheField) {
    // 2060 lies beyond 2^31 seconds: kept whole in the unsigned 4-byte field.
    auto date = entity<IQzCalValueEntity>(server_, "Date");
    ASSERT_EQ(date->put_ScaledValue(com::Bstr("010160")), S_OK);
    double seconds = 0;
    ASSERT_EQ(date->get_ScaledFloat(&seconds), S_OK);
    EXPECT_EQ(seconds, 2366755200.0);
    EXPECT_EQ(textOf(date.get()), "010160");
    EXPECT_EQ(date->get_ScaledValue(nullptr), E_POINTER);

    // A year's count in a 2-byte field is refused, the field unchanged.
    place("Short", "MMDDYY day", 0x1030, 2);
    com::Ptr<IQzAmbrel> server = serve();
    auto e = entity<IQzCalValueEntity>(server, "Short");
    EXPECT_EQ(e->put_ScaledValue(com::Bstr("010186")), E_INVALIDARG);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(read(e.get()), (std::vector<uint8_t>{0, 0}));
}

}  // namespace
}  // namespace caldata::test
