#include "ipc.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <future>
#include <thread>

using namespace tmu;

namespace {

// A listener that is not ours: accepts one connection, sends `chunks` with a
// pause between them, then records what the client sends until it closes.
class ForeignListener {
public:
    explicit ForeignListener(QList<QByteArray> chunks)
    {
        std::promise<quint16> bound;
        port_ = 0;
        auto port = bound.get_future();
        thread_ = std::thread([this, chunks, p = std::move(bound)]() mutable {
            QTcpServer server;
            p.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0);
            if (!server.waitForNewConnection(3000))
                return;
            QTcpSocket *s = server.nextPendingConnection();
            for (const QByteArray &c : chunks) {
                s->write(c);
                s->waitForBytesWritten(1000);
                QThread::msleep(50);
            }
            QElapsedTimer t;
            t.start();
            while (s->state() == QAbstractSocket::ConnectedState && t.elapsed() < 2000) {
                s->waitForReadyRead(100);
                received_ += s->readAll();
            }
            received_ += s->readAll();
        });
        port_ = port.get();
    }
    ~ForeignListener()
    {
        if (thread_.joinable())
            thread_.join();
    }
    quint16 port() const { return port_; }
    QByteArray received()
    {
        thread_.join();
        return received_;
    }

private:
    std::thread thread_;
    quint16 port_;
    QByteArray received_;
};

// Connects, reads the greeting and returns the open socket.
std::unique_ptr<QTcpSocket> connect_greeted(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    if (!s->waitForConnected(1000))
        return nullptr;
    QByteArray greeting;
    while (greeting.size() < IPC_MAGIC_SIZE && s->waitForReadyRead(1000))
        greeting += s->readAll();
    if (greeting != QByteArray(IPC_MAGIC))
        return nullptr;
    return s;
}

} // namespace

class IpcTest : public QObject {
    Q_OBJECT

    QStringList received_;
    QList<QThread *> delivery_threads_;

    std::unique_ptr<IpcServer> start(IpcServerOptions options = {})
    {
        options.port = 0;
        auto server = start_ipc_server(queued_on(this,
                                           [this](const QString &p) {
                                               received_ << p;
                                               delivery_threads_ << QThread::currentThread();
                                           }),
            options);
        return server;
    }

    // Hands over a valid request and waits for it, so that anything sent
    // earlier on another connection has been dealt with too.
    void expect_only_sentinel(quint16 port)
    {
        const QString sentinel = QStringLiteral("/tmp/sentinel.tmu");
        QVERIFY(try_send_to_existing(sentinel, port));
        QTRY_VERIFY(received_.contains(sentinel));
        QTest::qWait(50);
        QCOMPARE(received_, QStringList { sentinel });
    }

private slots:
    void init()
    {
        received_.clear();
        delivery_threads_.clear();
    }

