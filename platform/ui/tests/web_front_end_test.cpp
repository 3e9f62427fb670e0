// The local web server's guards and its two ends: the page's snapshot and the user's input.
#include "ui/web_front_end.h"

#include <httplib.h>

#include <sstream>

#include "ui_fixture.h"

namespace ui_test {
namespace {

// Runs a real front end on a local port and talks to it over HTTP, as the page would. The fixture
// shows one dialog with a check box, starts the server and reads the dialog's id out of the
// published snapshot; the tests then send requests and look at both the reply and the dialog
// itself. The test thread plays the UI thread: an input event only takes effect when this thread
// pumps the queue or runs the loop. One test sends requests that must be refused, the other goes
// through a page's normal life up to the end of the program.
class UiWebFrontEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog.caption = "Settings";
        dialog.add(ui::ControlKind::CheckBox, 1043, "Buffering enabled");
        // Shown before the server starts, so the first snapshot a client can get already holds the
        // window, and its id can be looked up below.
        front.show(dialog);
        ASSERT_TRUE(front.start());
        id = windowId(front.snapshot().json, "Settings");
        EXPECT_EQ(announced.str(), "ui " + front.url() + "\n");
        client = std::make_unique<httplib::Client>("127.0.0.1", front.port());
        client->set_read_timeout(std::chrono::seconds(60));
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(front.port()); }
    std::string origin() const { return "http://" + host(); }

    // Gives -1 when no reply came at all, so a broken connection can't pass for an expected
    // refusal.
    int get(const std::string& path, httplib::Headers headers = {}) {
        auto res = client->Get(path.c_str(), headers);
        return res ? res->status : -1;
    }
    // Pumps after a refusal as well: an event queued by mistake would then change the dialog
    // before the test looks at it, instead of sitting unseen in the queue.
    int post(const std::string& body, httplib::Headers headers) {
        auto res = client->Post("/event", headers, body, "application/x-www-form-urlencoded");
        front.thread().pumpPending();  // the event, if one was queued, reaches the model
        return res ? res->status : -1;
    }

    // Declared before the front end, which keeps its address: members are destroyed in reverse
    // order, so the stream outlives its user.
    std::ostringstream announced;
    ui::WebFrontEnd front{ui::Resources{}, ui::WebOptions{false, &announced}};
    ui::Dialog dialog;
    int32_t id = 0;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(UiWebFrontEnd, RequestsWithoutTheGuardsAreRefusedAndChangeNothing) {
    const std::string t = front.token();
    std::string wrong = t;
    // Changes one character only, so the wrong token has the right length and differs just in its
    // content.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    const std::string click = "w=" + std::to_string(id) + "&c=1043&k=click";
    struct Case {
        const char* what;
        bool isPost;
        std::string target;  // path, or the POST body
        httplib::Headers headers;
        int status;
    };
    // Each row spoils one thing and keeps the rest valid, so the status can be put down to that
    // one fault. The rows that expect 400 or 404 carry the right token, and the posts among them
    // the right origin too, which takes them past the 403 checks. In the form rows, %zz is no hex
    // escape, while %ff decodes to a byte that is not valid UTF-8.
    const std::vector<Case> cases = {
        {"no token", false, "/", {}, 403},
        {"wrong token", false, "/?t=" + wrong, {}, 403},
        {"foreign host", false, "/?t=" + t, {{"Host", "evil.example"}}, 403},
        {"foreign host with the port",
         false,
         "/?t=" + t,
         {{"Host", "evil.example:" + std::to_string(front.port())}},
         403},
        {"post without token", true, click, {{"Origin", origin()}}, 403},
        {"post from a foreign origin",
         true,
         click,
         {{"X-Kavo-Token", t}, {"Origin", "http://evil.example"}},
         403},
        {"post without origin", true, click, {{"X-Kavo-Token", t}}, 403},
        {"malformed form",
         true,
         "w=" + std::to_string(id) + "&k=click&c=%zz",
         {{"X-Kavo-Token", t}, {"Origin", origin()}},
         400},
        {"window not a number",
         true,
         "w=x&k=click&c=1043",
         {{"X-Kavo-Token", t}, {"Origin", origin()}},
         400},
        {"unknown kind",
         true,
         "w=" + std::to_string(id) + "&k=format&c=1043",
         {{"X-Kavo-Token", t}, {"Origin", origin()}},
         400},
        {"bad UTF-8", true, click + "&v=%ff", {{"X-Kavo-Token", t}, {"Origin", origin()}}, 400},
        {"no such asset", false, "/etc/passwd?t=" + t, {}, 404},
        {"bad picture number", false, "/picture?n=../x&t=" + t, {}, 400},
        {"bad version", false, "/state?v=-1&t=" + t, {}, 400},
    };
    for (const Case& c : cases) {
        const int status = c.isPost ? post(c.target, c.headers) : get(c.target, c.headers);
        EXPECT_EQ(status, c.status) << c.what;
    }
    // The box starts unticked and a click flips it, so a single click that slipped through would
    // leave 1 here.
    EXPECT_EQ(dialog.control(1043).check, 0);
}

TEST_F(UiWebFrontEnd, ThePageItsStateAndTheUsersInput) {
    const std::string t = front.token();
    auto page = client->Get(("/?t=" + t).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("/page.js?t=" + t), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
    // The token is taken from the header here and from the query in the requests above; both ways
    // must work.
    EXPECT_EQ(get("/page.js", {{"X-Kavo-Token", t}}), 200);
    EXPECT_EQ(get("/?t=" + t, {{"Host", "localhost:" + std::to_string(front.port())}}), 200);

    auto state = client->Get("/state?v=0", {{"X-Kavo-Token", t}});
    ASSERT_TRUE(state);
    EXPECT_NE(state->body.find("\"caption\":\"Settings\""), std::string::npos);
    EXPECT_NE(state->body.find("\"ended\":false"), std::string::npos);

    EXPECT_EQ(post("w=" + std::to_string(id) + "&c=1043&k=click",
                   {{"X-Kavo-Token", t}, {"Origin", origin()}}),
              204);
    EXPECT_EQ(dialog.control(1043).check, 1);

    // The last window closes: the program's loop ends and a waiting page learns it.
    std::thread waiter([&] {
        auto last = client->Get(("/state?v=" + std::to_string(front.snapshot().version)).c_str(),
                                httplib::Headers{{"X-Kavo-Token", t}});
        ASSERT_TRUE(last);
        EXPECT_NE(last->body.find("\"ended\":true"), std::string::npos);
    });
    // Posted rather than called, so the close happens inside the loop; with no window left, run()
    // returns and marks the session as ended.
    front.thread().post([&] { front.close(dialog); });
    front.run();
    waiter.join();
}

}  // namespace
}  // namespace ui_test
