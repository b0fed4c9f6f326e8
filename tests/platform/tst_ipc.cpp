/*
 * Exercises the hand-over of a file path from a new launch to a running instance, over real
 * loopback TCP connections. The server greets, the client compares the greeting and only then
 * sends one JSON request, and the server passes the decoded path to a callback. start() queues
 * that callback onto the test thread, so received_ changes only while a test runs its event loop,
 * hence the QTRY checks. The other side is a plain client socket, a ForeignListener on its own
 * thread, or this program run again as another user through run_ipc_peer.
 */
#include "ipc.h"
#include "socket_owner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <unistd.h>
#endif

using namespace tmu;

namespace {

// A listener that is not ours: accepts one connection, sends `chunks` with a
// pause between them, then records what the client sends until it closes.
class ForeignListener {
public:
    // Returns only after the thread has tried to listen, so port() is valid at once; it is 0 when
    // listening failed.
    explicit ForeignListener(QList<QByteArray> chunks)
    {
        std::promise<quint16> bound;
        port_ = 0;
        // The future has to be taken before the promise is moved into the thread.
        auto port = bound.get_future();
        thread_ = std::thread([this, chunks, p = std::move(bound)]() mutable {
            // The server and its socket live on this thread's stack and use only blocking waits,
            // so the thread needs no event loop. The pending socket is a child of the server and
            // goes with it.
            QTcpServer server;
            p.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0);
            // Without a client the thread ends after 3 s with received_ empty, so a join cannot
            // hang.
            if (!server.waitForNewConnection(3000))
                return;
            QTcpSocket *s = server.nextPendingConnection();
            for (const QByteArray &c : chunks) {
                s->write(c);
                s->waitForBytesWritten(1000);
                // Keeps the chunks apart on the wire; sent back to back, TCP could join them into
                // one read.
                QThread::msleep(50);
            }
            QElapsedTimer t;
            t.start();
            // Waits in slices of 100 ms so that a closed connection ends the loop early; a client
            // that stays connected is dropped after 2 s.
            while (s->state() == QAbstractSocket::ConnectedState && t.elapsed() < 2000) {
                s->waitForReadyRead(100);
                received_ += s->readAll();
            }
            // The client may have sent its bytes and closed while the chunks were still being
            // written. The loop then does not run at all, and this read picks up what is buffered.
            received_ += s->readAll();
        });
        // Blocks until the thread has called set_value, which it does whether listen succeeded or
        // not.
        port_ = port.get();
    }
    ~ForeignListener()
    {
        // received() may have joined already, and a second join would throw. Destroying a thread
        // that is still joinable would end the program.
        if (thread_.joinable())
            thread_.join();
    }
    quint16 port() const { return port_; }
    // Joins first, since the thread writes received_ until it ends. Call it once per listener: the
    // second join would throw.
    QByteArray received()
    {
        thread_.join();
        return received_;
    }

private:
    // Started in the constructor body, when the members below exist already, because the thread
    // writes to received_.
    std::thread thread_;
    quint16 port_;
    // Written by the thread alone and read after the join, which is why it has no lock.
    QByteArray received_;
};

// Connects, reads the greeting and returns the open socket.
std::unique_ptr<QTcpSocket> connect_greeted(quint16 port)
{
    // Gives null when the connection fails or the greeting differs, so callers check the pointer
    // before use.
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    if (!s->waitForConnected(1000))
        return nullptr;
    QByteArray greeting;
    // TCP may deliver the greeting in pieces, so it is collected up to its full length; each wait
    // for more lasts at most 1 s.
    while (greeting.size() < IPC_MAGIC_SIZE && s->waitForReadyRead(1000))
        greeting += s->readAll();
    // Compares everything read, so extra bytes after the greeting count as a mismatch too.
    if (greeting != QByteArray(IPC_MAGIC))
        return nullptr;
    return s;
}

// Changing the user of a child takes root, hence the check for effective uid 0. Elsewhere the
// answer is false and the tests that need it skip.
bool can_run_as_other_user()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// This test program again, in a peer role (run_ipc_peer), as the user nobody.
// Needs can_run_as_other_user(); the caller skips otherwise.
std::unique_ptr<QProcess> start_as_other_user(const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(QCoreApplication::applicationFilePath());
    p->setArguments(QStringList { QStringLiteral("--peer") } + args);
#ifdef Q_OS_UNIX
    // Runs in the child between fork and exec. The groups go first and the user last, because
    // after setuid the process no longer has the right to change its groups. A failure leaves
    // through _exit, which skips the exit handlers copied from the parent; 99 is none of the codes
    // that the send and raw roles return, so it cannot pass for a refusal.
    p->setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
#endif
    // Does not wait for the child; callers do so through exit_code_of or waitForReadyRead.
    p->start();
    return p;
}

