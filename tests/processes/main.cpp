/*
 * Runs the registered tests under a QApplication styled with apply_appearance.
 */
#include "support/test_registry.h"

#include "ui/kit/appearance.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tmu::apply_appearance(app);
    return tmu::test::run_registered_tests(argc, argv);
}
