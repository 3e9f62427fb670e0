// The data-link adapter types and protocol types the data files and the port speak. Their
// English names are tvlBuiltinNames::dlaTypeName and protTypeName.
#pragma once

#include <cstdint>

enum TVLDlaType : int32_t {
    TVL_DLA_NONE = 0,
    TVL_DLA_DEARBORN_CCAN = 1,
    TVL_DLA_PARASOFT_DOS = 2,
    TVL_DLA_LINK_SIMULATOR = 3,
    TVL_DLA_TESK = 4,
    TVL_DLA_TOVRIX = 5,
    TVL_DLA_QUORB = 6,
    TVL_DLA_KLOB = 7,
    TVL_DLA_DEARBORN_CCAN_BTS = 8,
    TVL_DLA_MODEM = 9,
    // 10 to 12 have no names: 11 is the RP1210A adapter, 12 the USB interface. 13 matches
    // any adapter where a record may name one.
    TVL_DLA_ANY = 13,
};

enum TVLProtType : int32_t {
    TVL_PROT_J1939_11 = 0,
    TVL_PROT_J1939_12 = 1,
    TVL_PROT_J1708 = 2,
    TVL_PROT_J1850_CHRYS = 3,
    TVL_PROT_J1850_GM = 4,
    TVL_PROT_J1850_FORD = 5,
    TVL_PROT_ISO11898 = 6,
    TVL_PROT_CAN_11BIT_ID = 7,
    // 8 has no name (the USB interface's protocol); 9 is no protocol: keep the current one,
    // or match any.
    TVL_PROT_NONE = 9,
};
