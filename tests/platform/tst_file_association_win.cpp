// The Windows registration, driven directly against the current user's registry.
#include "file_association.h"

#include <QList>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace tmu;

namespace {

// Types of their own, so that a run on a real desktop touches nothing of the program's: the
// program's types with the extensions and class names changed.
QList<FileType> test_types()
{
    QList<FileType> types = default_file_types();
    types[0].ext = QStringLiteral(".tmutest");
    types[0].progid = QStringLiteral("NorvantaTMU.TestDocument");
    types[1].ext = QStringLiteral(".tmutestlink");
    types[1].progid = QStringLiteral("NorvantaTMU.TestLink");
    return types;
}

#ifdef Q_OS_WIN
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
    RegDeleteTreeW(HKEY_CURRENT_USER, key_path(subkey).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_path(subkey).c_str());
}

QString command_of(const FileType &t)
{
    return value(t.progid + "\\shell\\open\\command");
}
#endif

} // namespace

class TestFileAssociationWindows : public QObject {
    Q_OBJECT
    int notices = 0;
    const QList<FileType> types = test_types();
    const FileType &doc = types[0];
    const FileType &link = types[1];

    FileAssociation assoc(const QString &exe, qsizetype type_count = 2)
    {
        FileAssociation a;
        a.types = types.first(type_count);
        a.executable = exe;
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
        for (const FileType &t : types) {
            remove_tree(t.ext);
            remove_tree(t.progid);
        }
        notices = 0;
    }
    void cleanupTestCase()
    {
        init();
    }

    void writesKeysOnceForCurrentUser()
    {
        const QString exe = QStringLiteral("C:\\Program Files\\Norvanta\\norvanta-tmu.exe");
        QCOMPARE(register_file_association(assoc(exe)), AssociationResult::Written);
        for (const FileType &t : types) {
            QCOMPARE(value(t.ext), t.progid);
            QVERIFY(!value(t.ext + "\\OpenWithProgids", t.progid).isNull());
            QCOMPARE(value(t.progid + "\\DefaultIcon"), exe + ",0");
            QCOMPARE(command_of(t), "\"" + exe + "\" \"%1\"");
        }
        QCOMPARE(value(doc.progid), QStringLiteral("Norvanta TMU Project"));
        QCOMPARE(value(link.progid), QStringLiteral("Norvanta TMU Team Project Link"));
        QCOMPARE(notices, 1);

        // A second start: the stored commands are current, so nothing is written, not even
        // over a type the user has since given to another program, and no notice goes out.
        set_default(link.ext, QStringLiteral("Other.Program"));
        QCOMPARE(register_file_association(assoc(exe)), AssociationResult::Unchanged);
        QCOMPARE(value(link.ext), QStringLiteral("Other.Program"));
        QCOMPARE(notices, 1);
    }

    void leavesAnotherProgramsDefault()
    {
        set_default(link.ext, QStringLiteral("Other.Program"));
        const QString exe = QStringLiteral("C:\\Apps\\norvanta-tmu.exe");
        QCOMPARE(register_file_association(assoc(exe)), AssociationResult::Written);
        QCOMPARE(value(link.ext), QStringLiteral("Other.Program"));
        QVERIFY(!value(link.ext + "\\OpenWithProgids", link.progid).isNull());
        QCOMPARE(command_of(link), "\"" + exe + "\" \"%1\"");
        // Only that type: the other is still free and becomes ours.
        QCOMPARE(value(doc.ext), doc.progid);
        QCOMPARE(notices, 1);
    }

    void movedExecutableIsRegisteredAgain_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::newRow("another folder") << QStringLiteral("D:\\Tools\\TMU\\norvanta-tmu.exe");
        QTest::newRow("non-ASCII folder") << QStringLiteral("C:\\Users\\Jürgen Ø\\程序\\norvanta-tmu.exe");
    }
    void movedExecutableIsRegisteredAgain()
    {
        QFETCH(QString, moved);
        QCOMPARE(register_file_association(assoc(QStringLiteral("C:\\Old\\norvanta-tmu.exe"))),
            AssociationResult::Written);
        QCOMPARE(register_file_association(assoc(moved)), AssociationResult::Written);
        for (const FileType &t : types) {
            QCOMPARE(command_of(t), "\"" + moved + "\" \"%1\"");
            QCOMPARE(value(t.progid + "\\DefaultIcon"), moved + ",0");
            QCOMPARE(value(t.ext), t.progid);
        }
        QCOMPARE(notices, 2);
        QCOMPARE(register_file_association(assoc(moved)), AssociationResult::Unchanged);
        QCOMPARE(notices, 2);
    }

    // A version that registered projects only, then this one from the same place: the link
    // type is added although the project type's command is already current.
    void typeAddedSinceLastStartIsRegistered()
    {
        const QString exe = QStringLiteral("C:\\Apps\\norvanta-tmu.exe");
        QCOMPARE(register_file_association(assoc(exe, 1)), AssociationResult::Written);
        QVERIFY(command_of(link).isNull());

        QCOMPARE(register_file_association(assoc(exe)), AssociationResult::Written);
        QCOMPARE(value(link.ext), link.progid);
        QCOMPARE(command_of(link), "\"" + exe + "\" \"%1\"");
        QCOMPARE(command_of(doc), "\"" + exe + "\" \"%1\"");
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