// A crash, a timeout or a child that never started gives -1, which differs from the 1 that the
// tests expect for a refusal.
int exit_code_of(QProcess &p)
{
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// The peer roles, run in a child process: "send PORT PATH" hands PATH over
// (exit 0 when taken); "raw PORT" connects, waits for a greeting, sends a
// request regardless (exit 0 only when greeted); "listen" runs a listener,
// prints "port N" and then "open PATH" for every request until killed.
int run_ipc_peer(int argc, char **argv)
{
    // argv[0] is the role itself, not a program name, so "send PORT PATH" has an argc of 3. A
    // known role with the wrong number of arguments falls through to the final 3.
    const QString role = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
    if (role == QLatin1String("send") && argc == 3)
        return try_send_to_existing(QString::fromLocal8Bit(argv[2]), quint16(std::atoi(argv[1]))) ? 0 : 1;
    if (role == QLatin1String("raw") && argc == 2) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(std::atoi(argv[1])));
        // No connection gives 2, to keep it apart from 1, which means connected but not greeted.
        if (!s.waitForConnected(2000))
            return 2;
        QByteArray greeting;
        while (greeting.size() < IPC_MAGIC_SIZE && s.waitForReadyRead(1000))
            greeting += s.readAll();
        // Sent even without a greeting, so that otherUserIsRefused can check that the server does
        // not deliver it.
        s.write(encode_open_request(QStringLiteral("/tmp/raw.tmu")));
        s.waitForBytesWritten(1000);
        return greeting == QByteArray(IPC_MAGIC) ? 0 : 1;
    }
    if (role == QLatin1String("listen") && argc == 1) {
        IpcServerOptions options;
        options.port = 0;
        // The callback prints directly, without queued_on. The flush matters because stdout is a
        // pipe here and would otherwise hold the line back in its buffer.
        auto server = start_ipc_server(
            [](const QString &p) {
                std::printf("open %s\n", qPrintable(p));
                std::fflush(stdout);
            },
            options);
        // The parent reads this line first and connects to the port it names, so it has to be
        // flushed before the event loop starts.
        std::printf("port %d\n", server->port());
        std::fflush(stdout);
        return QCoreApplication::exec();
    }
    return 3;
}

// One object serves all test functions and data rows, so what a callback recorded has to be
// cleared between them; init() does that. Each server lives in a local variable and stops when its
// test returns.
class IpcTest : public QObject {
    Q_OBJECT

    QStringList received_;
    // Filled together with received_, one entry per delivery, with the thread the callback ran on.
    QList<QThread *> delivery_threads_;

    // Port 0 overrides whatever the caller set, so the system picks a free port and the tests
    // cannot meet a running instance or each other. Other options, such as the read deadline, pass
    // through.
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
        // A failed check in here returns from this helper only, not from the calling test, so the
        // callers use it as their last step.
        const QString sentinel = QStringLiteral("/tmp/sentinel.tmu");
        QVERIFY(try_send_to_existing(sentinel, port));
        QTRY_VERIFY(received_.contains(sentinel));
        // Gives a wrong delivery that is still on its way time to show up.
        QTest::qWait(50);
        // Compares the whole list, so a second delivery fails the test even if it repeats the
        // sentinel.
        QCOMPARE(received_, QStringList { sentinel });
    }

