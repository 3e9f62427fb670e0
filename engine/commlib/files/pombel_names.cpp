// Constant data, searched in order.
#include "pombel_names.h"

#include <cstddef>

namespace tvlPombelNames {
namespace {

// Maps a 16-bit number to fixed English text through two constant tables, one for languages and
// one for arrays. Both public functions go through find(), which walks the chosen table from the
// front and returns the text of the first entry with that key. The result points to static text,
// so a caller may keep the pointer and must not free it.
struct Name {
    uint16_t key;
    const char* name;
};

constexpr Name kLanguages[] = {{4, "Chinese"}, {7, "German"},   {9, "English"},  {10, "Spanish"},
                               {11, "Finnish"}, {12, "French"}, {13, "Portugese"}};

// The keys have gaps, so a number is not an index into the table: 19 gives "Engine Parameter
// Trending", 20 gives "" and 1001 gives "Coolant level fault history".
constexpr Name kArrays[] = {
    {1, "Fault count and status"},
    {2, "Fault snapshot"},
    {3, "Audit trail"},
    {4, "Cylinder cutout"},
    {5, "Maintenance monitor log"},
    {6, "J1939 control history log"},
    {7, "J1939 control history modes"},
    {8, "Fuel Consumption Rate Short Term Log"},
    {9, "Duty Cycle Monitor Short Term Data Block #1"},
    {10, "Duty Cycle Monitor Short Term Data Block #2"},
    {11, "Duty Cycle Monitor Long Term Data Block"},
    {12, "Duty Cycle Monitor RPM Axis"},
    {13, "Duty Cycle Monitor Load Axis"},
    {14, "Transmission Type Voltages"},
    {15, "Datalogger Data"},
    {16, "Abuse Most Recent History Log"},
    {17, "Engine Torque History"},
    {18, "Programmable Power"},
    {19, "Engine Parameter Trending"},
    {1001, "Coolant level fault history"},
    {1002, "Coolant temperature high fault history"},
    {1003, "Intake manifold temperature high fault history"},
    {1004, "Oil pressure low fault history"},
    {1005, "Oil temperature high fault history"},
    {1006, "Oil pressure very low fault history"},
    {1007, "Engine overspeed fault history"},
    {1008, "Crank blowby pressure high fault history"},
    {1009, "Coolant pressure low fault history"},
    {1010, "Fuel temperature high fault history"},
    {1011, "OEM temperature fault history"},
    {1012, "OEM pressure fault history"},
    {2001, "Prompt Definition"},
    {2002, "Driver Response"},
    {2003, "Driver Message"},
    {2004, "Panic Stop Records"},
    {2005, "Panic Stop Samples"},
    {2006, "Fuel Tax Log"},
    {2007, "Fuel Purchased"},
    {2008, "Department of Transportation Log"},
    {2009, "Status Change"},
    {2010, "Service History"},
    {2011, "Route Records"},
    {2012, "Route Recorder Stop Record Samples"},
    {2013, "Trip Information Driver"},
    {2014, "Shift Record"},
    {2015, "Trip Engine Speed, Vehicle Speed Histogram"},
    {2016, "Driver Alert Popup Array"},
    {2017, "Fault Download Table"},
    {2018, "Brake Histogram"},
    {2019, "Preventive Maintenance Schedule"},
};
// Stops the build when an entry is added or lost without the count being changed too.
static_assert(sizeof kArrays / sizeof kArrays[0] == 50);

// The table is passed by reference to an array, so N comes from its type and no separate length
// can go out of step with it.
template <std::size_t N>
const char* find(const Name (&table)[N], uint16_t key) {
    for (const Name& n : table)
        if (n.key == key) return n.name;
    // The result is never null, so callers can use it as a string without a test.
    return "";
}

}  // namespace

const char* languageName(uint16_t language) {
    return find(kLanguages, language);
}

const char* arrayName(uint16_t array) {
    return find(kArrays, array);
}

}  // namespace tvlPombelNames
