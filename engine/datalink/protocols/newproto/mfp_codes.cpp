#include "protocols/newproto/mfp_codes.h"

namespace datalink::mfp {

uint8_t headSize(uint8_t code) {
    switch (code) {
        case 4:
        case 5:
            return 3;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'N':
        case 'O':
            return 3;
        case 'F':
        case 'G':
        case 'J':
        case 'K':
        case 'L':
        case 'M':
            return 5;
        case 'H':
        case 'I':
            return 7;
        default:
            return (code >= 1 && code <= 24) ? 1 : 0;
    }
}

uint8_t lengthFieldSize(uint8_t code) {
    switch (code) {
        case 'C':
        case 'E':
        case 'H':
        case 'I':
        case 'L':
        case 'M':
            return 4;
        case 'D':
        case 'F':
        case 'G':
        case 'J':
        case 'K':
            return 1;
        case 'O':
            return 2;
        default:
            return 0;
    }
}

bool isReadCode(uint8_t code) {
    return code == 'A' || code == 'C' || code == 'F' || code == 'H' || code == 'J' ||
           code == 'L' || code == 'N';
}

bool isWriteCode(uint8_t code) {
    return code == 'B' || code == 'D' || code == 'E' || code == 'G' || code == 'I' ||
           code == 'K' || code == 'M' || code == 'O';
}

int32_t nakStatus(uint8_t code) {
    return code <= 33 ? 24 + code : 24;
}

uint8_t commandCode(int32_t command) {
    return uint8_t(command <= 10 ? command + 1 : command + 4);
}

}  // namespace datalink::mfp