private slots:
    // Qt Test calls this before every test function and every data row.
    void init()
    {
        received_.clear();
        delivery_threads_.clear();
    }

    void requestBytes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        // The raw string holds the bytes as sent: each backslash of the path is doubled by JSON,
        // while the C++ literal of the path stands for single ones.
        QTest::newRow("windows path")
            << QStringLiteral("C:\\Work\\plan.tmu") << QByteArray(R"({"open": "C:\\Work\\plan.tmu"})");
        // The literal is split after \x9f because a hex escape takes in every hex digit that
        // follows, and the next letter is an "e".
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
        // Both directions are compared with fixed bytes, so an error that encoder and decoder
        // share cannot cancel itself out.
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
        // True means that the request was taken; the path itself reaches received_ later through
        // the event loop.
        QVERIFY(try_send_to_existing(path, server->port()));
        QTRY_COMPARE(received_, QStringList { path });
        // queued_on runs the work on the receiver's thread, not the listener's.
        QCOMPARE(delivery_threads_.first(), QThread::currentThread());
    }

    // None of these may reach the callback. Many are one step away from a valid request, so that
    // each row tests one rule.
    void ignoresBadRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("truncated") << QByteArray(R"({"open": "/a.tmu")");
        QTest::newRow("invalid utf-8") << QByteArray("{\"open\": \"/a\xff\xfe.tmu\"}");
        // C0 AF is a two-byte spelling of "/" (0x2F), which UTF-8 allows only in its one-byte
        // form.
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
        // The length is given because a plain literal would end at the NUL: 18 bytes of valid
        // request, the NUL and a brace make 20.
        QTest::newRow("raw NUL") << QByteArray("{\"open\": \"/a.tmu\"}\0{", 20);
        QTest::newRow("trailing text") << QByteArray(R"({"open": "/a.tmu"} x)");
        QTest::newRow("two objects") << QByteArray(R"({"open": "/a.tmu"}{"open": "/b.tmu"})");
        // 60000 open brackets, for a parser that would recurse once per level.
        QTest::newRow("deep nesting") << QByteArray(R"({"x": )") + QByteArray(60000, '[');
        // Well formed, with a path of 70001 characters, so its length alone has to rule it out.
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
        // Closes only after pending bytes are written, so the server gets the complete request and
        // then the end of the connection.
        s->disconnectFromHost();
        // The close may be complete already, and then there is nothing to wait for.
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(1000);
        expect_only_sentinel(server->port());
    }

    // A stalled client is cut off at the deadline and never delays a hand-off.
    void stalledClientsAreCutOff_data()
    {
        QTest::addColumn<bool>("drip");
        // The dripping client sends a byte every 100 ms, so a deadline of 300 ms that restarted
        // with each byte would not run out while it sends. The row passes only if the deadline
        // covers the whole request.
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
        // These are 25 bytes, so at one byte per 100 ms the request would take about 2.5 s, far
        // beyond the deadline of 300 ms.
        const QByteArray slow = encode_open_request(QStringLiteral("/tmp/slow.tmu"));
        qsizetype sent = 0;
        // Declared after the data its handler captures by reference, so it is destroyed first. It
        // fires only while the test runs its event loop, in the QTRY and qWait calls below.
        QTimer dripper;
        connect(&dripper, &QTimer::timeout, this, [&] {
            if (sent < slow.size() && stalled->state() == QAbstractSocket::ConnectedState)
                stalled->write(slow.mid(sent++, 1));
        });
        // Slow enough that the request cannot be complete long after the deadline, even when
        // a loaded machine (or Wine) runs the timers late.
        if (drip)
            dripper.start(100);

        QElapsedTimer t;
        t.start();
        QVERIFY(try_send_to_existing(QStringLiteral("/tmp/sentinel.tmu"), server->port()));
        // The limit lies below the deadline of 300 ms, so a server that served the sentinel only
        // after cutting off the stalled client would fail here.
        QVERIFY2(t.elapsed() < 250, "the hand-off waited for the stalled client");
        // The wait is far longer than the deadline, to allow for late timers on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(stalled->state() == QAbstractSocket::UnconnectedState, 10000);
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
        // The text is right but its last byte is missing, so the client has to give up waiting by
        // itself.
        QTest::newRow("no line feed") << QList<QByteArray> { "NORVANTA-TMU-IPC-v1" } << false;
        QTest::newRow("older version") << QList<QByteArray> { "NORVANTA-TMU-IPC-v0\n" } << false;
        // Starts with the full greeting; the bytes behind it make it a mismatch.
        QTest::newRow("greeting and more") << QList<QByteArray> { "NORVANTA-TMU-IPC-v1\nHELLO" } << false;
        // The one accepted row: the client has to join the pieces before it compares them.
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
        // Holds for a silent listener as well, so a new launch is not kept waiting long by a
        // stranger on the port.
        if (!accepted)
            QVERIFY2(t.elapsed() < 900, qPrintable(QString::number(t.elapsed())));
        // On a mismatch nothing at all is sent.
        QCOMPARE(foreign.received(), accepted ? encode_open_request(path) : QByteArray());
    }

    void socketTableRows_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("local_port");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<int>("remote_port");
        QTest::addColumn<int>("uid"); // -1: no row
        // Ports are in hex to match the table text below. Two rows have this local end, so the
        // remote end has to take part in the match.
        QTest::newRow("listener's end, not its listening row")
            << "127.0.0.1" << 0xBB5D << "127.0.0.1" << 0xD431 << 0;
        QTest::newRow("client's end") << "127.0.0.1" << 0xD431 << "127.0.0.1" << 0xBB5D << 1000;
        QTest::newRow("listening row") << "127.0.0.1" << 0xBB5D << "0.0.0.0" << 0 << 0;
        QTest::newRow("ipv4-mapped in the ipv6 table")
            << "127.0.0.1" << 0xD500 << "127.0.0.1" << 0xBB5D << 1001;
        QTest::newRow("ipv6") << "::1" << 8080 << "::" << 0 << 33;
        QTest::newRow("other port") << "127.0.0.1" << 0xD432 << "127.0.0.1" << 0xBB5D << -1;
        QTest::newRow("other remote") << "127.0.0.1" << 0xD431 << "127.0.0.2" << 0xBB5D << -1;
        // Both ends match row 3 of the table, but that row stops before its uid column.
        QTest::newRow("truncated row") << "127.0.0.1" << 0x0016 << "127.0.0.1" << 0x0017 << -1;
    }
    void socketTableRows()
    {
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("the sample tables are in little-endian word order");
        QFETCH(QString, local);
        QFETCH(int, local_port);
        QFETCH(QString, remote);
        QFETCH(int, remote_port);
        QFETCH(int, uid);
        // Abridged from /proc/net/tcp and /proc/net/tcp6.
        const QByteArray table
            = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
              "inode\n"
              "   0: 0100007F:BB5D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
              "3238 1\n"
              "   1: 0100007F:BB5D 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 "
              "4417 1\n"
              "   2: 0100007F:D431 0100007F:BB5D 01 00000000:00000000 00:00000000 00000000  1000        0 "
              "4416 1\n"
              "   3: 0100007F:0016 0100007F:0017 01 00000000:00000000\n"
              "  sl  local_address                         remote_address                        st "
              "tx_queue\n"
              "   0: 0000000000000000FFFF00000100007F:D500 0000000000000000FFFF00000100007F:BB5D 01 "
              "00000000:00000000 00:00000000 00000000  1001        0 5120 1\n"
              "   1: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
              "00000000:00000000 00:00000000 00000000    33        0 5121 1\n";
        // Both tables go in as one text, so the second header line stands between rows and has to
        // be passed over.
        const std::optional<quint32> found = socket_uid_in_table(table,
            { QHostAddress(local), quint16(local_port) }, { QHostAddress(remote), quint16(remote_port) });
        // A missing row is nullopt and not 0, because uid 0 is a real owner.
        QCOMPARE(found, uid < 0 ? std::nullopt : std::optional<quint32>(quint32(uid)));
    }

    // Every way of finding a live socket's owner agrees, for both ends of a connection.
    void liveSocketOwner()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // Both ends belong to this process, so every lookup has to name it, whichever end is asked
        // for.
        QVERIFY(client.waitForConnected(1000) && server.waitForNewConnection(1000));
        const TcpEnd ours { client.localAddress(), client.localPort() };
        const TcpEnd theirs { client.peerAddress(), client.peerPort() };
