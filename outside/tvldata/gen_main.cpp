// tvldata_gen DIRECTORY: writes the realistic data set into the directory (made when missing).
// Exit code 0 on success, 1 when the data set cannot be written, 2 for a bad command line.
#include <cstdio>
#include <string>
#include <string_view>

#include "tvldata/compiled_files.h"
#include "win/command_line.h"

int main(int argc, char** argv) {
    std::string directory;
    int directories = 0;
    win::CommandLine line("tvldata_gen", "DIRECTORY",
                          "Writes the communications library's realistic data set into "
                          "DIRECTORY.");
    line.operands("DIRECTORY", "the folder to write into, made when missing",
                  [&](std::string_view value) {
                      directory = value;
                      ++directories;
                      return !value.empty();
                  });
    if (auto exit = line.parse(argc, argv)) return *exit;
    if (directories != 1) return line.refuse("name one directory");
    if (!tvldata::writeDataSet(directory)) {
        std::fprintf(stderr, "tvldata_gen: cannot write %s\n", directory.c_str());
        return 1;
    }
    return 0;
}
