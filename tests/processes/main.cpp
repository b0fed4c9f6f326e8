#include "fixture.h"

#include "ui/kit/appearance.h"

#include <QApplication>

std::vector<std::function<int(int, char **)>> &processes_test_runners()
{
    static std::vector<std::function<int(int, char **)>> runners;
    return runners;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tmu::apply_appearance(app);
    int failed = 0;
    for (auto &run : processes_test_runners())
        failed += run(argc, argv);
    return failed;
}
