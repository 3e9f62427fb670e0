// The command programs of a real interface, by number, and the program names of the traces.
// Each program ends with a step that ends it (ctrlEnd or ctrlReturn); the step counts and
// jump distances are the interface protocol's own and must not be changed one by one.
#include <array>
#include <iterator>

#include "interp/interpreter.h"
#include "interp/op_codes.h"

namespace kavolib::interp {
namespace {

using namespace op;

// INTERNAL2 (35) is the same program as INTERNAL1 (34): the table names p34 twice.

// 0 OPEN
constexpr Step p0[] = {{ctrlOpen, 0, 5},
                       {ctrlJmpDC, -1, 3},
                       {ctrlDState, 0, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlMkErrDC, -1, 7},
                       {pudrixResult, 0, 1},
                       {ctrlSetCounter, 0, 1},
                       {pudrixSetDebugTrace, 4, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {pudrixJmpRealType, 11, 2},
                       {ctrlEnd, 0, 0},
                       {pudrixGetSerialNumber, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {ctrlMkErrDC, -1, 2},
                       {pudrixResultSerialNumber, 0, 2},
                       {ctrlEnd, 0, 0},
                       {ctrlClose, 0, 1},
                       {ctrlEnd, 0, 0}};

// 1 CLOSE
constexpr Step p1[] = {
    {ctrlClose, 0, 1}, {ctrlMkErrDC, -1, 2}, {pudrixResult, 0, 1}, {ctrlEnd, 0, 0}};

// 2 GETHANDLERTYPE
constexpr Step p2[] = {{pudrixResult, 0, 1}, {ctrlEnd, 0, 0}};

// 3 RESET
constexpr Step p3[] = {
    {ctrlSetCounter, 0, 1},  {pudrixReset, 0, 1},       {pudrixTransmit, 1, 1},
    {ctrlJmpSC, 1, -1},      {ctrlJmpDCC, 120, -3},     {ctrlJmpDC, -1, 7},
    {pudrixJmpIC1, 3264, 7}, {ctrlStartTimer, 3, 1},    {pudrixRequestState, 0, 1},
    {pudrixTransmit, 1, 1},  {ctrlJmpSC, 1, -1},        {ctrlJmpDTC, 120, -3},
    {ctrlMkErrDC, -1, 3},    {pudrixMkErrIC1, 3288, 2}, {pudrixResult, 0, 1},
    {ctrlEnd, 0, 0}};

// 4 SETECUCOMM
constexpr Step p4[] = {{ctrlStartTimer, 6, 8},
                       {ctrlSetCounter, 0, 1},
                       {pudrixStopFreqTelegram, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {ctrlJmpDC, -1, 26},
                       {pudrixJmpIC1, 3104, 26},
                       {ctrlSetCounter, 0, 1},
                       {pudrixSetPar, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {ctrlJmpDC, -1, 19},
                       {pudrixJmpIC2, 4, 23},
                       {pudrixJmpIC2, 7, 22},
                       {pudrixJmpITC1, 32, -15},
                       {pudrixJmpIC1, 1, 18},
                       {pudrixJmpIC1, 2, 3},
                       {pudrixJmpIC1, 4, 16},
                       {ctrlJmp, 0, 13},
                       {pudrixRequestState, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpSC, 64, 15},
                       {ctrlJmpDC, -1, 7},
                       {pudrixJmpIC2, 4, 11},
                       {pudrixJmpIC2, 7, 10},
                       {pudrixJmpIC1, 3352, 5},
                       {pudrixJmpIC1, 2, -8},
                       {pudrixJmpIC1, 4, 5},
                       {pudrixJmpIC1, 1, 3},
                       {ctrlMkErrDC, -1, 8},
                       {pudrixMkErrIC1, 4088, 7},
                       {pudrixMkErrIC1, 4096, 6},
                       {pudrixResult, 0, 5},
                       {pudrixMkErrIC2, 4, 4},
                       {pudrixMkErrIC2, 7, 1},
                       {ctrlGosub, 35, 2},
                       {ctrlGosub, 36, 1},
                       {ctrlEnd, 0, 0}};

// 5 CANCELECUCOMM
constexpr Step p5[] = {{ctrlStartTimer, 4, 1}, {ctrlSetCounter, 0, 1},  {pudrixResetPar, 0, 1},
                       {pudrixTransmit, 1, 1}, {ctrlJmpSC, 1, -1},      {ctrlJmpDCC, 120, -3},
                       {ctrlJmpDC, -1, 7},     {pudrixJmpIC1, 2048, 7}, {pudrixJmpITC1, 128, 2},
                       {ctrlJmp, 0, 5},        {ctrlJmp, 0, 1},         {ctrlWait, 1, -1},
                       {ctrlJmp, 0, -11},      {ctrlMkErrDC, -1, 3},    {pudrixMkErrIC1, 3200, 2},
                       {pudrixResult, 0, 1},   {ctrlEnd, 0, 0}};

// 6 SETTELPARAMETER
constexpr Step p6[] = {{pudrixSetTelPreface, 0, 1}, {ctrlEnd, 0, 0}};

// 7 GETECUIDDATA
constexpr Step p7[] = {{ctrlSetCounter, 0, 1},    {pudrixRequestIdent, 0, 1},
                       {pudrixTransmit, 1, 1},    {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},     {ctrlMkErrDC, -1, 12},
                       {pudrixJmpIC2, 4, 9},      {pudrixJmpIC2, 7, 8},
                       {pudrixJmpIC1, 32, 3},     {pudrixJmpIC1, 256, 3},
                       {ctrlJmp, 0, 3},           {ctrlClrMpData, 0, 6},
                       {pudrixMkErrIC1, 4088, 5}, {pudrixResult, 0, 4},
                       {pudrixMkErrIC2, 4, 3},    {pudrixMkErrIC2, 7, 1},
                       {ctrlGosub, 35, 1},        {ctrlEnd, 0, 0}};

// 8 REQUESTECUIDDATA
constexpr Step p8[] = {{pudrixKeybyteM, 0, 1},
                       {ctrlStartTimer, 6, 8},
                       {ctrlSetCounter, 0, 1},
                       {pudrixStopFreqTelegram, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {ctrlJmpDC, -1, 34},
                       {pudrixJmpIC1, 3104, 34},
                       {pudrixKeybyteM, 1, 21},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDC, -1, 29},
                       {pudrixJmpIC2, 4, 34},
                       {pudrixJmpIC2, 7, 33},
                       {pudrixJmpITC1, 32, -13},
                       {pudrixJmpIC1, 1, -7},
                       {pudrixJmpIC1, 4, 13},
                       {pudrixJmpIC1, 3360, 24},
                       {pudrixRequestState, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpSC, 64, 27},
                       {ctrlJmpDC, -1, 18},
                       {pudrixJmpIC2, 4, 23},
                       {pudrixJmpIC2, 7, 22},
                       {pudrixJmpIC1, 3352, 16},
                       {pudrixJmpIC1, 2, -8},
                       {pudrixJmpIC1, 4, 2},
                       {pudrixJmpIC1, 1, 14},
                       {ctrlSetCounter, 0, 1},
                       {pudrixRequestIdent, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {ctrlJmpDC, -1, 6},
                       {pudrixJmpIC2, 4, 11},
                       {pudrixJmpIC2, 7, 10},
                       {pudrixJmpIC1, 32, 7},
                       {pudrixJmpIC1, 256, 3},
                       {ctrlJmp, 0, 4},
                       {ctrlMkErrDC, -1, 9},
                       {pudrixMkErrIC1, 4088, 8},
                       {pudrixMkErrIC1, 4096, 7},
                       {pudrixResult, 0, 6},
                       {ctrlClrMpData, 0, 5},
                       {pudrixMkErrIC2, 4, 4},
                       {pudrixMkErrIC2, 7, 1},
                       {ctrlGosub, 35, 2},
                       {ctrlGosub, 36, 1},
                       {ctrlEnd, 0, 0}};

// 9 SENDECUTEL
constexpr Step p9[] = {{ctrlStartTimer, 6, 8},
                       {ctrlSetCounter, 0, 1},
                       {pudrixStopFreqTelegram, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {ctrlJmpDC, -1, 23},
                       {pudrixJmpIC1, 3104, 23},
                       {ctrlSetCounter, 0, 1},
                       {pudrixSendTelegram, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpDCC, 120, -3},
                       {ctrlJmpDC, -1, 16},
                       {pudrixJmpIC2, 4, 20},
                       {pudrixJmpIC2, 7, 19},
                       {pudrixJmpITC1, 32, -15},
                       {pudrixJmpIC1, 3360, 13},
                       {pudrixRequestState, 0, 1},
                       {pudrixTransmit, 1, 1},
                       {ctrlJmpSC, 1, -1},
                       {ctrlJmpSC, 64, 15},
                       {ctrlJmpDC, -1, 7},
                       {pudrixJmpIC2, 4, 11},
                       {pudrixJmpIC2, 7, 10},
                       {pudrixJmpIC1, 3352, 5},
                       {pudrixJmpIC1, 2, -8},
                       {pudrixJmpIC1, 4, 5},
                       {pudrixJmpIC1, 1, 3},
                       {ctrlMkErrDC, -1, 8},
                       {pudrixMkErrIC1, 4088, 7},
                       {pudrixMkErrIC1, 4096, 6},
                       {pudrixResult, 0, 5},
                       {pudrixMkErrIC2, 4, 4},
                       {pudrixMkErrIC2, 7, 1},
                       {ctrlGosub, 35, 2},
                       {ctrlGosub, 36, 1},
                       {ctrlEnd, 0, 0}};

// 10 SENDECUTELFREQUENT: SENDECUTEL with the cyclic send in place of the single one.
constexpr auto p10 = [] {
    // The result is a std::array because a function cannot return a plain C array. Its length
    // comes from std::size(p9), 38 steps at present, so a step added to or removed from p9 resizes
    // this copy without an edit here. The empty braces give each element a value before the loop
    // runs; under the C++17 rules a variable left uninitialised is not allowed in constant
    // evaluation, and p10 is constexpr.
    std::array<Step, std::size(p9)> steps{};
    // Whole steps are copied, with their parameters and jump distances. A distance counts from the
    // step that holds it, so it stays right in a copy with the same number of steps: step 6,
    // ctrlJmpDC with distance 23, leads to step 29, ctrlMkErrDC, and step 21, ctrlJmpSC with
    // distance 15, leads to step 36, the second ctrlGosub, in p9 and p10 alike. A change to any
    // other step of p9 therefore changes this program as well.
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = p9[i];
    // Index 9 counts from zero and is {pudrixSendTelegram, 0, 1} in p9. Just the op word changes;
    // parameter 0 and distance 1 stay, so pudrixTransmit at step 10 still follows. The backward
    // jumps reach the cyclic send too: step 12 has distance -3 and lands on 9, while step 16 has
    // -15 and lands on 1, ahead of pudrixStopFreqTelegram. Nothing ties the index to the send
    // step. With one step inserted at the front of p9, index 9 would be the second ctrlSetCounter,
    // and this line would overwrite it and still compile, so move both together.
    steps[9].op = pudrixSendTelegramFreq;
    // The array is returned by value and initialises p10 at compile time. p10 itself is a
    // namespace-scope constant with static storage, which is what lets the program table below
    // take p10.data() as a constant address that stays valid for the whole run.
    return steps;
}();

// 11 REQUESTECUTELFREQUENT
constexpr Step p11[] = {{pudrixRequestState, 0, 1}, {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},         {ctrlJmpSC, 64, 15},
                        {ctrlJmpDC, -1, 7},         {pudrixJmpIC2, 4, 11},
                        {pudrixJmpIC2, 7, 10},      {pudrixJmpIC1, 3352, 5},
                        {pudrixJmpIC1, 2, -8},      {pudrixJmpIC1, 4, 5},
                        {pudrixJmpIC1, 1, 4},       {ctrlMkErrDC, -1, 8},
                        {pudrixMkErrIC1, 4088, 7},  {pudrixMkErrIC1, 4096, 6},
                        {pudrixResult, 0, 5},       {pudrixMkErrIC2, 4, 4},
                        {pudrixMkErrIC2, 7, 1},     {ctrlGosub, 35, 2},
                        {ctrlGosub, 36, 1},         {ctrlEnd, 0, 0}};

// 12 STOPECUTELFREQUENT
constexpr Step p12[] = {
    {ctrlSetCounter, 0, 1},    {pudrixStopFreqTelegram, 0, 1}, {pudrixTransmit, 1, 1},
    {ctrlJmpSC, 1, -1},        {ctrlJmpDCC, 120, -3},          {ctrlMkErrDC, -1, 3},
    {pudrixMkErrIC1, 3104, 2}, {pudrixResult, 0, 1},           {ctrlEnd, 0, 0}};

// 13 LOOPTEST
constexpr Step p13[] = {{ctrlSetCounter, 0, 1}, {pudrixLoopTest, 0, 1}, {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},     {ctrlJmpDCC, 120, -3},  {ctrlMkErrDC, -1, 2},
                        {pudrixResult, 0, 1},   {ctrlEnd, 0, 0}};

// 14 SETPORT
constexpr Step p14[] = {{ctrlSetCounter, 0, 1}, {pudrixSetPortM, 1, 1}, {ctrlJmpSC, 128, 8},
                        {pudrixSetPortM, 0, 1}, {pudrixTransmit, 1, 1}, {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},  {ctrlMkErrDC, -1, 3},   {pudrixMkErrIC1, 3104, 2},
                        {pudrixResult, 0, 1},   {ctrlEnd, 0, 0}};

// 15 GETPORT
constexpr Step p15[] = {{ctrlSetCounter, 0, 1}, {pudrixGetPortM, 1, 1}, {ctrlJmpSC, 128, 8},
                        {pudrixGetPortM, 0, 1}, {pudrixTransmit, 1, 1}, {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},  {ctrlMkErrDC, -1, 3},   {pudrixMkErrIC1, 3104, 2},
                        {pudrixResult, 0, 1},   {ctrlEnd, 0, 0}};

// 16 GETBATTERYVOLTAGE
constexpr Step p16[] = {{pudrixJmpType, -1, 15},   {ctrlSetCounter, 0, 1},
                        {pudrixSetPortNr, 7, 1},   {pudrixReadAnalogInput, 0, 1},
                        {pudrixTransmit, 1, 1},    {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},     {ctrlJmpDC, -1, 6},
                        {pudrixJmpIC1, 1024, 23},  {pudrixJmpIC1, 2048, 5},
                        {pudrixJmpIC2, 4, 2},      {pudrixGetPort, 0, 4},
                        {ctrlSetMpDataI, 0, 3},    {ctrlMkErrDC, -1, 2},
                        {pudrixMkErrIC1, 2048, 1}, {ctrlEnd, 0, 0},
                        {ctrlSetCounter, 0, 1},    {pudrixResetPar, 0, 1},
                        {pudrixTransmit, 1, 1},    {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},     {ctrlJmpDC, -1, 12},
                        {pudrixJmpIC1, 3200, 12},  {ctrlSetCounter, 0, 1},
                        {pudrixSetPar, 6, 1},      {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},        {ctrlJmpDCC, 120, -3},
                        {ctrlJmpDC, -1, 5},        {pudrixJmpIC1, 3104, 5},
                        {pudrixJmpIC1, 256, 2},    {ctrlSetMpDataI, 12000, 4},
                        {ctrlSetMpDataI, 0, 3},    {ctrlMkErrDC, -1, 2},
                        {pudrixMkErrIC1, 3232, 1}, {ctrlEnd, 0, 0}};

// 17 GETIGNITIONVOLTAGE
constexpr Step p17[] = {{pudrixJmpType, -1, 22},  {ctrlSetCounter, 0, 1},
                        {pudrixSetPortNr, 6, 1},  {pudrixReadAnalogInput, 0, 1},
                        {pudrixTransmit, 1, 1},   {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},    {ctrlJmpDC, -1, 7},
                        {pudrixJmpIC1, 1024, 10}, {pudrixJmpIC1, 2048, 6},
                        {pudrixJmpIC2, 4, 6},     {pudrixJmpIC2, 8, 2},
                        {pudrixGetPort, 0, 5},    {ctrlSetMpDataI, 0, 4},
                        {ctrlMkErrDC, -1, 3},     {pudrixMkErrIC1, 2048, 2},
                        {pudrixMkErrIC2, 4, 1},   {ctrlEnd, 0, 0},
                        {pudrixJmpIC2, 8, 2},     {ctrlSetMpDataI, 12000, 2},
                        {ctrlSetMpDataI, 0, 1},   {ctrlEnd, 0, 0},
                        {ctrlSetSC, 16, 1},       {ctrlEnd, 0, 0}};

// 18 SETPROGVOLTAGE
constexpr Step p18[] = {{pudrixSetProgVM, 0, 1},      {ctrlSetCounter, 0, 1},
                        {pudrixSetProgVoltage, 0, 1}, {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},           {ctrlJmpDCC, 120, -3},
                        {ctrlMkErrDC, -1, 3},         {pudrixMkErrIC1, 3104, 2},
                        {pudrixResult, 0, 1},         {ctrlEnd, 0, 0}};

// 19 SWITCHRELAIS
constexpr Step p19[] = {
    {ctrlSetCounter, 0, 1},    {pudrixSwitchSiRelais, 0, 1}, {pudrixTransmit, 1, 1},
    {ctrlJmpSC, 1, -1},        {ctrlJmpDCC, 120, -3},        {ctrlMkErrDC, -1, 3},
    {pudrixMkErrIC1, 3104, 2}, {pudrixResult, 0, 1},         {ctrlEnd, 0, 0}};

// 20 GETINTERFACEVERSION
constexpr Step p20[] = {{ctrlSetCounter, 0, 1}, {pudrixRequestVersion, 0, 1},
                        {pudrixTransmit, 1, 1}, {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},  {ctrlMkErrDC, -1, 2},
                        {pudrixResult, 0, 1},   {ctrlEnd, 0, 0}};

// 21 GETINTERFACESTATE
constexpr Step p21[] = {
    {ctrlSetCounter, 0, 1}, {pudrixRequestState, 0, 1}, {pudrixTransmit, 1, 1}, {ctrlJmpSC, 1, -1},
    {ctrlJmpDCC, 120, -3},  {ctrlMkErrDC, -1, 2},       {pudrixResult, 0, 1},   {ctrlEnd, 0, 0}};

// 22 SENDANDRECVINTERFACETEL
constexpr Step p22[] = {{ctrlSetCounter, 0, 1}, {ctrlSend, 0, 1},     {ctrlJmpSC, 2, 5},
                        {ctrlReceive, 0, 1},    {ctrlJmpSC, 1, -1},   {ctrlJmpDCC, 120, -4},
                        {ctrlMkErrDC, -1, 2},   {pudrixResult, 0, 1}, {ctrlEnd, 0, 0}};

// 23 SENDINTERFACETEL
constexpr Step p23[] = {{ctrlSetSC, 16, 1}, {ctrlEnd, 0, 0}};

// 24 WAITFORINTERFACETEL
constexpr Step p24[] = {{ctrlSetSC, 16, 1}, {ctrlEnd, 0, 0}};

// 25 REPEATLASTINTERFACETEL
constexpr Step p25[] = {
    {ctrlSetCounter, 0, 1}, {pudrixRepeatLastMsg, 0, 1}, {pudrixTransmit, 1, 1}, {ctrlJmpSC, 1, -1},
    {ctrlJmpDCC, 120, -3},  {ctrlMkErrDC, -1, 2},        {pudrixResult, 0, 1},   {ctrlEnd, 0, 0}};

// 26 SILENCEINTERFACE
constexpr Step p26[] = {{ctrlSetSC, 16, 1}, {ctrlEnd, 0, 0}};

// 27 DOWNLOAD
constexpr Step p27[] = {{ctrlSetSC, 16, 1}, {ctrlEnd, 0, 0}};

// 28 CONTROL
constexpr Step p28[] = {{pudrixNotImplemented, 0, 1}, {ctrlEnd, 0, 0}};

// 29 GETEXTENDEDVERSION
constexpr Step p29[] = {{ctrlSetCounter, 0, 1},
                        {pudrixGetExtendedVersion, 0, 1},
                        {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},
                        {ctrlMkErrDC, -1, 3},
                        {pudrixMkErrIC1, 3104, 2},
                        {pudrixResult, 0, 1},
                        {ctrlEnd, 0, 0}};

// 30 READDIGITALINPUTS
constexpr Step p30[] = {{ctrlSetCounter, 0, 1},
                        {pudrixReadDigitalInputs, 0, 1},
                        {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},
                        {ctrlMkErrDC, -1, 3},
                        {pudrixMkErrIC1, 3104, 2},
                        {pudrixResult, 0, 1},
                        {ctrlEnd, 0, 0}};

// 31 SETDIGITALOUTPUTSEXT
constexpr Step p31[] = {{ctrlSetCounter, 0, 1},
                        {pudrixSetDigitalOutputsExt, 0, 1},
                        {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},
                        {ctrlMkErrDC, -1, 3},
                        {pudrixMkErrIC1, 3104, 2},
                        {pudrixResult, 0, 1},
                        {ctrlEnd, 0, 0}};

// 32 READANALOGINPUTSEXT
constexpr Step p32[] = {{ctrlSetCounter, 0, 1},
                        {pudrixReadAnalogInputsExt, 0, 1},
                        {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},
                        {ctrlJmpDCC, 120, -3},
                        {ctrlMkErrDC, -1, 3},
                        {pudrixMkErrIC1, 3104, 2},
                        {pudrixResult, 0, 1},
                        {ctrlEnd, 0, 0}};

// 33 SYSRESET
constexpr Step p33[] = {{ctrlDState, 0, 1},      {ctrlJmpSC, 1, -1},    {ctrlJmpDC, -1, 6},
                        {ctrlChangeMode, 77, 1}, {ctrlResetDriv, 0, 1}, {ctrlJmpDC, -1, 3},
                        {ctrlDState, 0, 1},      {ctrlJmpSC, 1, -1},    {ctrlMkErrDC, -1, 2},
                        {ctrlReturn, 0, 1},      {ctrlEnd, 0, 0}};

// 34 INTERNAL1
constexpr Step p34[] = {{ctrlSetCounter, 0, 1},   {pudrixResetPar, 0, 1},    {pudrixTransmit, 1, 1},
                        {ctrlJmpSC, 1, -1},       {ctrlJmpDCC, 120, -3},     {ctrlJmpDC, -1, 10},
                        {pudrixJmpIC1, 3200, 10}, {ctrlSetCounter, 0, 1},    {pudrixSetPar, 6, 1},
                        {pudrixTransmit, 1, 1},   {ctrlJmpSC, 1, -1},        {ctrlJmpDCC, 120, -3},
                        {ctrlJmpDC, -1, 3},       {pudrixJmpIC1, 3104, 3},   {ctrlReturn, 0, 1},
                        {ctrlMkErrDC, -1, 2},     {pudrixMkErrIC1, 3232, 1}, {ctrlEnd, 0, 0}};

// 36 INTERNAL3
constexpr Step p36[] = {{ctrlReturn, 0, 1}};

// 37 INTERNAL4
constexpr Step p37[] = {{ctrlReturn, 0, 1}};

// 38 INTERNAL5
constexpr Step p38[] = {{ctrlReturn, 0, 1}};

// The position in this list is the program number: the first row holds 0 to 12, the second 13 to
// 25, the third 26 to 38. Plain arrays turn into pointers to their first step by themselves; p10
// is a std::array and needs data(). The ctrlGosub steps carry 35 and 36 as parameters, the numbers
// of the second p34 and of p36, so moving an entry also affects the programs that use them. An
// entry too many does not compile, but a missing one does: later programs move down a number and
// the last slot becomes a null pointer.
constexpr const Step* kPrograms[kProgramCount] = {
    p0,  p1,  p2,  p3,  p4,  p5,  p6,  p7,  p8,  p9,  p10.data(), p11, p12,
    p13, p14, p15, p16, p17, p18, p19, p20, p21, p22, p23,        p24, p25,
    p26, p27, p28, p29, p30, p31, p32, p33, p34, p34, p36,        p37, p38};

// The order must match the program table, since the same number indexes both: 9 is p9 there and
// "SENDECUTEL" here. Numbers 34 and 35 share their steps but have separate names, so a trace can
// tell them apart. The extra slot at index kProgramCount holds the text for numbers outside the
// table. If one name were left out, the list would still compile, but the later names would move
// down by one and the extra slot would be null, so add or remove a name together with its program.
constexpr const char* kNames[kProgramCount + 1] = {"OPEN",
                                                   "CLOSE",
                                                   "GETHANDLERTYPE",
                                                   "RESET",
                                                   "SETECUCOMM",
                                                   "CANCELECUCOMM",
                                                   "SETTELPARAMETER",
                                                   "GETECUIDDATA",
                                                   "REQUESTECUIDDATA",
                                                   "SENDECUTEL",
                                                   "SENDECUTELFREQUENT",
                                                   "REQUESTECUTELFREQUENT",
                                                   "STOPECUTELFREQUENT",
                                                   "LOOPTEST",
                                                   "SETPORT",
                                                   "GETPORT",
                                                   "GETBATTERYVOLTAGE",
                                                   "GETIGNITIONVOLTAGE",
                                                   "SETPROGVOLTAGE",
                                                   "SWITCHRELAIS",
                                                   "GETINTERFACEVERSION",
                                                   "GETINTERFACESTATE",
                                                   "SENDANDRECVINTERFACETEL",
                                                   "SENDINTERFACETEL",
                                                   "WAITFORINTERFACETEL",
                                                   "REPEATLASTINTERFACETEL",
                                                   "SILENCEINTERFACE",
                                                   "DOWNLOAD",
                                                   "CONTROL",
                                                   "GETEXTENDEDVERSION",
                                                   "READDIGITALINPUTS",
                                                   "SETDIGITALOUTPUTSEXT",
                                                   "READANALOGINPUTSEXT",
                                                   "SYSRESET",
                                                   "INTERNAL1",
                                                   "INTERNAL2",
                                                   "INTERNAL3",
                                                   "INTERNAL4",
                                                   "INTERNAL5",
                                                   "ungueltig"};

}  // namespace

// Returns the first step of a program and no step count, so whoever walks the steps has to stop at
// the step that ends the program, ctrlEnd or ctrlReturn. Some programs have both: in p34 the path
// without an error reaches ctrlReturn at step 14, while the error steps 15 and 16 lead to ctrlEnd
// at step 17. The steps are constants with static storage; the pointer stays valid and must not be
// freed. An unknown number gives a program too, not a null pointer, so the caller cannot tell from
// the result that the number was wrong.
const Step* realProgram(int16_t number) {
    // Both bounds are needed because the number is signed: -1 would pass the upper test alone and
    // read in front of the table. Numbers outside the range get the entry two after kInternal1.
    // With INTERNAL1 at 34 that is index 36, p36, whose single step is ctrlReturn, so -1 and 39
    // both yield a program that does no interface work. 35 is in range and yields p34. The
    // fallback depends on the position of p36: if entries are inserted between INTERNAL1 and
    // INTERNAL3, the offset 2 selects another program, and an unknown number would then run real
    // steps.
    return number >= 0 && number < kProgramCount ? kPrograms[number] : kPrograms[kInternal1 + 2];
}

// Gives the trace text for a program number and accepts any 32-bit value, so a number can be
// traced before or without being checked. The result points to a string literal: it needs no
// release and stays valid, but must not be written to. Unlike realProgram, which hands out a
// usable program for an unknown number, this function makes the bad number visible through a text
// of its own. 35 shows the difference between the two tables: the name is "INTERNAL2", though the
// steps are those of INTERNAL1.
const char* programName(int32_t number) {
    // The range test is the same as in realProgram, so a number has a name of its own exactly when
    // it has an entry in the program table. The fallback index kProgramCount is one past the last
    // program and still inside kNames, which has one slot more. For example, 0 gives "OPEN", 38
    // gives "INTERNAL5", and -1 or 39 gives "ungueltig", German for invalid.
    return number >= 0 && number < kProgramCount ? kNames[number] : kNames[kProgramCount];
}

}  // namespace kavolib::interp
