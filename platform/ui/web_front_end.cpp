// The local web server of the front-end, over cpp-httplib.
#include "ui/web_front_end.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "page_assets.h"
#include "win/command_line.h"
#include "win/process.h"
#include "wire_text.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Serves a UI session to a browser over HTTP on the loopback address. start() registers the
// handlers, binds a port and listens on a separate thread; a gate checks host, token and origin
// before a request reaches its handler. The page asks /state with the last version it saw and gets
// a snapshot back, and it sends the user's actions to /event. The handlers share the Server struct
// with run(), which uses its poll counters to let an open page hear of the end before the server
// stops.
constexpr auto kLongPoll = std::chrono::seconds(20);
// How long the end waits for an open page to learn that the program ended.
constexpr auto kEndNotice = std::chrono::seconds(3);

// Gives 16 random bytes as 32 lower-case hex digits.
std::string randomToken() {
    uint8_t bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is repeated
    // until the buffer is full.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no randomness from the OS: serving without a secret is worse
        }
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (uint8_t b : bytes) {
        // High half first: byte 0xAF gives 10 and 15, so "af".
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// Goes through the whole text even after a difference, so the time taken does not tell where the
// two part. Only unequal lengths, such as a missing token, return early.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded; nothing when malformed.
std::optional<std::map<std::string, std::string>> decodeForm(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    // Empty pairs are skipped, so "a=1&&b=x+y" gives a as "1" and b as "x y". For the last pair
    // amp is the body's size, which puts at one past the end and stops the loop.
    while (at < body.size()) {
        std::size_t amp = body.find('&', at);
        if (amp == std::string::npos) amp = body.size();
        const std::string pair = body.substr(at, amp - at);
        at = amp + 1;
        if (pair.empty()) continue;
        // Splits at the first '=', so "v=a=b" has the value "a=b". The split comes before
        // decoding, so an escaped '=' or '&' stays part of its text.
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) return std::nullopt;
        std::string parts[2] = {pair.substr(0, eq), pair.substr(eq + 1)};
        for (std::string& part : parts) {
            std::string decoded;
            for (std::size_t i = 0; i < part.size(); ++i) {
                if (part[i] == '+') {
                    decoded += ' ';
                } else if (part[i] == '%') {
                    // Both digits must lie inside the part: "%4" is refused, while "%41" gives 4 *
                    // 16 + 1 = 65, the letter A.
                    if (i + 2 >= part.size()) return std::nullopt;
                    const int hi = hexValue(part[i + 1]), lo = hexValue(part[i + 2]);
                    if (hi < 0 || lo < 0) return std::nullopt;
                    decoded += static_cast<char>(hi * 16 + lo);
                    i += 2;
                } else {
                    decoded += part[i];
                }
            }
            part = std::move(decoded);
        }
        // Names are compared after decoding, so "w=1&%77=2" counts as a duplicate and refuses the
        // whole form.
        if (out.count(parts[0])) return std::nullopt;
        out.emplace(std::move(parts[0]), std::move(parts[1]));
    }
    return out;
}

bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits tell how many bytes follow: 0xC3 >> 5 is 6, so one; 0xE2 >> 4
        // is 0x0E, so two; 0xF0 >> 3 is 0x1E, so three. 4 marks a byte that cannot lead, such as
        // 0x80.
        const std::size_t follow = c < 0x80           ? 0
                                   : (c >> 5) == 0x06 ? 1
                                   : (c >> 4) == 0x0E ? 2
                                   : (c >> 3) == 0x1E ? 3
                                                      : 4;
        if (follow == 4) return false;
        // Each following byte must have the top bits 10. The size is tested first, so a sequence
        // cut off at the end is refused without reading past it.
        for (std::size_t k = 1; k <= follow; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += follow + 1;
    }
    return true;
}

// The gate sends "nosniff", so the browser goes by this type and does not guess from the bytes.
std::string contentTypeOf(const fs::path& file) {
    std::string ext = base::ansiLower(file.extension().string());
    if (ext == ".png") return "image/png";
    if (ext == ".bmp") return "image/bmp";
    if (ext == ".gif") return "image/gif";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

}  // namespace

// What the handlers, running on the HTTP library's threads, share with the front-end. The port is
// set before the listening thread starts and the token never changes after construction, so both
// are read without the mutex.
struct WebFrontEnd::Server {
    httplib::Server http;
    std::thread thread;
    uint16_t port = 0;
    std::string token = randomToken();
    // Empty until start() makes the folder; the destructor then removes it.
    fs::path redirectFolder;

