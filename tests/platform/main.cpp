#include <QCoreApplication>

#include <cstring>

int run_ipc_tests(int argc, char **argv);
int run_ipc_peer(int argc, char **argv);
int run_file_association_tests(int argc, char **argv);
int run_file_association_win_tests(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The hand-off tests run this program again, as another user, in a peer role.
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return run_ipc_peer(argc - 2, argv + 2);
    int failed = run_ipc_tests(argc, argv);
    // Only the registration of this platform: a class skipped in its initTestCase leaves the
    // test library skipping every function of the class run after it.
#ifdef Q_OS_WIN
    failed += run_file_association_win_tests(argc, argv);
#else
    failed += run_file_association_tests(argc, argv);
#endif
    return failed ? 1 : 0;
}
