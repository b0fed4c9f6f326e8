/*
 * Collects test classes as runner functions in one shared list. The macro fills it during static
 * initialisation, before main; the test object itself is built only when its runner is called, so
 * it may use the QApplication created in main. Passing the same class twice in one file would
 * clash on the constant's name.
 */
#pragma once

#include <QTest>

#include <functional>
#include <vector>

std::vector<std::function<int(int, char **)>> &app_test_runners();

// Adds a QTest class to the area's executable.
#define TMU_REGISTER_TEST(Class)                                                                             \
    static const bool Class##_registered = [] {                                                              \
        app_test_runners().push_back([](int argc, char **argv) {                                             \
            Class t;                                                                                         \
            return QTest::qExec(&t, argc, argv);                                                             \
        });                                                                                                  \
        return true;                                                                                         \
    }();