    std::mutex mutex;
    std::condition_variable changed;
    int32_t polls = 0;          // guarded by mutex: long polls being answered
    // Set by the first /state request, not by loading the page; run() waits for delivery only if
    // it is set.
    bool pageSeen = false;      // guarded by mutex
    bool endDelivered = false;  // guarded by mutex

    // The port must match too. Another host name that happens to resolve to the loopback address
    // is refused, as is a missing header.
    bool hostAllowed(const std::string& host) const {
        const std::string suffix = ":" + std::to_string(port);
        return host == "127.0.0.1" + suffix || base::ansiEqualNoCase(host, "localhost" + suffix);
    }
    bool originAllowed(const std::string& origin) const {
        const std::string suffix = ":" + std::to_string(port);
        return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
    }
};

void addWebOptions(win::CommandLine& line, WebOptions& options) {
    // The callback keeps a reference, so options must still exist when the line is parsed.
    line.flag("--no-browser", "print the page's address only; open it by hand",
              [&options] { options.openBrowser = false; });
}

WebFrontEnd::WebFrontEnd(Resources resources, WebOptions options)
    : UiSession(std::move(resources)), server_(std::make_unique<Server>()), options_(options) {}

WebFrontEnd::~WebFrontEnd() {
    end();
    // Still joinable when run() has not stopped the server. The handlers use this object, so their
    // thread must be finished before the members go.
    if (server_->thread.joinable()) {
        server_->http.stop();
        server_->thread.join();
    }
    if (!server_->redirectFolder.empty()) {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(server_->redirectFolder, ec);
    }
}

uint16_t WebFrontEnd::port() const {
    return server_->port;
}
const std::string& WebFrontEnd::token() const {
    return server_->token;
}
// Meaningful only after start() has bound a port; until then the port is 0.
std::string WebFrontEnd::url() const {
    return "http://127.0.0.1:" + std::to_string(server_->port) + "/?t=" + server_->token;
}

