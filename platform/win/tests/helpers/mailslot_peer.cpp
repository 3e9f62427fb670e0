// The other process of the mailslot tests; it finds the install root through $KAVO_ROOT.
//   write NAME COUNT    writes COUNT messages of 24 bytes (byte i of message n is n + i)
//   serve NAME READY    creates mailslot NAME, writes "ready" into mailslot READY, then waits
//                       until a signal ends it (the test kills it to leave a stale socket)
#include "win/mailslot.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc > 3) {
        auto client = win::MailslotClient::open(argv[2]);
        if (!client) return 2;
        int count = std::atoi(argv[3]);
        for (int n = 0; n < count; ++n) {
            std::vector<uint8_t> message(24);
            for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(n + i);
            if (!client->write(message)) return 3;
        }
        return 0;
    }
    if (mode == "serve" && argc > 3) {
        auto server = win::MailslotServer::create(argv[2]);
        if (!server) return 2;
        auto ready = win::MailslotClient::open(argv[3]);
        const uint8_t text[] = {'r', 'e', 'a', 'd', 'y'};
        if (!ready || !ready->write(text)) return 3;
        for (;;) ::pause();
    }
    return 100;
}
