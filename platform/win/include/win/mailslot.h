// Mailslots: one-way datagram channels between processes of this machine, named like the
// platform's ("\\.\mailslot\NAME", names compared without regard to case). The server
// creates the mailslot and reads whole messages in arrival order; clients open it by name
// and write messages. Each mailslot is a datagram socket file in win::runtimeDirectory().
//
// Only local names ("\\.\mailslot\...") are served; other names fail with
// ERROR_INVALID_NAME (server) or ERROR_BAD_PATHNAME (client). A client write never blocks:
// a mailslot whose queue is full refuses the message (ERROR_NOT_ENOUGH_MEMORY).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace win {

// "No message waiting" in MailslotInfo::nextSize; and "wait without limit" as read time-out.
constexpr uint32_t MAILSLOT_NO_MESSAGE = 0xFFFFFFFF;
constexpr uint32_t MAILSLOT_WAIT_FOREVER = 0xFFFFFFFF;

struct MailslotInfo {
    uint32_t nextSize = MAILSLOT_NO_MESSAGE;  // size of the next message
    uint32_t messageCount = 0;
    uint32_t readTimeoutMs = 0;
};

// The socket file that stands for a mailslot name, or empty for a name that is not a local
// mailslot name. Characters other than letters, digits, '-', '_' and '.' are escaped; long
// names are hashed.
std::filesystem::path mailslotPath(std::string_view name);

class MailslotServer {
public:
    // Creates the mailslot; read time-out 0 returns at once, MAILSLOT_WAIT_FOREVER waits.
    // Fails (nothing, last error) with ERROR_INVALID_NAME for a bad name and
    // ERROR_ALREADY_EXISTS when another server holds the name. A socket file left by a
    // server that ended without removing it is taken over.
    static std::optional<MailslotServer> create(std::string_view name, uint32_t readTimeoutMs = 0);

    MailslotServer(MailslotServer&& other) noexcept;
    MailslotServer& operator=(MailslotServer&& other) noexcept;
    ~MailslotServer();

    // The next message, removed from the mailslot; nothing on time-out (ERROR_SEM_TIMEOUT).
    std::optional<std::vector<uint8_t>> read();
    MailslotInfo info();
    void setReadTimeout(uint32_t ms) { readTimeoutMs_ = ms; }

private:
    MailslotServer(int fd, int lockFd, std::filesystem::path path, uint32_t readTimeoutMs);
    void drainSocket();
    void close();

    int fd_ = -1;
    std::filesystem::path path_;
    uint32_t readTimeoutMs_ = 0;
    int lockFd_ = -1;                          // held while this server owns the name
    std::deque<std::vector<uint8_t>> queue_;  // received, not yet read
};

class MailslotClient {
public:
    // Opens the mailslot for writing; ERROR_FILE_NOT_FOUND when no server holds it.
    static std::optional<MailslotClient> open(std::string_view name);

    MailslotClient(MailslotClient&& other) noexcept;
    MailslotClient& operator=(MailslotClient&& other) noexcept;
    ~MailslotClient();

    // Sends one message; false with ERROR_FILE_NOT_FOUND when the server has gone.
    bool write(std::span<const uint8_t> message);

private:
    MailslotClient(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace win
