// Writes the large benchmark project to a file: generate_project OUT.tmu
#include "errors.h"
#include "project_file.h"
#include "project_generator.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_project OUT.tmu\n");
        return 2;
    }
    // The whole text is built in memory before atomic_write_file is entered, so an error while
    // generating leaves OUT.tmu untouched. A TmuError ends the program with status 1, wrong usage
    // with 2.
    try {
        tmu::atomic_write_file(
            QString::fromLocal8Bit(argv[1]), tmu::write_project_json(tmu::bench::generate_project()));
    } catch (const tmu::TmuError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
