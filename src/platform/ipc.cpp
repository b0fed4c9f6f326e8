#include "ipc.h"

#include "model/json_writer.h"
#include "socket_owner.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <atomic>
#include <cstring>
#include <string>

namespace tmu {

namespace {

    QByteArray magic()
    {
        return QByteArray::fromRawData(IPC_MAGIC, IPC_MAGIC_SIZE);
    }

    int remaining_ms(const QDeadlineTimer &deadline)
    {
        return int(qMax<qint64>(0, deadline.remainingTime()));
    }

    // SAX reading: no tree is built, so deep nesting cannot exhaust the stack.
    // The first "open" member of the root object decides.
    struct OpenRequestHandlerSax : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, OpenRequestHandlerSax> {
        int depth = 0;
        bool expect_open = false;
        bool decided = false;
        bool is_string = false;
        std::string open;

        bool value(bool string, const char *s = nullptr, rapidjson::SizeType n = 0, bool container = false)
        {
            if (depth == 0 && !container)
                return false; // root is not an object
            if (expect_open) {
                expect_open = false;
                decided = true;
                is_string = string;
                if (string)
                    open.assign(s, n);
            }
            return true;
        }
        bool Default() { return value(false); }
        bool String(const char *s, rapidjson::SizeType n, bool) { return value(true, s, n); }
        bool Key(const char *s, rapidjson::SizeType n, bool)
        {
            if (depth == 1 && !decided && n == 4 && std::memcmp(s, "open", 4) == 0)
                expect_open = true;
            return true;
        }
        bool StartObject()
        {
            if (!value(false, nullptr, 0, true))
                return false;
            ++depth;
            return true;
        }
        bool EndObject(rapidjson::SizeType)
        {
            --depth;
            return true;
        }
        bool StartArray()
        {
            if (depth == 0 || !value(false))
                return false;
            ++depth;
            return true;
        }
        bool EndArray(rapidjson::SizeType)
        {
            --depth;
            return true;
        }
    };

    class Connection;
    using ConnectionList = QList<Connection *>;

    // One accepted connection: greet, collect until the peer closes, hand over.
    class Connection : public QObject {
    public:
        Connection(QTcpSocket *socket, const OpenRequestHandler &handler, int deadline_ms,
            ConnectionList *live, QObject *parent)
            : QObject(parent)
            , socket_(socket)
            , handler_(handler)
            , live_(live)
        {
            live_->append(this);
            socket_->setParent(this);
            QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { on_read(); });
            QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(true); });
            QObject::connect(
                socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
                    if (e != QAbstractSocket::RemoteHostClosedError)
                        finish(false);
                });
            // A client that never closes would otherwise hold its slot for good.
            QTimer::singleShot(deadline_ms, this, [this] { finish(false); });
            socket_->write(magic());
            socket_->flush();
        }
        ~Connection() override { live_->removeOne(this); }

        // Cuts the connection off without handing anything over.
        void drop() { finish(false); }

    private:
        void on_read()
        {
            if (done_)
                return;
            buffer_ += socket_->readAll();
            if (buffer_.size() > IPC_MAX_REQUEST)
                finish(false);
        }

        void finish(bool deliver)
        {
            if (done_)
                return;
            done_ = true;
            live_->removeOne(this); // no longer holds a place
            if (deliver)
                buffer_ += socket_->readAll();
            socket_->abort();
            if (deliver && buffer_.size() <= IPC_MAX_REQUEST) {
                if (const auto path = decode_open_request(buffer_)) {
                    try {
                        handler_(*path);
                    } catch (...) {
                        // The listener thread must survive whatever the handler does.
                    }
                }
            }
            deleteLater();
        }

        QTcpSocket *socket_;
        const OpenRequestHandler &handler_;
        ConnectionList *live_;
        QByteArray buffer_;
        bool done_ = false;
    };

} // namespace

QByteArray encode_open_request(const QString &path)
{
    JsonWriter::Style style;
    style.indent = -1;
    style.ascii_only = true;
    JsonWriter w(style);
    w.begin_object();
    w.member(QStringLiteral("open"), path);
    w.end_object();
    return w.bytes();
}

