#pragma once

// Who owns the other end of a loopback TCP connection. The hand-off must only
// talk to processes of the same user: on a shared machine every user's
// processes reach the same 127.0.0.1 port.

#include <QByteArrayView>
#include <QHostAddress>
#include <QtGlobal>

#include <optional>

namespace tmu {

// One end of a TCP connection.
struct TcpEnd {
    QHostAddress address;
    quint16 port = 0;
};

// In the text of the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6,
// either or both), the uid of the socket whose local end is `local` and whose
// remote end is `remote`; nothing when no row matches. An IPv4 end also
// matches its IPv4-mapped form in the IPv6 table. Addresses are read in the
// kernel's layout: 32-bit words in this machine's byte order.
std::optional<quint32> socket_uid_in_table(QByteArrayView table, const TcpEnd &local, const TcpEnd &remote);

#ifndef Q_OS_WIN
// The uid of the TCP socket on this machine with local end `local` and
// remote end `remote`, read from the socket tables (socket_uid_in_table) or
// asked of the kernel for that one socket (Linux sock_diag); nothing when it
// is not found or cannot be asked.
std::optional<quint32> socket_uid_from_tables(const TcpEnd &local, const TcpEnd &remote);
std::optional<quint32> socket_uid_by_query(const TcpEnd &local, const TcpEnd &remote);
#else
// True inside Wine, where a Windows process is a process of a Linux user.
bool running_under_wine();
// The owning process id that Windows' TCP tables give the socket with local end
// `local` and remote end `remote`; nothing when no row matches. Wine says 0 for
// a socket that only the Wine server has handled so far.
std::optional<quint32> socket_pid_from_tables(const TcpEnd &local, const TcpEnd &remote);
#endif

// True when the TCP socket on this machine with local end `local` and remote
// end `remote` belongs to a process of this user (on Windows: this user in
// this session; under Wine: this Linux user). False when it belongs to anyone
// else or cannot be found, so a caller that cannot tell refuses.
bool tcp_socket_is_ours(const TcpEnd &local, const TcpEnd &remote);

} // namespace tmu