    void requestBytes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("windows path")
            << QStringLiteral("C:\\Work\\plan.tmu") << QByteArray(R"({"open": "C:\\Work\\plan.tmu"})");
        QTest::newRow("non-ascii as escapes") << QString::fromUtf8(
            "/home/j\xc3\xbcrgen/Stra\xc3\x9f"
            "e/\xe3\x83\x95.tmu") << QByteArray(R"({"open": "/home/j\u00fcrgen/Stra\u00dfe/\u30d5.tmu"})");
        QTest::newRow("astral as surrogate pair") << QString::fromUtf8("/p/\xf0\x9f\x8f\xad.tmu")
                                                  << QByteArray(R"({"open": "/p/\ud83c\udfed.tmu"})");
        QTest::newRow("quote and tab")
            << QStringLiteral("/a\"b\tc.tmu") << QByteArray("{\"open\": \"/a\\\"b\\tc.tmu\"}");
    }
    void requestBytes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encode_open_request(path), bytes);
        QCOMPARE(decode_open_request(bytes), std::optional<QString>(path));
    }

    void handsOverPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/home/ana/plan.tmu");
        QTest::newRow("blanks") << QStringLiteral("/home/ana/My Projects/plan 2.tmu");
        QTest::newRow("non-ascii") << QString::fromUtf8("/home/\xc3\xa9milie/Stra\xc3\x9f"
                                                        "e/\xe5\xb7\xa5\xe5\xa0\xb4 \xf0\x9f\x8f\xad.tmu");
        QTest::newRow("windows") << QStringLiteral("C:\\Users\\Ana\\\"q\".tmu");
    }
    void handsOverPath()
    {
        QFETCH(QString, path);
        auto server = start();
        QVERIFY(server->is_listening());
        QVERIFY(try_send_to_existing(path, server->port()));
        QTRY_COMPARE(received_, QStringList { path });
        // queued_on runs the work on the receiver's thread, not the listener's.
        QCOMPARE(delivery_threads_.first(), QThread::currentThread());
    }

    void ignoresBadRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("truncated") << QByteArray(R"({"open": "/a.tmu")");
        QTest::newRow("invalid utf-8") << QByteArray("{\"open\": \"/a\xff\xfe.tmu\"}");
        QTest::newRow("overlong utf-8") << QByteArray("{\"open\": \"/a\xc0\xaf.tmu\"}");
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf{\"open\": \"/a.tmu\"}");
        QTest::newRow("array") << QByteArray(R"(["open", "/a.tmu"])");
        QTest::newRow("string") << QByteArray(R"("/a.tmu")");
        QTest::newRow("number") << QByteArray("47901");
        QTest::newRow("missing open") << QByteArray(R"({"path": "/a.tmu"})");
        QTest::newRow("nested open") << QByteArray(R"({"x": {"open": "/a.tmu"}})");
        QTest::newRow("empty open") << QByteArray(R"({"open": ""})");
        QTest::newRow("number open") << QByteArray(R"({"open": 5})");
        QTest::newRow("null open") << QByteArray(R"({"open": null})");
        QTest::newRow("array open") << QByteArray(R"({"open": ["/a.tmu"]})");
        QTest::newRow("object open") << QByteArray(R"({"open": {"p": "/a.tmu"}})");
        QTest::newRow("lone low surrogate") << QByteArray(R"({"open": "/a\udc00.tmu"})");
        QTest::newRow("lone high surrogate") << QByteArray(R"({"open": "/a\ud800.tmu"})");
        QTest::newRow("escaped NUL") << QByteArray(R"({"open": "/a\u0000.tmu"})");
        QTest::newRow("raw NUL") << QByteArray("{\"open\": \"/a.tmu\"}\0{", 20);
        QTest::newRow("trailing text") << QByteArray(R"({"open": "/a.tmu"} x)");
        QTest::newRow("two objects") << QByteArray(R"({"open": "/a.tmu"}{"open": "/b.tmu"})");
        QTest::newRow("deep nesting") << QByteArray(R"({"x": )") + QByteArray(60000, '[');
        QTest::newRow("oversize") << encode_open_request(
            QStringLiteral("/") + QString(70000, QLatin1Char('a')));
    }
    void ignoresBadRequests()
    {
        QFETCH(QByteArray, request);
        auto server = start();
        auto s = connect_greeted(server->port());
        QVERIFY(s);
        s->write(request);
        s->waitForBytesWritten(1000);
        s->disconnectFromHost();
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(1000);
        expect_only_sentinel(server->port());
    }

    // A stalled client is cut off at the deadline and never delays a hand-off.
    void stalledClientsAreCutOff_data()
    {
        QTest::addColumn<bool>("drip");
        QTest::newRow("silent") << false;
        QTest::newRow("dripping") << true;
    }
    void stalledClientsAreCutOff()
    {
        QFETCH(bool, drip);
        IpcServerOptions options;
        options.read_deadline_ms = 300;
        auto server = start(options);
        auto stalled = connect_greeted(server->port());
        QVERIFY(stalled);
        const QByteArray slow = encode_open_request(QStringLiteral("/tmp/slow.tmu"));
        qsizetype sent = 0;
        QTimer dripper;
        connect(&dripper, &QTimer::timeout, this, [&] {
            if (sent < slow.size() && stalled->state() == QAbstractSocket::ConnectedState)
                stalled->write(slow.mid(sent++, 1));
        });
        if (drip)
            dripper.start(40);

        QElapsedTimer t;
        t.start();
        QVERIFY(try_send_to_existing(QStringLiteral("/tmp/sentinel.tmu"), server->port()));
        QVERIFY2(t.elapsed() < 250, "the hand-off waited for the stalled client");
        QTRY_VERIFY_WITH_TIMEOUT(stalled->state() == QAbstractSocket::UnconnectedState, 3000);
        QVERIFY(sent < slow.size()); // cut off before the request was complete
        QTest::qWait(100);
        QCOMPARE(received_, QStringList { QStringLiteral("/tmp/sentinel.tmu") });
    }

    void clientRejectsForeignListener_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("silent") << QList<QByteArray> {} << false;
        QTest::newRow("other banner") << QList<QByteArray> { "SSH-2.0-Other_1.0\r\n" } << false;
        QTest::newRow("no line feed") << QList<QByteArray> { "NORVANTA-TMU-IPC-v1" } << false;
        QTest::newRow("older version") << QList<QByteArray> { "NORVANTA-TMU-IPC-v0\n" } << false;
        QTest::newRow("greeting and more") << QList<QByteArray> { "NORVANTA-TMU-IPC-v1\nHELLO" } << false;
        QTest::newRow("greeting in two pieces") << QList<QByteArray> { "NORVANTA-", "TMU-IPC-v1\n" } << true;
    }
    void clientRejectsForeignListener()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, accepted);
        ForeignListener foreign(chunks);
        QVERIFY(foreign.port());
        const QString path = QStringLiteral("/tmp/plan.tmu");
        QElapsedTimer t;
        t.start();
        QCOMPARE(try_send_to_existing(path, foreign.port()), accepted);
        if (!accepted)
            QVERIFY2(t.elapsed() < 900, qPrintable(QString::number(t.elapsed())));
        // On a mismatch nothing at all is sent.
        QCOMPARE(foreign.received(), accepted ? encode_open_request(path) : QByteArray());
    }

    void clientWithoutListener()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QElapsedTimer t;
        t.start();
        QVERIFY(!try_send_to_existing(QStringLiteral("/tmp/plan.tmu"), port));
        QVERIFY(t.elapsed() < 900);
    }

    void portTakenMeansNoListener()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        IpcServerOptions options;
        options.port = other.serverPort();
        auto server = start_ipc_server([](const QString &) {}, options);
        QVERIFY(!server->is_listening());
        QCOMPARE(server->port(), quint16(0));
    }

    void stopsPromptly()
    {
        // Stopping straight after the start must not hang either.
        for (int i = 0; i < 20; ++i)
            start();

        auto server = start();
        const quint16 port = server->port();
        auto idle = connect_greeted(port); // an open connection must not hold it up
        QVERIFY(idle);
        QElapsedTimer t;
        t.start();
        server.reset();
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!try_send_to_existing(QStringLiteral("/tmp/plan.tmu"), port));
    }
};

int run_ipc_tests(int argc, char **argv)
{
    IpcTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_ipc.moc"
