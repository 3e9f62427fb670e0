/*
 * Matches a two-byte answer by its letter and ends or re-sends the request through the request's
 * own methods; a return of 0 leaves the message to the caller.
 */
#include "protocols/oldproto/status_answer.h"

#include "datalink/old_mfp_codes.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_request.h"

namespace datalink {

int16_t takeStatusAnswer(GenericRequest& request, const uint8_t* data, uint16_t length,
                         bool doneCounts) {
    if (length != 2 || data[0] != omfp::kStatusAnswer) return 0;
    switch (data[1]) {
        case omfp::kDone:
            // With doneCounts false the request stays open and untouched.
            if (!doneCounts) return 0;
            request.finish(wnx::kSuccess);
            return 1;
        case omfp::kRefused:
            request.finish(wnx::kNotCompleted);
            return 1;
        case omfp::kChecksumError:
            request.retryOrFail(wnx::kBadChecksum);
            return 1;
        default:
            return 0;
    }
}

}  // namespace datalink
