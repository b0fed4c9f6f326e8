// The program's start as the shell makes it: the path it is given reaches the
// hand-off intact. The test stands in for a running instance and reads what a
// second launch hands over, so no window is ever shown.
#include "appfiles/app_paths.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The program under test is looked up beside the test's own executable, so both have to be built
// into the same directory.
static QString program()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/norvanta-tmu.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/norvanta-tmu");
#endif
}

class TestEntry : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void hands_over_the_given_path_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        // The emoji lies outside the basic plane and takes a surrogate pair in UTF-16. Together
        // with the Chinese and accented letters it makes a name that no single-byte code page can
        // hold.
        const QString unicode = dir.filePath(QStringLiteral("Plan ü ñ 中文 € \U0001F600.tmu"));
        QTest::newRow("characters outside the code page") << unicode << unicode;
        QTest::newRow("blanks and quotes trimmed") << "  \"" + unicode + "\" " << unicode;
        // Resolves against the temporary folder because the launch below sets that folder as its
        // working directory.
        QTest::newRow("relative to the current folder") << "sub/x.tmu" << dir.filePath("sub/x.tmu");
    }
    void hands_over_the_given_path()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QTcpServer listener;
        // The launch is told no port, so the listener must hold this one before the program
        // starts.
        if (!listener.listen(QHostAddress::LocalHost, 47901))
            QSKIP("the hand-off port is taken by a running instance");

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMU_APP_DIR"), dir.path());
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(dir.path());
        // The second argument must not reach the request: the comparison at the end allows the
        // first path alone.
        app.start(program(), { argument, QStringLiteral("ignored") });
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));

        const bool connected = listener.waitForNewConnection(30000);
        // A failed check leaves the function at once, so the child is ended before the check and
        // its error output can then be read whole.
        if (!connected) {
            app.kill();
            app.waitForFinished();
        }
        QVERIFY2(connected, app.readAllStandardError().constData());
        QTcpSocket *peer = listener.nextPendingConnection();
        peer->write("NORVANTA-TMU-IPC-v1\n");
        QVERIFY(peer->waitForBytesWritten(5000));
        QByteArray request;
        // The request may come in several pieces. The loop ends when the peer disconnects or stays
        // silent for 5 s, and the read after it takes what arrived with the disconnect.
        while (peer->state() == QAbstractSocket::ConnectedState && peer->waitForReadyRead(5000))
            request += peer->readAll();
        request += peer->readAll();

        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
        const QString got = QJsonDocument::fromJson(request).object().value("open").toString();
        // A malformed request parses to an empty document, so it fails here with an empty path.
        QCOMPARE(got, tmu::absolute_path(expected));
    }
};

QTEST_GUILESS_MAIN(TestEntry)
#include "test_entry.moc"
