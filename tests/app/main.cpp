#include <QApplication>
#include <QTest>

#include <functional>
#include <vector>

// Every test class of the area registers a runner here.
std::vector<std::function<int(int, char **)>> &app_test_runners()
{
    static std::vector<std::function<int(int, char **)>> runners;
    return runners;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    for (auto &run : app_test_runners())
        failed += run(argc, argv);
    return failed;
}
