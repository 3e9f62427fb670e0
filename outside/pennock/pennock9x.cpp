// Pennock9x stand-in: the card installer program of Windows 98 and ME, run as
// "pennock9x <INF path> <hardware id>". Records its arguments; exits with [pennock9x] Result.
#include <string>
#include <vector>

#include "script.h"

int main(int argc, char** argv) {
    pennock::record("pennock9x", std::vector<std::string>(argv + 1, argv + argc));
    return pennock::scriptInt("pennock9x", "Result", 0);
}
