// One client's session on the server stand-in: the interface API context opened by
// KAVOSUPERINIT and ended by KAVOSUPEREND (or by the end of the connection), and the answer
// to each request, computed by calling the interface API's exports.
#pragma once

#include <cstdint>
#include <vector>

#include "remote_server/remote_server.h"

namespace remote_server {

class ApiSession {
public:
    explicit ApiSession(const Options& options) : options_(options) {}
    ~ApiSession();
    ApiSession(const ApiSession&) = delete;
    ApiSession& operator=(const ApiSession&) = delete;

    // The answer payload to a request payload; a request too short for its opcode or of an
    // unknown opcode is answered with API 51 (illegal parameters).
    std::vector<uint8_t> answer(const std::vector<uint8_t>& request);
    // Ends the interface API context of the session, if one is open.
    void end();

private:
    std::vector<uint8_t> classic(uint16_t opcode, const std::vector<uint8_t>& request);
    std::vector<uint8_t> interpreter(uint16_t opcode, const std::vector<uint8_t>& request);
    std::vector<uint8_t> superInit(const std::vector<uint8_t>& request);

    const Options& options_;
    int32_t handle_ = -1;
};

}  // namespace remote_server
