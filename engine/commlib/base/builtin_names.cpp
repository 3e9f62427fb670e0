// The built-in English names of units, usages, units families, features, adapter and protocol
// types and statuses. Every table is indexed by the number it names.
#include "commlib/builtin_names.h"

#include <iterator>

namespace tvlBuiltinNames {

// The shared answer for a number outside a table. Some rows inside the tables hold the same text
// as literals of their own, which need not have the same address, so callers have to compare the
// characters and not the pointer to recognise it.
const char* const invalid = "(invalid)";

namespace {

// ---- Units, usages, units families, features -------------------------------------------------

struct Units {
    // Both strings of a row belong to the same unit number, so one index serves unitsAbbrev and
    // unitsName alike.
    const char* abbrev;
    const char* name;
};

// The position of a row is the unit number, so a row may be appended but never inserted or
// removed: 9 is degC and 37 is rpm only because of what stands before them. Unused numbers 12, 17,
// 27, 28, 42, 43, 55 and 68 keep a placeholder row for that reason. Numbers 8 and 18 carry
// identical kilometer texts, so a search by name cannot recover the number. The fixed size of 81
// makes the compiler reject extra rows, while a missing row would leave null pointers at the end.
const Units kUnits[81] = {{"", "None"},
                          {"mi", "Miles"},
                          {"degF", "Degrees Fahrenheit"},
                          {"inHg", "Inches Hg"},
                          {"psig", "Pounds per square inch (gauge)"},
                          {"gal", "Gallons"},
                          {"hp", "Horsepower"},
                          {"lb-ft", "Pound feet"},
                          {"km", "Kilometers"},
                          {"degC", "Degrees Celsius"},
                          {"mmHg", "Millimeters Hg"},
                          {"kPa", "Kilopascals"},
                          {"(invalid)", "(invalid)"},
                          {"ImpGal", "Imperial gallons"},
                          {"N-m", "Newton meters"},
                          {"mi/gal", "Miles per gallon"},
                          {"L/100km", "Liters per 100 kilometers"},
                          {"(invalid)", "(invalid)"},
                          {"km", "Kilometers"},
                          {"each", "Each"},
                          {"min", "Minutes"},
                          {"hrs", "Hours"},
                          {"psia", "Pounds per square inch (absolute)"},
                          {"Pa", "Pascals"},
                          {"km/L", "Kilometers per liter"},
                          {"gal/hr", "Gallons per hour"},
                          {"L/hr", "Liters per hour"},
                          {"(invalid)", "(invalid)"},
                          {"(invalid)", "(invalid)"},
                          {"L", "Liters"},
                          {"mph", "Miles per hour"},
                          {"kph", "Kilometers per hour"},
                          {"ImpGal/hr", "Imperial gallons per hour"},
                          {"mi/ImpGal", "Miles per Imperial gallon"},
                          {"#/1000mi", "Number per 1000 miles"},
                          {"#/1000km", "Number per 1000 kilometers"},
                          {"sec", "Seconds"},
                          {"rpm", "Revolutions per minute"},
                          {"%", "Percent"},
                          {"kW", "Kilowatts"},
                          {"kPag", "Kilopascals (gauge)"},
                          {"V", "Volts"},
                          {"(invalid)", "(invalid)"},
                          {"(invalid)", "(invalid)"},
                          {"lb-in", "Pound-inches"},
                          {"bars", "Bars"},
                          {"mmH2O", "Millimeters of water (pressure)"},
                          {"inH2O", "Inches of water (pressure)"},
                          {"kg/cm2", "Kilograms per square centimeter"},
                          {"quarts", "Quarts"},
                          {"mi/L", "Miles per liter"},
                          {"km/gal", "Kilometers per gallon"},
                          {"km/ImpGal", "Kilometers per Imperial gallon"},
                          {"gal/mi", "Gallons per mile"},
                          {"L/mi", "Liters per mile"},
                          {"(invalid)", "(invalid)"},
                          {"lb/hr", "Pounds per hour"},
                          {"A", "Amperes"},
                          {"kg/hr", "Kilograms per hour"},
                          {"UOM_CFM", "UOM_CFM"},
                          {"UOM_CMM", "UOM_CMM"},
                          {"UOM_CMS", "UOM_CMS"},
                          {"lb/hr(gas)", "Pounds per hour (natural gas)"},
                          {"kg/hr(gas)", "Kilograms per hour (natural gas)"},
                          {"mm3/s", "Cubic millimeters per stroke"},
                          {"rpm/sec", "Revolutions per minute per second"},
                          {"deg", "Degrees"},
                          {"mph/sec", "Miles per hour per second"},
                          {"(invalid)", "(invalid)"},
                          {"atdc", "atdc"},
                          {"rpm/unit", "Revolutions per minute per unit"},
                          {"kvolts", "Kilovolts"},
                          {"psim", "Pounds per square inch minutes"},
                          {"mm", "Millimeters"},
                          {"miles/rev", "Miles per revolution"},
                          {"%/sec", "Percent per second"},
                          {"Hz", "Hertz"},
                          {"ms", "Milliseconds"},
                          {"kW/sec", "Kilowatts per second"},
                          {"MPa", "Megapascals"},
                          {"LB/M", "Pounds per minute"}};

// Numbers 0 and 12 are placeholders inside the range, so usageName(12) and usageName(17) return
// the same text for different reasons: the first reads the table, the second fails the bound
// check. Normal and extended variants are not at a constant distance: the monitors are 1 and 2,
// the adjustable parameters 3 and 8, the adjustable features 4 and 9.
const char* const kUsages[17] = {"(invalid)",
                                 "Normal monitor",
                                 "Extended monitor",
                                 "Normal adj parameters",
                                 "Normal adj features",
                                 "Data plate",
                                 "Snapshot data",
                                 "Normal monitor (Pombel only)",
                                 "Extended adj parameters",
                                 "Extended adj features",
                                 "View only parameters/features",
                                 "Extended view only params/features",
                                 "(invalid)",
                                 "ECM internal datalogger",
                                 "Reset",
                                 "Tool password match token",
                                 "Save and restore only"};

// A family is narrower than a physical quantity. Pressure alone is spread over intake manifold
// (8), ambient (9), oil (10) and fuel (25), and fuel rate is split into diesel (6) and natural gas
// (7). Code that wants all pressures must therefore test several numbers.
const char* const kUnitsFamilies[26] = {"(invalid)",
                                        "Engine Speed",
                                        "Road Distance",
                                        "Temperature",
                                        "Power",
                                        "Torque",
                                        "Diesel Fuel Rate",
                                        "Natural Gas Fuel Rate",
                                        "Intake Manifold Pressure",
                                        "Ambient Pressure",
                                        "Oil Pressure",
                                        "Volume",
                                        "Fuel Economy",
                                        "Road Speed",
                                        "Acceleration",
                                        "Percentages",
                                        "Voltage",
                                        "Current",
                                        "Time",
                                        "Tire Size",
                                        "Watt Hours Produced",
                                        "Weight",
                                        "Frequency",
                                        "Brake Actuations",
                                        "Grisom Values",
                                        "Fuel Pressure"};

// Number 0 is a placeholder, so the real features run from 1 to 5; featureName(6) falls outside
// the table and gives the shared invalid text.
const char* const kFeatures[6] = {"(invalid)",
                                  "Features And Parameters",
                                  "Trip Information",
                                  "Trip Information Fueling Report",
                                  "SystemID And Data Plate",
                                  "J Muxing"};

// ---- Enumerator names ------------------------------------------------------------------------

const char* const kDlaTypes[13] = {"TVL_DLA_NONE",
                                   "TVL_DLA_DEARBORN_CCAN",
                                   "TVL_DLA_PARASOFT_DOS",
                                   "TVL_DLA_LINK_SIMULATOR",
                                   "TVL_DLA_TESK",
                                   "TVL_DLA_TOVRIX",
                                   "TVL_DLA_QUORB",
                                   "TVL_DLA_KLOB",
                                   "TVL_DLA_DEARBORN_CCAN_BTS",
                                   "TVL_DLA_MODEM",
                                   nullptr,
                                   nullptr,
                                   nullptr};

// The last slot, 8, is null and still within the bound, so protTypeName(8) returns a null pointer,
// whereas protTypeName(9) returns the invalid text. The null slots 10 to 12 of kDlaTypes act the
// same way: dlaTypeName(10) is null and dlaTypeName(13) is not. Callers must test for null before
// they use the result as a string.
const char* const kProtTypes[9] = {
    "TVL_PROT_J1939_11",    "TVL_PROT_J1939_12",     "TVL_PROT_J1708",
    "TVL_PROT_J1850_CHRYS", "TVL_PROT_J1850_GM",     "TVL_PROT_J1850_FORD",
    "TVL_PROT_ISO11898",    "TVL_PROT_CAN_11BIT_ID", nullptr};

// Table is deduced as a reference to an array, which keeps its length for std::size; a plain
// pointer parameter would lose it. Only the bound is tested, not the entry, so whatever the slot
// holds is returned, null included.
template <class Table>
const char* lookup(const Table& table, unsigned index) {
    // index is unsigned, so this one comparison covers both ends of the range.
    return index < std::size(table) ? table[index] : invalid;
}

}  // namespace

// Unlike the tables above, this one sits outside the unnamed namespace and no function here guards
// it. Code that indexes it must check against kStatusNameCount itself. The order is the status
// numbering: 0 is TVL_NO_ERROR, 5 is TVL_INV_TYPE, 16 is TVL_NO_VAL and 42 is TVL_APP_TIMEOUT. If
// kStatusNameCount grew without a new name here, the added slots would be null.
const char* const statusNames[kStatusNameCount] = {
    "TVL_NO_ERROR",     "TVL_INV_OBJ",      "TVL_MEM_ERR",     "TVL_INV_TKN",
    "TVL_INV_ARRAY",    "TVL_INV_TYPE",     "TVL_INV_DIM",     "TVL_INV_INDEX",
    "TVL_INV_PORT",     "TVL_INV_SIZE",     "TVL_NO_PORT",     "TVL_NO_MOD",
    "TVL_DL_TIME",      "TVL_DL_ERR",       "TVL_MOD_REJ",     "TVL_DEP_BLK",
    "TVL_NO_VAL",       "TVL_DISABLED",     "TVL_INV_POS",     "TVL_INV_CTX",
    "TVL_INV_KEY",      "TVL_INV_DEP",      "TVL_INV_PSWD",    "TVL_FILE_NAME",
    "TVL_FILE_CRC",     "TVL_FILE_FMT",     "TVL_FILE_ERR",    "TVL_NO_FILE",
    "TVL_COMP_ERR",     "TVL_NO_MODFILE",   "TVL_MODFILE_FMT", "TVL_NOT_SUPPORTED",
    "TVL_INV_MOD",      "TVL_INV_HARDWARE", "TVL_FILE_EOF",    "TVL_SYNTAX_ERR",
    "TVL_OUT_OF_ORDER", "TVL_OUT_OF_RANGE", "TVL_INV_BLOCK",   "TVL_INCOM_BLOCK",
    "TVL_COMP_INC",     "TVL_APP_CANCEL",   "TVL_APP_TIMEOUT"};

const char* unitsAbbrev(uint16_t units) {
    // lookup cannot serve here, because a row of kUnits is a struct and not a string, so the bound
    // check is repeated for the chosen field.
    return units < std::size(kUnits) ? kUnits[units].abbrev : invalid;
}

const char* unitsName(uint16_t units) {
    return units < std::size(kUnits) ? kUnits[units].name : invalid;
}

const char* usageName(uint16_t usage) {
    // The uint16_t widens to unsigned without change, so no test for negative numbers is needed,
    // as it is for the signed types below.
    return lookup(kUsages, usage);
}

const char* unitsFamilyName(uint16_t family) {
    return lookup(kUnitsFamilies, family);
}

const char* featureName(uint16_t feature) {
    return lookup(kFeatures, feature);
}

const char* dlaTypeName(int32_t type) {
    // The sign is tested before the conversion to unsigned. A type of -1 would turn into a huge
    // index and fail the bound as well, but the test makes the result plain without relying on
    // that wrap.
    return type < 0 ? invalid : lookup(kDlaTypes, unsigned(type));
}

const char* protTypeName(int32_t type) {
    return type < 0 ? invalid : lookup(kProtTypes, unsigned(type));
}

}  // namespace tvlBuiltinNames
