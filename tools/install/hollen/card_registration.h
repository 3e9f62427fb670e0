// Registration of the configured cards with the card driver on Windows 95 and NT 4.
#pragma once

#include <cstdint>

#include "card_driver.h"

namespace hollen {

// Discards every device registered with the driver except those whose name begins with "*"
// (and, with spareOwn, those that begin with "LE": the names Hollen registers). 1 when every
// discard succeeded (or there was nothing to discard), 0 otherwise.
int32_t discardRegisteredCards(CardDriver& driver, bool spareOwn);

// Registers the cards of HWKAVO.INI (ReviveKAVOs on OS classes 1 and 2).
int32_t registerConfiguredCards(CardDriver& driver);

}  // namespace hollen
