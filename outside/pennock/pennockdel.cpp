// Pennockdel stand-in: the card removal program of Windows 98 and ME, run as
// "pennockdel <device name>". Records its arguments; exits with [pennockdel] Result.
#include <string>
#include <vector>

#include "script.h"

int main(int argc, char** argv) {
    pennock::record("pennockdel", std::vector<std::string>(argv + 1, argv + argc));
    return pennock::scriptInt("pennockdel", "Result", 0);
}
