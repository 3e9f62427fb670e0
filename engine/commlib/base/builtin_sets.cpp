// The built-in names of the value sets and of each set's values. A set's value list ends with
// a null entry; set 0 has none.
#include <iterator>

#include "commlib/builtin_names.h"

namespace tvlBuiltinNames {

namespace {

// The position is the set number and must match the position in kSetValues, where the value names
// of the same set are found. A new set needs an entry at the end of both arrays and a larger size
// in both. Names are not unique: "Transmission Type" stands at 50, 86, 89 and 90, whose value
// lists differ, so a set has to be identified by its number.
const char* const kSetNames[96] = {"(invalid)",
                                   "Module Type",
                                   "Port Type",
                                   "Dependency Rule",
                                   "Module Status",
                                   "Broadcast Type",
                                   "Run Location",
                                   "Engine State",
                                   "Vehicle Motion",
                                   "Feature Enable",
                                   "Control",
                                   "Feature Available",
                                   "Yes No Fault",
                                   "Maintenance Monitor Type",
                                   "Set Up",
                                   "Cylinder State",
                                   "Switch State",
                                   "Adjust",
                                   "Button State",
                                   "Limit",
                                   "Set Resume",
                                   "Status",
                                   "OCM Interval Used",
                                   "Valves",
                                   "Vehicle Speed Sensor",
                                   "Feature Adjustable",
                                   "Engine Governor Types",
                                   "Engine Fueling States",
                                   "Engine Timing States",
                                   "Vehicle Control Devices",
                                   "Control Modes",
                                   "Idle Validation Status",
                                   "Error Status",
                                   "Multi Unit Sync Engine Type",
                                   "Multi Unit Sync Coupling Type",
                                   "PWM Output Mode",
                                   "Throttle Type",
                                   "ESP State",
                                   "Maintenance Monitor Option",
                                   "Transmission Types",
                                   "Sample Rate",
                                   "Trigger Mode",
                                   "Fault Condition",
                                   "Threshold Condition",
                                   "Pre/Post Trigger Data",
                                   "Datalogger Option",
                                   "Cruise Control Switch Config",
                                   "Driver Reward Option",
                                   "3 Position Switch",
                                   "Fan Type",
                                   "Transmission Type",
                                   "Applicable Curve",
                                   "Oil Type",
                                   "Power Voltage",
                                   "Monitor State Types",
                                   "ESP Flag",
                                   "Driver Reward State",
                                   "Prompt Definition Variable Type",
                                   "Status Change Status",
                                   "Printer Selection",
                                   "Date Format",
                                   "Anti-Theft Mode",
                                   "Baud Rate",
                                   "Base Units",
                                   "ECM ID",
                                   "PTO Validation",
                                   "Security",
                                   "Remote Reservoir",
                                   "Fan Logic",
                                   "Yes No",
                                   "Trigger Parameter",
                                   "Application Type",
                                   "Language Support",
                                   "Units",
                                   "Units of Measure Volume",
                                   "Units of Measure Economy",
                                   "Up Down",
                                   "VSS Type 2",
                                   "Switch Type",
                                   "TRELL Oil Type",
                                   "Engine Governor Type 2",
                                   "Duty Cycle",
                                   "Droop Priority",
                                   "Vehicle Braking",
                                   "PWM Output Type",
                                   "J1939 Mux Source Address",
                                   "Transmission Type",
                                   "Throttle Option",
                                   "Throttle Mode",
                                   "Transmission Type",
                                   "Transmission Type",
                                   "Remote Throttle Mode",
                                   "Air Compressor Status",
                                   "Crank Sync State",
                                   "Oem Sensor Configuration",
                                   "Engine Status (for VOSK)"};

// Sets 1, 64 and 79 hold the engine maker's product names (module types, module hardware
// identifications, oil grades), which are not built in: their values are named by number.
const char* const kSet1[] = {
    "(invalid)", "1",  "2",  "3",  "4",   "5",   "6",   "7",   "8",   "9",    "10", "11",
    "12",        "13", "14", "15", "16",  "17",  "18",  "19",  "20",  "21",   "22", "23",
    "24",        "25", "26", "27", "28",  "29",  "30",  "31",  "32",  "33",   "34", "35",
    "36",        "37", "38", "39", "40",  "41",  "42",  "43",  "44",  "45",   "46", "47",
    "48",        "49", "50", "51", "52",  "53",  "54",  "55",  "56",  "57",   "58", "59",
    "60",        "61", "62", "63", "64",  "65",  "66",  "67",  "68",  "69",   "70", "71",
    "72",        "73", "74", "75", "76",  "77",  "78",  "79",  "80",  "81",   "82", "83",
    "84",        "85", "86", "87", "88",  "89",  "90",  "91",  "92",  "93",   "94", "95",
    "96",        "97", "98", "99", "100", "101", "102", "103", "104", nullptr};
// A list with a single name: value 0 gives "J1708", while value 1 lands on the null entry and
// gives the invalid text.
const char* const kSet2[] = {"J1708", nullptr};
// The order is the reverse of a C boolean: 0 is "True" and 1 is "False". Do not feed a truth value
// into this set.
const char* const kSet3[] = {"True", "False", "Lower", "Upper", nullptr};
// Here too 0 is the favourable state, "Good", and 1 is "Bad".
const char* const kSet4[] = {"Good", "Bad", "Foot Print", "Initial", nullptr};
const char* const kSet5[] = {"None", "Private", "Public", "All", nullptr};
const char* const kSet6[] = {"Default", "Development", "Boot Loader", nullptr};
const char* const kSet7[] = {"Stopped", "Running", nullptr};
const char* const kSet8[] = {"Stationary", "Moving", nullptr};
// The negative state comes first, as in sets 10, 11, 21 and 25, so a 0 or 1 flag can be used as
// the value directly.
const char* const kSet9[] = {"Disabled", "Enabled", nullptr};
const char* const kSet10[] = {"Not Controlled", "Controlled", nullptr};
const char* const kSet11[] = {"Not Available", "Available", nullptr};
// Starts like set 69, but has a third state: value 2 is "Fault" here and invalid in set 69.
const char* const kSet12[] = {"No", "Yes", "Fault", nullptr};
const char* const kSet13[] = {"Automatic", "Distance", "Time", nullptr};
const char* const kSet14[] = {"Restore", "Set Up", nullptr};
const char* const kSet15[] = {"Not Cut Out", "Cut Out", nullptr};
const char* const kSet16[] = {"Off", "On", nullptr};
// Both directions are positive numbers, 1 for down and 2 for up, so the value cannot be used as a
// signed step. "Fault" is 3 here, but 2 in sets 12, 18, 19 and 31.
const char* const kSet17[] = {"None", "Decrement", "Increment", "Fault", nullptr};
const char* const kSet18[] = {"Released", "Depressed", "Fault", nullptr};
const char* const kSet19[] = {"Low", "High", "Fault", nullptr};
// The combined entry sits at 3, which equals 1 | 2, the numbers of "Resume" and "Set". Reordering
// the list would break that relation.
const char* const kSet20[] = {"None", "Resume", "Set", "Set/Resume", nullptr};
const char* const kSet21[] = {"Inactive", "Active", nullptr};
// Hours are 1 and the fuel quantity 2; set 63 has them the other way round, with "Fuel" at 1 and
// "Engine Hours" at 2. The values of the two sets are not interchangeable.
const char* const kSet22[] = {"Miles", "Hours", "Gallons", nullptr};
const char* const kSet23[] = {"Closed", "Open", nullptr};
// "None" is 2, not 0, so a zero value means "Mechanical". Set 77 also names speed sensors but puts
// "None" at 0 and "Mechanical" at 2; only "Tachograph" is 3 in both.
const char* const kSet24[] = {"Mechanical", "Electrical", "None", "Tachograph", nullptr};
const char* const kSet25[] = {"Not Adjustable", "Adjustable", nullptr};
// "Min, Max" is one name with a comma in it, not two entries, so "Variable Speed" is value 1.
// Output that separates names by commas has to allow for this.
const char* const kSet26[] = {"Min, Max", "Variable Speed", nullptr};
// There are 39 names, for values 0 to 38. setValueName steps through them one at a time, so "Min
// Allowed Fuel" takes 38 steps and value 39 ends on the null entry. An entry inserted in the
// middle would rename every later state.
const char* const kSet27[] = {"Normal Operation (Throttle)",
                              "Engine Off/Key On",
                              "Starting Control (Cranking)",
                              "Engine Shutdown (Eng Prot)",
                              "Engine Shutdown (Idle)",
                              "Idle",
                              "PTO",
                              "Cruise Control",
                              "Road Speed Governor",
                              "J1939 Speed Control",
                              "J1939 Torque Control",
                              "J1939 Speed/Torque Limit",
                              "J1922 Speed Control",
                              "J1922 Torque Control",
                              "J1922 Speed/Torqe Limit",
                              "AFC Limit or Derate",
                              "Engine Protection Derate",
                              "Fault Code Derate",
                              "Altitude Derate",
                              "Progressive Shift",
                              "Geardown Protection",
                              "Throttle Interlock",
                              "Alternate Torque",
                              "Alternate Droop",
                              "Remote PTO",
                              "Remote Throttle",
                              "Engine Brake",
                              "Idle (Switched)",
                              "Motoring (Fuel Inhibited Mode)",
                              "Performance Tests",
                              "Low Idle Warm-up",
                              "Noise Control",
                              "Max Engine Speed w/o VSS",
                              "Out of Gear",
                              "100% AP (Torque Curve)",
                              "Lamda Mode",
                              "Wastegate Mode",
                              "Max Allowed Fuel",
                              "Min Allowed Fuel",
                              nullptr};
// Values 0 to 4 describe the same states as in set 27, though the two shutdown texts are worded
// differently. From 5 on the lists part: 5 is "Tone Control" here and "Idle" there, and motoring
// is 8 here and 28 there.
const char* const kSet28[] = {"Normal Operation",
                              "Engine Off/Key On",
                              "Starting Control (Cranking)",
                              "Engine Shutdown, Engine Protection",
                              "Engine Shutdown, Idle Shutdown",
                              "Tone Control",
                              "Warm Engine/Cold Ambient (Wet Stacking)",
                              "Cold Engine",
                              "Motoring",
                              "AFC",
                              "Engine Brake Timing",
                              nullptr};
// Two entries stand before the real devices: "None" is 0 and "Unknown" is 1, so the first device,
// "Engine", is 2.
const char* const kSet29[] = {"None",
                              "Unknown",
                              "Engine",
                              "Engine Brakes",
                              "Transmission",
                              "Anti-lock Brake System (ABS)",
                              "Anti-Slip Reduction (ASR)",
                              nullptr};
const char* const kSet30[] = {"Override Disable", "Speed Control", "Torque Control",
                              "Speed/Torque Limit Control", nullptr};
const char* const kSet31[] = {"Idle", "Off-Idle", "Fault", nullptr};
const char* const kSet32[] = {"No Error", "Error", nullptr};
// "Secondary" is 0 and "Primary" is 1, against the order the words suggest.
const char* const kSet33[] = {"Secondary", "Primary", nullptr};
const char* const kSet34[] = {"Hard", "Soft (Non-Marine)", "Soft (Marine)", nullptr};
const char* const kSet35[] = {"Engine Speed", "Engine Torque", "% Throttle", nullptr};
const char* const kSet36[] = {"None", "Linear", "Electronic", "Switched", "Special", nullptr};
const char* const kSet37[] = {"Base", "High", "High Vocational", nullptr};
// "Automatic" is 0 and "Manual" is 1. Sets 86, 89 and 90 use the opposite numbers for these words.
const char* const kSet38[] = {"Automatic", "Manual", nullptr};
// "Other" is a real entry with value 4, not a catch-all: value 5 still gives the invalid text.
const char* const kSet39[] = {"Allison World or Other J1587 Transmission",
                              "Allison ATEC 1",
                              "Voith - All Models",
                              "ZF - All Models",
                              "Other",
                              nullptr};
// Each step halves the rate, so the value is an exponent and not a rate: value v stands for 4 /
// 2^v samples per second. Value 3 gives 4 / 8 = 0.5, and value 5 gives 4 / 32 = 0.125.
const char* const kSet40[] = {
    "4 samples/sec",    "2 samples/sec",     "1 samples/sec", "0.5 samples/sec",
    "0.25 samples/sec", "0.125 samples/sec", nullptr};
const char* const kSet41[] = {"Parameter Threshold", "Fault Code", nullptr};
// The value names a transition and not a state: 0 is the change to inactive, 1 the change to
// active.
const char* const kSet42[] = {"Active -> Inactive", "Inactive -> Active", nullptr};
// The two conditions complement each other, so a reading equal to the threshold belongs to value
// 1.
const char* const kSet43[] = {"Less Than", "Greater or Equal", nullptr};
const char* const kSet44[] = {"Pre-Trigger", "Post-Trigger", nullptr};
const char* const kSet45[] = {"Automatic", "Manual", "Both", nullptr};
const char* const kSet46[] = {"Set/Coast", "Set/Accel", nullptr};
// "Both" is simply the third entry, 2. It is not the 1 | 2 = 3 of the combined entry in set 20, so
// the value cannot be tested bit by bit.
const char* const kSet47[] = {"Road Speed Governor", "Cruise Control", "Both", nullptr};
// "Fault" takes slot 0, which makes the digits in the other names equal to their values: value 2
// gives "2".
const char* const kSet48[] = {"Fault", "1", "2", "3", nullptr};
const char* const kSet49[] = {"On/Off", "High/Low/Off", "Variable Speed", nullptr};
const char* const kSet50[] = {"Eaton", "Spicer", nullptr};
// The placeholder at 0 lines the curve numbers up with the values, so value 3 is "Curve 3".
// Without it each curve would be named one too high.
const char* const kSet51[] = {"(invalid)", "Curve 1", "Curve 2", "Curve 3",
                              "Curve 4",   "Curve 5", nullptr};
const char* const kSet52[] = {"Standard", "Advanced", nullptr};
// The value is a position, not a voltage: 0 gives "12V", and a value of 12 would run into the null
// entry and give the invalid text.
const char* const kSet53[] = {"12V", "24V", nullptr};
// A finished monitor has two values, 2 for passed and 3 for failed. "Incomplete" is 4, after them,
// so a test such as value >= 2 does not mean that the monitor completed.
const char* const kSet54[] = {"Not Run This Key-On", "Running",    "Complete and Passed",
                              "Complete and Failed", "Incomplete", nullptr};
const char* const kSet55[] = {"No ESP", "ESP", nullptr};
// The numbers do not rise with the reward: from "Best Reward" at 1 they go down in merit to
// "Penalty" at 4, with "No Reward" apart at 0.
const char* const kSet56[] = {"No Reward",       "Best Reward", "Good Reward",
                              "Expected Reward", "Penalty",     nullptr};
// The eight patterns form two groups of four: 0 to 3 have a dollar sign and two decimals, 4 to 7
// are plain digits. In both groups the number of whole digits is value % 4 + 2. Value 6, for
// example, gives 6 % 4 + 2 = 4 digits, "0000".
const char* const kSet57[] = {"$00.00", "$000.00", "$0000.00", "$00000.00", "00",
                              "000",    "0000",    "00000",    nullptr};
// Zero is a placeholder inside the list, so the real states are 1 to 4 and an unset value of 0
// reads as invalid.
const char* const kSet58[] = {"(invalid)", "Driving", "No Duty Not Driving",
                              "Off Duty",  "Sleeper", nullptr};
const char* const kSet59[] = {"Weigh Tronix", "MPSI Seiko", nullptr};
// Value 0 puts the month first and value 1 the day first; mixing them up still gives plausible
// dates for days up to 12.
const char* const kSet60[] = {"mm/dd/yyyy", "dd/mm/yyyy", nullptr};
const char* const kSet61[] = {"Off", "Manual", "Semi-Automatic", "Automatic", nullptr};
// The value is the position and not the rate. Passing 9600 itself would step to the null entry
// after "115K" and give the invalid text.
const char* const kSet62[] = {"9600", "19200", "38400", "115K", nullptr};
const char* const kSet63[] = {"Distance", "Fuel", "Engine Hours", nullptr};
// The digits start at "0", so the name equals the value from the first entry on. Set 1 differs
// there, as its slot 0 holds the invalid text.
const char* const kSet64[] = {"0", "1", "2", "3", "4", nullptr};
// "Enabled" is 4 and "Disabled" is 5, while set 9 has the disabled state first. The two pairs here
// run in opposite directions, since "Inactive" at 2 precedes "Active" at 3.
const char* const kSet65[] = {"None",    "Remote",   "Inactive", "Active",
                              "Enabled", "Disabled", nullptr};
const char* const kSet66[] = {"Unsecured", "Secured", nullptr};
const char* const kSet67[] = {"w/o Remote Reservoir", "w/ Remote Reservoir", nullptr};
// The quotation marks are part of the names. Text that places a name inside quotes has to escape
// them.
const char* const kSet68[] = {"0 VDC \"ON\"", "12 VDC \"ON\"", nullptr};
const char* const kSet69[] = {"No", "Yes", nullptr};
// The placeholder at 0 moves the ten parameters to values 1 to 10.
const char* const kSet70[] = {"(invalid)",
                              "Ambient Air Pressure",
                              "Intake Manifold Pressure",
                              "Intake Manifold Temperature",
                              "Fuel Inlet Pressure",
                              "Fuel Pressure",
                              "Oil Temperature",
                              "Oil Pressure",
                              "Coolant Temperature",
                              "Vehicle Speed",
                              "Engine Speed",
                              nullptr};
const char* const kSet71[] = {"On/Off Highway", "On Highway", nullptr};
// The ordinals count from one but the values from zero: "1st Language" is 0 and "4th Language" is
// 3.
const char* const kSet72[] = {"1st Language", "2nd Language", "3rd Language", "4th Language",
                              nullptr};
const char* const kSet73[] = {"US", "Metric", nullptr};
// Imperial gallons are 2 here, while the economy based on them is 3 in set 75, so a choice in one
// set cannot be reused as a value of the other.
const char* const kSet74[] = {"US Gallons", "Liters", "Imperial Gallons", nullptr};
const char* const kSet75[] = {"MPG", "KPL", "LPK", "MPG (Imperial Gallons)", nullptr};
// "Up" is 0 and "Down" is 1, whereas set 17 numbers its downward entry first.
const char* const kSet76[] = {"Up", "Down", nullptr};
const char* const kSet77[] = {"None",       "Magnetic Pickup",    "Mechanical",
                              "Tachograph", "Datalink Tailshaft", "Datalink VSS",
                              nullptr};
// The number in a name is one more than its value: "2 Position" is 1 and "3 Position" is 2.
const char* const kSet78[] = {"None", "2 Position", "3 Position", nullptr};
const char* const kSet79[] = {"0", "1", nullptr};
const char* const kSet80[] = {"Automotive", "Variable Speed", nullptr};
// The value is a position and not a percentage: 0 is "45%", and 45 itself gives the invalid text.
const char* const kSet81[] = {"45%", "75%", "95%", nullptr};
const char* const kSet82[] = {"Switch", "Vehicle Speed", nullptr};
const char* const kSet83[] = {"Exhaust/Engine Braking", "Driveline Retarder", nullptr};
// In each of entries 1 to 3 the on level lies 15 points above the off level, such as 80 and 65, so
// the output does not flip at a single throttle position. The commas belong to the names.
const char* const kSet84[] = {"None",
                              "80% Throttle ON, 65% Throttle Off",
                              "70% Throttle ON, 55% Throttle Off",
                              "60% Throttle ON, 45% Throttle Off",
                              "Increasing PWM",
                              "Decreasing PWM",
                              "PWM Proportional to Engine Speed",
                              nullptr};
// The number at the start of each text repeats its position, from 0 to 55. Nothing checks this, so
// an entry added or moved must keep the two equal, or the name returned for a value would show
// another number.
const char* const kSet85[] = {"0 - Engine #1",
                              "1 - Engine #2",
                              "2 - Turbocharger",
                              "3 - Transmission #1",
                              "4 - Transmission #2",
                              "5 - Shift Console - Primary",
                              "6 - Shift Console - Secondary",
                              "7 - PTO - (Main or Rear)",
                              "8 - Axle - Steering",
                              "9 - Axle - Drive #1",
                              "10 - Axle - Drive #2",
                              "11 - Brakes - System Controller",
                              "12 - Brakes - Steer Axle",
                              "13 - Brakes - Drive Axle #1",
                              "14 - Brakes - Drive Axle #2",
                              "15 - Retarder - Engine",
                              "16 - Retarder - Driveline",
                              "17 - Cruise Control",
                              "18 - Fuel System",
                              "19 - Steering Controller",
                              "20 - Suspension - Steer Axle",
                              "21 - Suspension - Drive Axle #1",
                              "22 - Suspension - Drive Axle #2",
                              "23 - Instrument Cluster",
                              "24 - Trip Recorder",
                              "25 - Passenger / Operator Climate Control",
                              "26 - Electrical Charging System",
                              "27 - Aerodynamic Control",
                              "28 - Vehicle Navigation",
                              "29 - Vehicle Security",
                              "30 - Electrical System",
                              "31 - Starter System",
                              "32 - Tractor / Trailer Bridge",
                              "33 - Body Controller",
                              "34 - Auxilliary Valve Control",
                              "35 - Hitch Control",
                              "36 - PTO (Front or Secondary)",
                              "37 - Off Vehicle Gateway",
                              "38 - Virtual Terminal (in cab)",
                              "39 - Management Computer",
                              "40 - Cab Display",
                              "41 - Retarder, Exhaust, Engine #1",
                              "42 - Headway Controller",
                              "43 - On-Board Diagnostic Unit",
                              "44 - Retarder, Exhaust, Engine #2",
                              "45 - Endurance Braking System",
                              "46 - Hydraulic Pump Controller",
                              "47 - Suspension - System Controller",
                              "48 - Pneumatic - System Controller",
                              "49 - Cab Controller - Primary",
                              "50 - Cab Controller - Secondary",
                              "51 - Tire Pressure Controller",
                              "52 - Ignition Control Module #1",
                              "53 - Ignition Control Module #2",
                              "54 - Seat Controls",
                              "55 - Lighting - Operator Controls",
                              nullptr};
// The same four names as set 90. Set 89 stops after "Fully Automated", so value 3 is "Partially
// Automated" in this set and invalid there.
const char* const kSet86[] = {"Manual", "Automatic", "Fully Automated", "Partially Automated",
                              nullptr};
// The "Reserved" entries hold the positions 4 to 9, so those values return a name and do not come
// back as invalid. "None" is 2 here, not 0.
const char* const kSet87[] = {"Normal Throttle with Idle Validation",
                              "Normal Throttle without Idle Validation",
                              "None",
                              "Decelerator",
                              "Reserved 4",
                              "Reserved 5",
                              "Reserved 6",
                              "Reserved 7",
                              "Reserved 8",
                              "Reserved 9",
                              nullptr};
// "Select Remote Throttle" is 3 here and 0 in set 91; the minimum and maximum entries are 1 and 2
// in both.
const char* const kSet88[] = {"Automotive Remote Throttle", "Select Minimum Throttle",
                              "Select Maximum Throttle", "Select Remote Throttle", nullptr};
const char* const kSet89[] = {"Manual", "Automatic", "Fully Automated", nullptr};
const char* const kSet90[] = {"Manual", "Automatic", "Fully Automated", "Partially Automated",
                              nullptr};
const char* const kSet91[] = {"Select Remote Throttle", "Select Minimum Throttle",
                              "Select Maximum Throttle", nullptr};
// Extends the off and on of set 16 with a third state, so a nonzero value does not prove that
// something is on.
const char* const kSet92[] = {"Off", "On", "Disabled", nullptr};
// Never having had sync (0) and having lost it (2) are separate values; only 1 means that sync is
// valid.
const char* const kSet93[] = {"No Sync", "Valid Sync", "Lost Sync", nullptr};
// The entry for both sensors is 3, which equals 1 | 2, the numbers of the temperature and the
// pressure sensor.
const char* const kSet94[] = {"None", "Temperature Sensor", "Pressure Sensor",
                              "Temp. and Press. Sensor", nullptr};
const char* const kSet95[] = {"Shutdown", "Stop", "Crank", "Run", nullptr};

// Each element is only a pointer to the first name of a list, so the length of the list is lost
// here. The null entry that ends each list is the one thing that stops setValueName, and a new
// list without it would be read past its end. Slot 0 is null because set 0 has no list; leaving it
// out would shift each list to the number below.
const char* const* const kSetValues[96] = {
    nullptr, kSet1,  kSet2,  kSet3,  kSet4,  kSet5,  kSet6,  kSet7,  kSet8,  kSet9,  kSet10,
    kSet11,  kSet12, kSet13, kSet14, kSet15, kSet16, kSet17, kSet18, kSet19, kSet20, kSet21,
    kSet22,  kSet23, kSet24, kSet25, kSet26, kSet27, kSet28, kSet29, kSet30, kSet31, kSet32,
    kSet33,  kSet34, kSet35, kSet36, kSet37, kSet38, kSet39, kSet40, kSet41, kSet42, kSet43,
    kSet44,  kSet45, kSet46, kSet47, kSet48, kSet49, kSet50, kSet51, kSet52, kSet53, kSet54,
    kSet55,  kSet56, kSet57, kSet58, kSet59, kSet60, kSet61, kSet62, kSet63, kSet64, kSet65,
    kSet66,  kSet67, kSet68, kSet69, kSet70, kSet71, kSet72, kSet73, kSet74, kSet75, kSet76,
    kSet77,  kSet78, kSet79, kSet80, kSet81, kSet82, kSet83, kSet84, kSet85, kSet86, kSet87,
    kSet88,  kSet89, kSet90, kSet91, kSet92, kSet93, kSet94, kSet95};

}  // namespace

// All 96 slots are filled, so the result is never null. It points to constant text, which the
// caller must not free.
const char* setName(uint16_t set) {
    return set < std::size(kSetNames) ? kSetNames[set] : invalid;
}

// Finds the list by set number, then walks to the value. For set 12, value 2 steps from "No" over
// "Yes" to "Fault". Value 3 reaches the null entry and gives the invalid text.
const char* setValueName(uint16_t set, int16_t value) {
    // The order of the two tests matters: the bound must hold before the slot is read. The null
    // test then catches set 0, whose missing list would otherwise be dereferenced in the loop or
    // after it.
    if (set >= std::size(kSetValues) || kSetValues[set] == nullptr) return invalid;
    const char* const* entry = kSetValues[set];
    // Testing the entry before each step keeps the walk within the list however large value is. A
    // value of zero or below takes no step and so selects the first name.
    for (int16_t step = value; step > 0 && *entry != nullptr; --step) ++entry;
    // The walk may have stopped on the null entry, so this test turns a value that is too large
    // into the invalid text, and the caller never gets null.
    return *entry != nullptr ? *entry : invalid;
}

}  // namespace tvlBuiltinNames
