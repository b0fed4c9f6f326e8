#pragma once

#include <QTest>

#include <functional>
#include <vector>

namespace tmu::test {

using TestRunner = std::function<int(int, char **)>;

// The QTest classes of one executable, in registration order.
std::vector<TestRunner> &registered_tests();
// Runs them all with the command line; returns the number of failed classes' failures summed.
int run_registered_tests(int argc, char **argv);

} // namespace tmu::test

// Adds a QTest class to its executable; the executable's main calls run_registered_tests.
#define TMU_REGISTER_TEST(Class)                                                                             \
    static const bool Class##_registered = [] {                                                              \
        tmu::test::registered_tests().push_back([](int argc, char **argv) {                                  \
            Class t;                                                                                         \
            return QTest::qExec(&t, argc, argv);                                                             \
        });                                                                                                  \
        return true;                                                                                         \
    }();
