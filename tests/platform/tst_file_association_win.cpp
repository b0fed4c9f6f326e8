// The Windows registration, driven directly against the current user's registry.
#include "file_association.h"

#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace tmu;

namespace {

// A type of its own, so that a run on a real desktop touches nothing of the program's.
const QString k_ext = QStringLiteral(".tmutest");
const QString k_progid = QStringLiteral("NorvantaTMU.TestDocument");

#ifdef Q_OS_WIN
// Places a key below the per-user classes, so ".tmutest" becomes Software\Classes\.tmutest under
// HKEY_CURRENT_USER.
std::wstring key_path(const QString &subkey)
{
    return (QStringLiteral("Software\\Classes\\") + subkey).toStdWString();
}

// The named (or default) string value, or a null QString when it is absent.
QString value(const QString &subkey, const QString &name = {})
{
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    const std::wstring n = name.toStdWString();
    // The size goes in as bytes, not characters. Only REG_SZ is accepted, so a value of another
    // type, or one too long for the buffer, also comes back as a null QString.
    if (RegGetValueW(HKEY_CURRENT_USER, key_path(subkey).c_str(), name.isEmpty() ? nullptr : n.c_str(),
            RRF_RT_REG_SZ, nullptr, buf, &size)
        != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(buf);
}

void set_default(const QString &subkey, const QString &v)
{
    const std::wstring data = v.toStdWString();
    // The length is in bytes and includes the terminating null: with two-byte characters, "abc"
    // takes (3 + 1) * 2 = 8.
    QCOMPARE(RegSetKeyValueW(HKEY_CURRENT_USER, key_path(subkey).c_str(), nullptr, REG_SZ, data.c_str(),
                 DWORD((data.size() + 1) * sizeof(wchar_t))),
        LONG(ERROR_SUCCESS));
}

void remove_tree(const QString &subkey)
{
    // Results are ignored because a key that does not exist is already in the wanted state.
    RegDeleteTreeW(HKEY_CURRENT_USER, key_path(subkey).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_path(subkey).c_str());
}
#endif

} // namespace

// Runs registrations under the test type and reads the keys back. The counter records how often
// registration announces a change; init() resets it along with the keys.
class TestFileAssociationWindows : public QObject {
    Q_OBJECT
    int notices = 0;

    FileAssociation assoc(const QString &exe)
    {
        FileAssociation a;
        a.ext = k_ext;
        a.progid = k_progid;
        a.executable = exe;
        // The lambda holds this, so the returned object must not outlive the test class.
        a.notify_changed = [this] { ++notices; };
        return a;
    }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        QSKIP("the registry exists on Windows only");
#endif
    }
#ifdef Q_OS_WIN
    void init()
    {
        // Both keys go before each test or data row, so each first registration finds no stored
        // command.
        remove_tree(k_ext);
        remove_tree(k_progid);
        notices = 0;
    }
    void cleanupTestCase()
    {
        // Reuses the reset, so that no test keys remain after the last test.
        init();
    }

    void writesKeysOnceForCurrentUser()
    {
        const QString exe = QStringLiteral("C:\\Program Files\\Norvanta\\norvanta-tmu.exe");
        QCOMPARE(register_file_association(assoc(exe)), AssociationResult::Written);
        QCOMPARE(value(k_ext), k_progid);
        // The entry counts by its name, so isNull() asks only whether it exists; its data may be
        // empty.
        QVERIFY(!value(k_ext + "\\OpenWithProgids", k_progid).isNull());
        QCOMPARE(value(k_progid), QStringLiteral("Norvanta TMU Project"));
        QCOMPARE(value(k_progid + "\\DefaultIcon"), exe + ",0");
        // Program and document are quoted separately, so spaces in either path do not split the
        // command.
        QCOMPARE(value(k_progid + "\\shell\\open\\command"), "\"" + exe + "\" \"%1\"");
        // Several keys were written, but they are announced by a single notice.
        QCOMPARE(notices, 1);

        // A second start: the stored command is current, so nothing is written, not even
        // over a type the user has since given to another program, and no notice goes out.
        set_default(k_ext, QStringLiteral("Other.Program"));
        QCOMPARE(register_file_association(assoc(exe)), AssociationResult::Unchanged);
        QCOMPARE(value(k_ext), QStringLiteral("Other.Program"));
        QCOMPARE(notices, 1);
    }

    void leavesAnotherProgramsDefault()
    {
        // Set before the first registration, so the extension already belongs to another program.
        // Its default must survive, while our program is still added to the open-with list and the
        // result is Written.
        set_default(k_ext, QStringLiteral("Other.Program"));
        const QString exe = QStringLiteral("C:\\Apps\\norvanta-tmu.exe");
        QCOMPARE(register_file_association(assoc(exe)), AssociationResult::Written);
        QCOMPARE(value(k_ext), QStringLiteral("Other.Program"));
        QVERIFY(!value(k_ext + "\\OpenWithProgids", k_progid).isNull());
        QCOMPARE(value(k_progid + "\\shell\\open\\command"), "\"" + exe + "\" \"%1\"");
        QCOMPARE(notices, 1);
    }

    void movedExecutableIsRegisteredAgain_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::newRow("another folder") << QStringLiteral("D:\\Tools\\TMU\\norvanta-tmu.exe");
        // Characters from several scripts show that the path reaches the registry without loss
        // through a narrow code page.
        QTest::newRow("non-ASCII folder") << QStringLiteral("C:\\Users\\Jürgen Ø\\程序\\norvanta-tmu.exe");
    }
    void movedExecutableIsRegisteredAgain()
    {
        QFETCH(QString, moved);
        QCOMPARE(register_file_association(assoc(QStringLiteral("C:\\Old\\norvanta-tmu.exe"))),
            AssociationResult::Written);
        QCOMPARE(register_file_association(assoc(moved)), AssociationResult::Written);
        QCOMPARE(value(k_progid + "\\shell\\open\\command"), "\"" + moved + "\" \"%1\"");
        QCOMPARE(value(k_progid + "\\DefaultIcon"), moved + ",0");
        QCOMPARE(value(k_ext), k_progid);
        // One notice for the old path and one for the new. The repeated call below is Unchanged
        // and must leave the count at two.
        QCOMPARE(notices, 2);
        QCOMPARE(register_file_association(assoc(moved)), AssociationResult::Unchanged);
        QCOMPARE(notices, 2);
    }
#endif
};

int run_file_association_win_tests(int argc, char **argv)
{
    TestFileAssociationWindows t;
    // Where the registry does not exist, initTestCase() skips, and the suite adds no failures to
    // the total in main().
    return QTest::qExec(&t, argc, argv);
}

#include "tst_file_association_win.moc"
