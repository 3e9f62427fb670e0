// tvldata_gen <directory>: writes the realistic data set into the directory.
#include <cstdio>

#include "tvldata/compiled_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvldata_gen <directory>\n");
        return 2;
    }
    if (!tvldata::writeDataSet(argv[1])) {
        std::fprintf(stderr, "tvldata_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
