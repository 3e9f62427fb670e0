// The entry points of the CAN card libraries (native arguments; the board, chip and mode
// values are the card's own). Every call answers 0 on success. Channel 2's entries carry a "2"
// after the name; a one-channel card has none of them.
#pragma once

#include <cstdint>

extern "C" {

#pragma pack(push, 1)
// What "read event" fills.
struct CardEvent {
    uint32_t identifier;
    uint8_t reserved4[12];
    uint8_t data[8];
    uint8_t reserved24[20];
    uint16_t channel;  // 1 or 2
    uint8_t reserved46[2];
    uint32_t timeStampUs;
};
// The board record some cards take instead of a window code.
struct CardBoardRecord {
    uint16_t flags;  // 0xFFFF
    uint8_t reserved2[2];
    uint32_t windowCode;
    uint32_t windowSize;
    uint8_t reserved12[8];
};
#pragma pack(pop)
static_assert(sizeof(CardEvent) == 52 && sizeof(CardBoardRecord) == 20);

// Event codes "read event" answers.
inline constexpr int32_t kCardQueueEmpty = 0;
inline constexpr int32_t kCardFrameReceived = 1;
inline constexpr int32_t kCardTransmitted = 3;
inline constexpr int32_t kCardChannelError = 4;

// The board argument: a window code, 0, or the address of a CardBoardRecord.
int32_t TRUNO_initialize_board(uintptr_t board);
int32_t TRUNO_close_board(void);
int32_t ZELVO_reset_board(void);
int32_t ZELVO_reset_chip(void);
int32_t ZELVO_enable_fifo(void);
int32_t ZELVO_start_chip(void);
int32_t ZELVO_enable_timestamps(void);
int32_t ZELVO_read_ac(CardEvent* event);
int32_t ZELVO_get_version(int32_t* driver, int32_t* firmware, int32_t*, int32_t*, int32_t*);
// The event the card sets when its queue fills.
int32_t ZELVO_set_interrupt_event(uint32_t event);

int32_t ZELVO_initialize_chip(int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t ZELVO_set_mode(int32_t, int32_t);
int32_t ZELVO_set_acceptance(int32_t, int32_t, int32_t, int32_t);
int32_t ZELVO_set_output_control(int32_t);
int32_t ZELVO_enable_fifo_transmit_ack(void);
// -1: the card is busy.
int32_t ZELVO_send_data(uint32_t identifier, int32_t extended, int32_t length, const uint8_t* data);

}  // extern "C"
