/*
 * Keeps the runners in a function-local static, ready for registrations during static
 * initialisation, and sums their results.
 */
#include "test_registry.h"

namespace tmu::test {

std::vector<TestRunner> &registered_tests()
{
    static std::vector<TestRunner> runners;
    return runners;
}

int run_registered_tests(int argc, char **argv)
{
    int failed = 0;
    for (auto &run : registered_tests())
        failed += run(argc, argv);
    return failed;
}

} // namespace tmu::test
