// The embedded page of the web front-end (generated from page/ at configure time).
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The page with the server's token in the addresses of its script and style sheet.
std::string pageHtml(const std::string& token);
std::string_view pageScript();
std::string_view pageStyle();

}  // namespace ui
