// The node selections the components write, as a table over the fixtures.
#include <gtest/gtest.h>

#include "fault.h"
#include "fixtures.h"

namespace xml {
namespace {

struct Query {
    const char* fixture;
    const char* context;  // "" = document, "root" = document element, else an XPath to it
    const char* xpath;
    std::vector<std::string> texts;  // of the selected nodes, in order
};

// The two special values are tested first, and any other string is run as an XPath from the
// document. A path that finds nothing gives an empty node, which the caller's assertion catches.
Node contextOf(const TreePtr& t, const std::string& context) {
    if (context.empty()) return t->document();
    if (context == "root") return t->documentElement();
    return t->document().selectFirst(context);
}

TEST(XPath, SelectsWhatTheComponentsAskFor) {
    const Query queries[] = {
        // bare child name: only direct children count
        {"device_config.xml", "root", "dlaType", {"WNX_RP1210"}},
        {"device_config.xml", "root", "Wend_Level", {}},
        {"device_config.xml", "root", "EncryptionLevel", {"2"}},
        // "./" and ".//" forms
        {"device_config.xml",
         "/wnxDeviceConfiguration/settings",
         "./group/item",
         {"fast", "slow", "low", "high"}},
        {"device_config.xml", "root", ".//Wend_Level", {"Wend45"}},
        {"device_config.xml", "root", "./Wend_Level", {}},
        // anywhere in the document, from any context
        {"device_config.xml", "", "//Wend_Level", {"Wend45"}},
        {"device_config.xml", "/wnxDeviceConfiguration/protocol", "//Wend_Level", {"Wend45"}},
        // absolute and relative paths
        {"device_config.xml",
         "",
         "/wnxDeviceConfiguration/sourceDestinationAddress/destinationAddress",
         {"0"}},
        {"device_config.xml", "root", "sourceDestinationAddress/sourceAddress", {"249"}},
        {"device_config.xml", "", "/other/sourceAddress", {}},
        // attribute predicates and attribute selection
        {"resource_strings.xml",
         "",
         "//RESOURCE[@Tag='1001']/STRING[@ID='5']",
         {"Download complete"}},
        {"resource_strings.xml",
         "",
         "//RESOURCE[@Tag='1001']/STRING[@ID='4']",
         {"Connecting & checking"}},
        {"resource_strings.xml", "", "//RESOURCE[@Tag='1002']/STRING", {}},
        {"device_config.xml", "root", "settings/group[@name='limits']/item/@id", {"1", "3"}},
        {"device_config.xml", "root", "protocol/*", {""}},
    };
    for (const Query& q : queries) {
        // Each row parses its fixture afresh, so no row depends on what an earlier one did.
        TreePtr t = test::parseText(test::fixture(q.fixture));
        ASSERT_TRUE(t) << q.fixture;
        Node context = contextOf(t, q.context);
        ASSERT_TRUE(context) << q.context;
        std::vector<std::string> texts;
        // For a selected attribute, text() gives its value, which is how the @id row comes to
        // expect "1" and "3".
        for (const Node& n : context.select(q.xpath)) texts.push_back(n.text());
        // Comparing whole vectors checks the number of nodes and their order as well as their
        // texts.
        EXPECT_EQ(texts, q.texts) << q.xpath << " from " << q.context;
        // selectFirst has to agree with select: it gives an empty node exactly when the row
        // expects no texts.
        Node first = context.selectFirst(q.xpath);
        EXPECT_EQ(bool(first), !q.texts.empty()) << q.xpath;
    }
}

TEST(XPath, RefusesBadQueriesAndNonNodeResults) {
    TreePtr t = test::parseText("<a><b/></a>");
    // The first two do not parse: one lacks a step after the slashes, the other never closes its
    // predicate. The last two are valid XPath but yield a number and a string, not nodes.
    for (const char* bad : {"//", "a[", "count(b)", "'text'"}) {
        try {
            t->documentElement().select(bad);
            // Reached only when select did not throw. It records the failure without leaving the
            // test, so the remaining expressions are still tried.
            ADD_FAILURE() << bad;
        } catch (const Fault& f) {
            EXPECT_EQ(f.hr(), E_FAIL) << bad;
            // The message must quote the expression, so that a failing query can be traced to its
            // source.
            EXPECT_NE(std::string(f.what()).find(bad), std::string::npos) << f.what();
        }
    }
}

}  // namespace
}  // namespace xml