#ifndef Q_OS_WIN
        const std::optional<quint32> me(quint32(::geteuid()));
#endif
        for (const auto &[local, remote] : { std::pair { ours, theirs }, std::pair { theirs, ours } }) {
#ifdef Q_OS_WIN
            // Both rows are found, with their ports in the table's byte order.
            const std::optional<quint32> pid = socket_pid_from_tables(local, remote);
            // Ends the test when there is no row, before the value is read below.
            QVERIFY(pid);
            if (!running_under_wine()) // Wine names no owner for a socket only the Wine server has handled
                QCOMPARE(*pid, quint32(QCoreApplication::applicationPid()));
#else
            QCOMPARE(socket_uid_by_query(local, remote), me);
            QCOMPARE(socket_uid_from_tables(local, remote), me);
#endif
            QVERIFY(tcp_socket_is_ours(local, remote));
        }
        // Flipping the lowest bit gives a neighbouring port that differs from the client's and
        // stays in range: 50000 becomes 50001, and 50001 becomes 50000.
        const TcpEnd nobody { QHostAddress::LocalHost, quint16(client.localPort() ^ 1) };
#ifdef Q_OS_WIN
        QCOMPARE(socket_pid_from_tables(nobody, theirs), std::nullopt);
#else
        QCOMPARE(socket_uid_by_query(nobody, theirs), std::nullopt);
        QCOMPARE(socket_uid_from_tables(nobody, theirs), std::nullopt);
