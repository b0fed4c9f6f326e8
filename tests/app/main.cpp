/*
 * Creates the QApplication that widgets need, then runs the registered tests.
 */
#include "support/test_registry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return tmu::test::run_registered_tests(argc, argv);
}