bool WebFrontEnd::start() {
    Server& s = *server_;
    httplib::Server& http = s.http;
    // 65536 bytes; the library refuses a larger body itself.
    http.set_payload_max_length(64 * 1024);

    http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        const auto forbid = [&res] {
            res.status = 403;
            res.set_content("forbidden", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        };
        if (!s.hostAllowed(req.get_header_value("Host"))) return forbid();
        std::string token = req.get_header_value("X-Kavo-Token");
        // The address opened first can carry the token only as a parameter, so that is the
        // fallback for the header.
        if (token.empty() && req.has_param("t")) token = req.get_param_value("t");
        if (!sameSecret(token, s.token)) return forbid();
        // Requests that may change something must also name this server as their origin; a missing
        // Origin is an empty text and is refused.
        if (req.method != "GET" && !s.originAllowed(req.get_header_value("Origin")))
            return forbid();
        res.set_header("Cache-Control", "no-store");
        // The page's address holds the token, so it must not be passed on as a referrer.
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Content-Type-Options", "nosniff");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const std::string page = pageHtml(s.token);
    http.Get("/", [page](const httplib::Request&, httplib::Response& res) {
        // Scripts and styles load only from this server, so inline ones in the page would not run.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                       "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                       "form-action 'none'");
        res.set_content(page, "text/html; charset=utf-8");
    });
    http.Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(pageScript()), "text/javascript; charset=utf-8");
    });
    http.Get("/page.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(pageStyle()), "text/css; charset=utf-8");
    });

    http.Get("/state", [this, &s](const httplib::Request& req, httplib::Response& res) {
        uint64_t seen = 0;
        if (req.has_param("v")) {
            const std::string v = req.get_param_value("v");
            // At most 19 digits: the largest such number, 9999999999999999999, still fits in 64
            // bits, so stoull cannot overflow.
            if (v.empty() || v.size() > 19 ||
                v.find_first_not_of("0123456789") != std::string::npos) {
                res.status = 400;
                return;
            }
            seen = std::stoull(v);
        }
        {
            // Counted before the wait, so run() can tell that an answer is still pending. The
            // mutex is not held while waiting, which leaves other polls and run() free.
            std::lock_guard lock(s.mutex);
            ++s.polls;
            s.pageSeen = true;
        }
        const Snapshot snap = waitForSnapshot(seen, kLongPoll);
        {
            std::lock_guard lock(s.mutex);
            --s.polls;
            if (snap.ended) s.endDelivered = true;
        }
        s.changed.notify_all();
        // The snapshot is already JSON and goes in unquoted; without one the answer reads
        // {"v":0,"ended":false,"state":null} for version 0.
        res.set_content("{\"v\":" + std::to_string(snap.version) +
                            ",\"ended\":" + (snap.ended ? "true" : "false") +
                            ",\"state\":" + (snap.json.empty() ? "null" : snap.json) + "}",
                        "application/json");
    });

    http.Post("/event", [this](const httplib::Request& req, httplib::Response& res) {
        const auto form = decodeForm(req.body);
        if (!form || !form->count("w") || !form->count("k")) {
            res.status = 400;
            return;
        }
        UiEvent e;
        // True for an absent field, which keeps the event's default; false only for a malformed
        // number, so "i=12x" refuses the event.
        const auto field = [&](const char* name, int32_t& out) {
            auto it = form->find(name);
            if (it == form->end()) return true;
            auto n = parseInt32(it->second);
            if (n) out = *n;
            return n.has_value();
        };
        e.kind = form->at("k");
        if (!field("w", e.window) || !field("p", e.page) || !field("c", e.control) ||
            !field("i", e.item)) {
            res.status = 400;
            return;
        }
        if (auto it = form->find("v"); it != form->end()) {
            // Checked after decoding, since percent escapes can produce any byte.
            if (!validUtf8(it->second)) {
                res.status = 400;
                return;
            }
            e.value = it->second;
        }
        if (!postEvent(std::move(e))) {
            res.status = 400;
            return;
        }
        res.status = 204;
    });

    http.Get("/picture", [this](const httplib::Request& req, httplib::Response& res) {
        const auto id = parseInt32(req.has_param("n") ? req.get_param_value("n") : "");
        if (!id) {
            res.status = 400;
            return;
        }
        const auto file = resources().picture(*id);
        // Without a file the stream gets an empty path and fails to open; both cases end in 404.
        std::ifstream in(file ? *file : fs::path(), std::ios::binary);
        if (!file || !in) {
            res.status = 404;
            return;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        res.set_content(bytes, contentTypeOf(*file).c_str());
    });

    http.Get("/files", [this](const httplib::Request& req, httplib::Response& res) {
        const auto id = parseInt32(req.has_param("w") ? req.get_param_value("w") : "");
        if (!id || !req.has_param("dir")) {
            res.status = 400;
            return;
        }
        // Paths and names are ANSI inside the program and UTF-8 on the wire, so they are converted
        // in both directions.
        const auto entries = browse(*id, fs::path(base::utf8ToAnsi(req.get_param_value("dir"))));
        if (!entries) {
            res.status = 404;
            return;
        }
        std::string json = "[";
        for (const FolderEntry& entry : *entries) {
            // Only the opening bracket is there before the first entry, so it gets no comma.
            if (json.size() > 1) json += ',';
            json += "{\"name\":";
            appendJsonString(json, base::ansiToUtf8(entry.name));
            json += std::string(",\"folder\":") + (entry.folder ? "true" : "false") + "}";
        }
        res.set_content(json + "]", "application/json");
    });

    // Binding comes before listening so that the port is known for the address and the host check.
    const int bound = http.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return false;
    s.port = static_cast<uint16_t>(bound);
    s.thread = std::thread([&http] { http.listen_after_bind(); });

    std::ostream& out = options_.announce ? *options_.announce : std::cout;
    // endl flushes, so a program reading this through a pipe gets the address at once.
    out << "ui " << url() << std::endl;

    const bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (options_.openBrowser && desktop) {
        // A redirect file only the user can read carries the token to the browser.
        std::string folderTemplate = (fs::temp_directory_path() / "kavo-ui-XXXXXX").string();
        // mkdtemp fills in the X's in place and makes the folder for this user alone. Going
        // through a file keeps the token off xdg-open's command line, which other users may be
        // able to list.
        if (::mkdtemp(folderTemplate.data())) {
            s.redirectFolder = folderTemplate;
            const fs::path file = s.redirectFolder / "open.html";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                const std::string html =
                    "<!DOCTYPE html><meta http-equiv=\"refresh\" content=\"0;url=" + url() +
                    "\"><a href=\"" + url() + "\">open</a>\n";
                // A short write counts as a failure and no browser is opened; start() still
                // succeeds, as the address was announced.
                const bool written =
                    ::write(fd, html.data(), html.size()) == static_cast<ssize_t>(html.size());
                ::close(fd);
                if (written) win::Process::spawn({"xdg-open", file.string()});
            }
        }
    }
    return true;
}

void WebFrontEnd::run() {
    UiSession::run();
    Server& s = *server_;
    if (s.thread.joinable()) {
        std::unique_lock lock(s.mutex);
        // Ends early once a poll has carried the end and no other poll, say from a second tab, is
        // still being answered.
        if (s.pageSeen)
            s.changed.wait_for(lock, kEndNotice, [&s] { return s.endDelivered && s.polls == 0; });
        // The handlers take this mutex too, so joining with it held could deadlock.
        lock.unlock();
        s.http.stop();
        s.thread.join();
    }
}

}  // namespace ui