#endif
        // An end whose owner cannot be found counts as not ours.
        QVERIFY(!tcp_socket_is_ours(nobody, theirs));
    }

    // Another user's process is neither served nor handed to: its launch opens the file itself.
    void otherUserIsRefused()
    {
        if (!can_run_as_other_user())
            QSKIP("runs a peer as another user: needs root on Unix");
        auto server = start();
        const QString port = QString::number(server->port());
        auto send = start_as_other_user({ QStringLiteral("send"), port, QStringLiteral("/tmp/theirs.tmu") });
        QCOMPARE(exit_code_of(*send), 1);
        auto raw = start_as_other_user({ QStringLiteral("raw"), port });
        QCOMPARE(exit_code_of(*raw), 1); // no greeting, and its request is not read
        // Shows that neither path of the other user was delivered and that the server still serves
        // its own user.
        expect_only_sentinel(server->port());
    }

    void clientSkipsOtherUsersListener()
    {
        if (!can_run_as_other_user())
            QSKIP("runs a peer as another user: needs root on Unix");
        // Their running instance: our path must not open in their window.
        auto listener = start_as_other_user({ QStringLiteral("listen") });
        QVERIFY(listener->waitForReadyRead(5000));
        const QByteArray line = listener->readLine().trimmed();
        // mid(5) cuts off "port ", so "port 40123" gives 40123; text that is no number gives 0 and
        // fails here.
        QVERIFY2(line.startsWith("port ") && line.mid(5).toInt() > 0, line.constData());
        QVERIFY(!try_send_to_existing(QStringLiteral("/tmp/ours.tmu"), quint16(line.mid(5).toInt())));
        QTest::qWait(100);
        // The listen role stays in its event loop until it is killed. The port line has been read
        // already, so any output left over would be an "open" line for our path.
        listener->kill();
        listener->waitForFinished(5000);
        QCOMPARE(listener->readAllStandardOutput(), QByteArray());

        // A listener that greets like ours but runs as another user gets nothing either.
        ForeignListener foreign({ QByteArray(IPC_MAGIC) });
        // The roles are swapped here: the listener runs as the test's own user and the sender as
        // the other one.
        auto send = start_as_other_user(
            { QStringLiteral("send"), QString::number(foreign.port()), QStringLiteral("/tmp/theirs.tmu") });
        QCOMPARE(exit_code_of(*send), 1);
        QCOMPARE(foreign.received(), QByteArray());
    }

    // Silent clients never make a launch miss the running instance.
    void silentClientsDoNotLockOut_data()
    {
        QTest::addColumn<int>("silent");
        QTest::newRow("16") << 16;
        QTest::newRow("more than the listener holds") << 150;
    }
    void silentClientsDoNotLockOut()
    {
        QFETCH(int, silent);
        auto server = start();
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < silent; ++i) {
            // The vector keeps each socket open to the end of the test. Each one also has to be
            // greeted, even when 149 are open before it.
            idle.push_back(connect_greeted(server->port()));
            QVERIFY2(idle.back(), qPrintable(QStringLiteral("connection %1 was not greeted").arg(i)));
        }
        expect_only_sentinel(server->port());
    }

    void clientWithoutListener()
    {
        // Binds a port to learn a free number and releases it at the end of the block, so that
        // nothing listens there afterwards.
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
        // The start still returns an object when the port is taken, so the caller has to ask
        // is_listening(); port() is then 0.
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
        // Copied now, because the server is gone when the port is tried again below.
        const quint16 port = server->port();
        auto idle = connect_greeted(port); // an open connection must not hold it up
        QVERIFY(idle);
        QElapsedTimer t;
        t.start();
        // Destroying the server is what stops it; the greeted client is still connected at this
        // point.
        server.reset();
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!try_send_to_existing(QStringLiteral("/tmp/plan.tmu"), port));
    }
};

int run_ipc_tests(int argc, char **argv)
{
    IpcTest t;
    // Returns the number of failed tests, so 0 means that all passed.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_ipc.moc"
