// The system-layer functions behind the program exports and the status readers. Internal
// error numbers; the API lock is held and the export's context is current.
#pragma once

#include <cstdint>

#include "errors/ifh_error.h"

namespace kavolib::interp {

// A Do... function: initialised context (19), the resume check unless skipped, then program
// n with the input.
IfhError doProgram(int16_t number, int32_t length, const uint8_t* data, bool resumeChecked = true);

// DoOpen: program 0 with the file title of `path` kept for the simulated ECU files.
IfhError doOpen(const char* path);

IfhError doGetStatus(int16_t* status);
IfhError doGetStatusEnhanced(int16_t* status, int32_t* enhanced);
IfhError doGetResult(uint16_t* length, void* destination);
IfhError doGetResultBuffer(uint16_t* length, void** buffer);
IfhError doGetPowerState(int16_t* ubattCurrent, int16_t* ubattHistory, int16_t* ignitionCurrent,
                         int16_t* ignitionHistory);

// DoSetEcuComm: conversion of the parameter block through the calculation library, the
// stored block replaced, program 4 with the telegram part.
IfhError doSetEcuComm(int32_t mode, int32_t length, const uint8_t* parameters);
IfhError doGetEcuComm(int16_t* mode, uint16_t* length, void* buffer);

// DoGetHWNumber: the identification text, serial number and two hardware numbers.
IfhError doGetHWNumber(char* text, int32_t* serial, int32_t* hardwareA, int32_t* hardwareB);

}  // namespace kavolib::interp