std::optional<QString> decode_open_request(const QByteArray &bytes)
{
    // A raw NUL would read as the end of input to the parser.
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    OpenRequestHandlerSax sax;
    rapidjson::MemoryStream in(bytes.constData(), size_t(bytes.size()));
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    if (!reader.Parse<flags>(in, sax) || !sax.decided || !sax.is_string || sax.open.empty())
        return std::nullopt;
    if (sax.open.find('\0') != std::string::npos)
        return std::nullopt;
    // The parser lets an unpaired \udc00 through as invalid UTF-8; refuse it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = utf8(QByteArrayView(sax.open.data(), qsizetype(sax.open.size())));
    if (utf8.hasError())
        return std::nullopt;
    return path;
}

bool try_send_to_existing(const QString &path, quint16 port, int timeout_ms)
{
    const QByteArray request = encode_open_request(path);
    if (request.size() > IPC_MAX_REQUEST)
        return false; // the listener would drop it; better to open it here

    QTcpSocket socket;
    const QDeadlineTimer greeting_deadline(timeout_ms);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(remaining_ms(greeting_deadline)))
        return false;

    QByteArray greeting;
    while (greeting.size() < IPC_MAGIC_SIZE) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining_ms(greeting_deadline)))
            break;
        greeting += socket.read(IPC_MAGIC_SIZE - greeting.size());
        if (!magic().startsWith(greeting))
            break; // another program's banner: no need to wait out the time-out
    }
    // Ours sends the greeting and then waits; anything else is another program.
    if (greeting != magic() || socket.bytesAvailable() > 0) {
        socket.abort();
        return false;
    }
    // The path goes only to an instance of this user: another user's window must not open it.
    if (!tcp_socket_is_ours(
            { socket.peerAddress(), socket.peerPort() }, { socket.localAddress(), socket.localPort() })) {
        socket.abort();
        return false;
    }

    const QDeadlineTimer send_deadline(timeout_ms);
    if (socket.write(request) != request.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining_ms(send_deadline)))
            return false;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(remaining_ms(send_deadline));
    return true;
}

class IpcServer::Thread : public QThread {
public:
    Thread(OpenRequestHandler handler, const IpcServerOptions &options)
        : handler_(std::move(handler))
        , options_(options)
    {
        setObjectName(QStringLiteral("ipc-listener"));
    }

    QSemaphore bound;
    std::atomic<quint16> port { 0 };

protected:
    void run() override
    {
        ConnectionList live; // oldest first
        {
            QTcpServer server;
            server.setListenBacklogSize(5);
            if (!server.listen(QHostAddress(QHostAddress::LocalHost), options_.port)) {
                bound.release();
                return;
            }
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
                while (QTcpSocket *s = server.nextPendingConnection()) {
                    // Another user's process gets no greeting: its launch then opens the file itself.
                    if (!tcp_socket_is_ours(
                            { s->peerAddress(), s->peerPort() }, { s->localAddress(), s->localPort() })) {
                        s->abort();
                        s->deleteLater();
                        continue;
                    }
                    // Clients that never finish must not lock out the next launch: the oldest
                    // makes room, and a real client has long sent its request by then.
                    while (!live.isEmpty() && live.size() >= qMax(1, options_.max_connections))
                        live.first()->drop();
                    new Connection(s, handler_, options_.read_deadline_ms, &live, &server);
                }
            });
            port = server.serverPort();
            bound.release();
            exec();
        }
    }

private:
    OpenRequestHandler handler_;
    IpcServerOptions options_;
};

IpcServer::IpcServer() = default;

IpcServer::~IpcServer()
{
    if (thread_) {
        thread_->quit();
        thread_->wait();
    }
}

std::unique_ptr<IpcServer> start_ipc_server(
    OpenRequestHandler on_open_request, const IpcServerOptions &options)
{
    std::unique_ptr<IpcServer> server(new IpcServer);
    server->thread_ = std::make_unique<IpcServer::Thread>(std::move(on_open_request), options);
    server->thread_->start();
    // Binding takes microseconds; waiting for it lets the caller ask is_listening().
    server->thread_->bound.acquire();
    server->port_ = server->thread_->port;
    return server;
}

OpenRequestHandler queued_on(QObject *receiver, OpenRequestHandler fn)
{
    return [receiver, fn = std::move(fn)](const QString &path) {
        QMetaObject::invokeMethod(
            receiver, [fn, path] { fn(path); }, Qt::QueuedConnection);
    };
}

} // namespace tmu
