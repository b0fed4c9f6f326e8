#include <QCoreApplication>

int run_ipc_tests(int argc, char **argv);
int run_file_association_tests(int argc, char **argv);
int run_file_association_win_tests(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = run_ipc_tests(argc, argv);
    failed += run_file_association_tests(argc, argv);
    failed += run_file_association_win_tests(argc, argv);
    return failed ? 1 : 0;
}
