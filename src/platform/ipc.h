#pragma once

// Single-instance hand-off: a second launch with a file argument passes the
// path to the running instance over TCP on 127.0.0.1 and ends.
//
// Wire protocol (one connection per file):
//   1. the client connects to 127.0.0.1:IPC_PORT;
//   2. the listener sends the 20 bytes of IPC_MAGIC at once;
//   3. the client compares them; on a mismatch it closes without sending;
//   4. the client sends {"open": "<absolute path>"} (UTF-8, every non-ASCII
//      character as a \u escape, one blank after the colon) and closes;
//   5. the listener reads until the client has closed, then closes too.
//      There is no reply beyond the greeting.
//
// Both ends talk only to processes of their own user (on Windows: their own
// user in their own session), found from the system's table of TCP sockets:
// the listener closes another user's connection without a greeting, and the
// client sends nothing to another user's listener, so each user's launch
// opens in that user's own window.
//
// Typical use in main():
//
//   if (!path.isEmpty() && tmu::try_send_to_existing(path))
//       return 0;
//   ...
//   TMUApp window;                              // must outlive `ipc`
//   auto ipc = tmu::start_ipc_server(tmu::queued_on(&window, [&window](const QString &p) {
//       window.open_from_ipc(p);
//   }));
//   ...
//   return app.exec();                          // `ipc` stops before `window` dies

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace tmu {

inline constexpr quint16 IPC_PORT = 47901;
// "NORVANTA-TMU-IPC-v1" and a line feed: 20 bytes.
inline constexpr char IPC_MAGIC[] = "NORVANTA-TMU-IPC-v1\n";
inline constexpr qsizetype IPC_MAGIC_SIZE = sizeof(IPC_MAGIC) - 1;
// Larger requests are dropped unread; no real path comes near it.
inline constexpr qsizetype IPC_MAX_REQUEST = 64 * 1024;

using OpenRequestHandler = std::function<void(const QString &path)>;

// The request bytes for `path`: {"open": "..."} in the compact ASCII-only form.
QByteArray encode_open_request(const QString &path);

// The path of a request, or nothing when the bytes are not valid UTF-8, not a
// JSON object, or "open" is missing, empty, not a string or holds a NUL.
std::optional<QString> decode_open_request(const QByteArray &bytes);

// Offers `path` to a running instance. True only when a listener of this
// user answered with IPC_MAGIC and the whole request was written; false on
// anything else (nothing listening, another program or another user's
// instance on the port, time-out, request too large). Connecting and the
// greeting share one `timeout_ms` budget, so a foreign listener that stays
// silent costs at most that long. Blocking; call it from any thread, no event
// loop needed.
bool try_send_to_existing(const QString &path, quint16 port = IPC_PORT, int timeout_ms = 800);

struct IpcServerOptions {
    quint16 port = IPC_PORT; // 0 picks a free port (tests)
    // Per connection, counted from accept: a client that has not closed by
    // then is cut off and its bytes dropped.
    int read_deadline_ms = 3000;
    // Connections held at the same time. Every connection is greeted at once;
    // when this many are open, the oldest is cut off to make room, so clients
    // that never finish cannot lock out the next launch.
    int max_connections = 64;
};

class IpcServer;

// Starts the listener on 127.0.0.1 and returns once the bind has been tried
// (a few milliseconds). `on_open_request` runs on the listener thread, once
// per valid request, and must only hand the path over: wrap the real work
// with queued_on(). Exceptions it throws are swallowed. Bad requests are
// ignored silently and the listener goes on serving. Keep the handle for as
// long as the listener should run. Needs a QCoreApplication (the listener
// thread runs a Qt event loop).
std::unique_ptr<IpcServer> start_ipc_server(
    OpenRequestHandler on_open_request, const IpcServerOptions &options = {});

// The running listener. It lives on its own thread with its own event loop
// and serves connections side by side, so a stalled client never delays the
// next one. Destroying the handle stops the thread promptly; it never keeps
// the process alive beyond its owner.
class IpcServer {
public:
    ~IpcServer();
    IpcServer(const IpcServer &) = delete;
    IpcServer &operator=(const IpcServer &) = delete;

    // False when binding failed (port taken, no loopback): this instance then
    // simply has no listener.
    bool is_listening() const { return port_ != 0; }
    // The bound port, 0 when not listening.
    quint16 port() const { return port_; }

private:
    friend std::unique_ptr<IpcServer> start_ipc_server(OpenRequestHandler, const IpcServerOptions &);
    class Thread;
    IpcServer();
    std::unique_ptr<Thread> thread_;
    quint16 port_ = 0;
};

// A handler callable from any thread that queues `fn(path)` on `receiver`'s
// thread (Qt::QueuedConnection, run at its next event processing). The
// receiver must outlive every caller of the result; for the listener, destroy
// the IpcServer first.
OpenRequestHandler queued_on(QObject *receiver, OpenRequestHandler fn);

} // namespace tmu
