// Writes the large benchmark project to a file: generate_project OUT.tmu
#include "errors.h"
#include "project_file.h"
#include "project_generator.h"

#include <cstdio>
#include <cstring>

namespace {

const char *const kUsage = "usage: generate_project [--] OUT.tmu\n"
                           "Writes the generated benchmark project (2,000 parts, about 26 MB) to OUT.tmu.\n"
                           "  -h, --help  show this text\n"
                           "  --          the next argument is the file, even when it starts with '-'\n";

} // namespace

// Returns 0 once the project is written or the help is shown, 2 for a wrong command line and 1
// when a TmuError stops the work. The whole command line is read before the generator runs, so a
// wrong one ends at once and touches no file.
int main(int argc, char **argv)
{
    // An option is never taken for the output file: "--help" would have become a 26 MB project.
    const char *out = nullptr;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!options_done && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!options_done && std::strcmp(arg, "--") == 0) {
            options_done = true;
            continue;
        }
        // A lone "-" counts as a file name, as the test wants a second character. With out already
        // set, a second name is refused too: "a.tmu b.tmu" ends here.
        if ((!options_done && arg[0] == '-' && arg[1] != '\0') || out) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        out = arg;
    }
    if (!out) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        tmu::atomic_write_file(
            QString::fromLocal8Bit(out), tmu::write_project_json(tmu::bench::generate_project()));
    } catch (const tmu::TmuError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
