// Gaskil, the calculation library ("Gaskil.DLL" -> libgaskil.so). The interface API binds
// ConvertForSetEcuCom by name and calls it twice for every KavoSetEcuComm:
//
//   1. with telegram and stored null: *telegramLength and *storedLength receive the sizes
//      the two outputs need;
//   2. with both buffers, *telegramLength and *storedLength holding their capacities: the
//      buffers are filled and the lengths set to the bytes written.
//
// Inputs: the interface class (1 for a simulated device, else the interface kind of the
// device), the concept (the first parameter byte) and the application's ECU parameter
// block. Outputs: the telegram parameters (the input of the SETECUCOMM command program:
// concept byte first, then the concept's parameters) and the block that KavoGetEcuComm
// hands back later. Both are the application's block as given: the interface takes the
// parameters in the application's layout for every class.
//
// Result: 0, or the interface API's internal error number, which the API returns as it
// stands: 42 a length pointer is missing or only one buffer is given; 62 no parameters,
// more than 1024 bytes (the API's program buffer), or a concept that is not the first
// byte; 63 a buffer smaller than its length. Nothing is written on an error.
#pragma once

#include <cstdint>

extern "C" {

int32_t ConvertForSetEcuCom(int32_t interfaceClass, int32_t conceptNumber,
                            const uint8_t* parameters, int32_t length, uint8_t* telegram,
                            uint16_t* telegramLength, uint8_t* stored, uint16_t* storedLength);

}  // extern "C"

using ConvertForSetEcuComFn = decltype(&ConvertForSetEcuCom);
