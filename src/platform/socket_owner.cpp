#ifdef _WIN32
// winsock2 must come before windows.h, and both before iphlpapi.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on
#endif

#include "socket_owner.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtEndian>

#include <cstring>
#include <vector>

#ifdef Q_OS_LINUX
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace tmu {

namespace {

    // The kernel prints each 32-bit word of an address as the number its
    // bytes (network order) make when read in this machine's byte order.
    QByteArray kernel_words(const quint8 *bytes, int count)
    {
        QByteArray out;
        for (int i = 0; i < count; i += 4) {
            quint32 word;
            std::memcpy(&word, bytes + i, 4);
            out += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
        }
        return out;
    }

    // The forms in which `end` can appear in the tables: "ADDR:PORT" in the
    // IPv4 table, and for IPv4 also its mapped form in the IPv6 table.
    QList<QByteArray> table_keys(const TcpEnd &end)
    {
        const QByteArray port = ':' + QByteArray::number(end.port, 16).rightJustified(4, '0').toUpper();
        QList<QByteArray> keys;
        bool is_v4 = false;
        const quint32 v4 = end.address.toIPv4Address(&is_v4);
        if (is_v4) {
            const quint32 net = qToBigEndian(v4);
            keys << kernel_words(reinterpret_cast<const quint8 *>(&net), 4) + port;
        }
        if (end.address.protocol() == QAbstractSocket::IPv6Protocol || is_v4) {
            const Q_IPV6ADDR v6 = end.address.toIPv6Address();
            keys << kernel_words(v6.c, 16) + port;
        }
        return keys;
    }

#ifdef Q_OS_WIN
    std::vector<char> tcp_table(ULONG family)
    {
        DWORD size = 0;
        if (GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0)
            != ERROR_INSUFFICIENT_BUFFER)
            return {};
        // The table can grow between two calls; try a few times.
        std::vector<char> buf;
        for (int attempt = 0; attempt < 4; ++attempt) {
            buf.assign(size_t(size) + 4096, 0);
            size = DWORD(buf.size());
            const DWORD r = GetExtendedTcpTable(buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
            if (r == NO_ERROR)
                return buf;
            if (r != ERROR_INSUFFICIENT_BUFFER)
                return {};
        }
        return {};
    }

    struct TokenIdentity {
        std::vector<char> user; // a TOKEN_USER
        DWORD session = 0;
        bool valid = false;
    };

    TokenIdentity identity_of(HANDLE process)
    {
        TokenIdentity id;
        HANDLE token = nullptr;
        if (!OpenProcessToken(process, TOKEN_QUERY, &token))
            return id;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        if (size > 0) {
            id.user.assign(size, 0);
            DWORD len = 0;
            DWORD session = 0;
            if (GetTokenInformation(token, TokenUser, id.user.data(), size, &size)
                && GetTokenInformation(token, TokenSessionId, &session, sizeof session, &len)) {
                id.session = session;
                id.valid = true;
            }
        }
        CloseHandle(token);
        return id;
    }

    bool same_user_and_session(DWORD pid)
    {
        if (pid == GetCurrentProcessId())
            return true;
        if (pid == 0)
            return false; // the table's "no process": a closing connection's remnant
        // Another user's process may refuse to be opened: that counts as not ours.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!process)
            return false;
        const TokenIdentity theirs = identity_of(process);
        CloseHandle(process);
        const TokenIdentity ours = identity_of(GetCurrentProcess());
        if (!theirs.valid || !ours.valid)
            return false;
        const auto *a = reinterpret_cast<const TOKEN_USER *>(theirs.user.data());
        const auto *b = reinterpret_cast<const TOKEN_USER *>(ours.user.data());
        return EqualSid(a->User.Sid, b->User.Sid) && theirs.session == ours.session;
    }

    template <typename Fn> Fn wine_export(const wchar_t *module, const char *name)
    {
        const HMODULE m = GetModuleHandleW(module);
        // Through a plain function pointer type: GetProcAddress's own type does not fit.
        return m ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(m, name))) : nullptr;
    }

    // A file of the Linux host, read through the Windows path Wine gives it.
    QByteArray read_wine_host_file(const char *unix_path)
    {
        using ToDos = WCHAR *(CDECL *)(const char *);
        const auto to_dos = wine_export<ToDos>(L"kernel32.dll", "wine_get_dos_file_name");
        WCHAR *dos = to_dos ? to_dos(unix_path) : nullptr;
        if (!dos)
            return {};
        QFile f(QString::fromWCharArray(dos));
        HeapFree(GetProcessHeap(), 0, dos);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Under Wine every process has the same made-up Windows account, whichever Linux
    // user runs it, and Wine's table names no owner for a socket that only the Wine server
    // has handled yet: the host kernel's tables tell the Linux user instead.
    // Our Linux user: the effective uid, which the socket tables hold.
    std::optional<quint32> wine_host_uid()
    {
        // "Uid:\treal\teffective\tsaved\tfilesystem"
        for (const QByteArray &line : read_wine_host_file("/proc/self/status").split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            bool ok = false;
            const quint32 uid = f.size() >= 3 && f[0] == "Uid:" ? f[2].toUInt(&ok) : 0;
            if (ok)
                return uid;
        }
        return std::nullopt;
    }

    bool wine_socket_is_ours(const TcpEnd &local, const TcpEnd &remote)
    {
        static const std::optional<quint32> me = wine_host_uid();
        if (!me)
            return false;
        // Each table read walks the kernel's whole hash: the IPv6 one only when needed.
        std::optional<quint32> uid = socket_uid_in_table(read_wine_host_file("/proc/net/tcp"), local, remote);
        if (!uid)
            uid = socket_uid_in_table(read_wine_host_file("/proc/net/tcp6"), local, remote);
        return uid && *uid == *me;
    }
#endif

} // namespace

std::optional<quint32> socket_uid_in_table(QByteArrayView table, const TcpEnd &local, const TcpEnd &remote)
{
    const QList<QByteArray> local_keys = table_keys(local);
    const QList<QByteArray> remote_keys = table_keys(remote);
    // Row: "sl: local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
    const QByteArray text(table.data(), table.size());
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 8 || !f[0].endsWith(':'))
            continue;
        if (!local_keys.contains(f[1].toUpper()) || !remote_keys.contains(f[2].toUpper()))
            continue;
        bool ok = false;
        const quint32 uid = f[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

#ifndef Q_OS_WIN
std::optional<quint32> socket_uid_from_tables(const TcpEnd &local, const TcpEnd &remote)
{
    QByteArray table;
    for (const char *name : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile f(QString::fromLatin1(name));
        if (f.open(QIODevice::ReadOnly))
            table += f.readAll() + '\n';
    }
    return socket_uid_in_table(table, local, remote);
}

std::optional<quint32> socket_uid_by_query(const TcpEnd &local, const TcpEnd &remote)
{
#ifdef Q_OS_LINUX
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    timeval tv {};
    tv.tv_usec = 200 * 1000; // the kernel answers at once; this only bounds a surprise
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } req {};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.header.nlmsg_flags = NLM_F_REQUEST; // one socket by its ends, not a dump
    req.header.nlmsg_seq = 1;
    req.request.sdiag_protocol = IPPROTO_TCP;
    req.request.idiag_states = ~0u;
    req.request.id.idiag_sport = qToBigEndian(local.port);
    req.request.id.idiag_dport = qToBigEndian(remote.port);
    req.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    bool l4 = false, r4 = false;
    const quint32 la = local.address.toIPv4Address(&l4);
    const quint32 ra = remote.address.toIPv4Address(&r4);
    if (l4 && r4) {
        // Also finds an IPv6 socket connected through mapped addresses.
        req.request.sdiag_family = AF_INET;
        req.request.id.idiag_src[0] = qToBigEndian(la);
        req.request.id.idiag_dst[0] = qToBigEndian(ra);
    } else {
        req.request.sdiag_family = AF_INET6;
        std::memcpy(req.request.id.idiag_src, local.address.toIPv6Address().c, 16);
        std::memcpy(req.request.id.idiag_dst, remote.address.toIPv6Address().c, 16);
    }
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    std::optional<quint32> uid;
    if (::sendto(fd, &req, sizeof req, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(sizeof req)) {
        alignas(nlmsghdr) char buf[8192];
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        int len = got > 0 ? int(got) : 0;
        for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                uid = reinterpret_cast<const inet_diag_msg *>(NLMSG_DATA(h))->idiag_uid;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE)
                break;
        }
    }
    ::close(fd);
    return uid;
#else
    Q_UNUSED(local);
    Q_UNUSED(remote);
    return std::nullopt;
#endif
}
#endif

#ifdef Q_OS_WIN
bool running_under_wine()
{
    // Wine's ntdll has this export; Windows' never has.
    return wine_export<const char *(CDECL *)()>(L"ntdll.dll", "wine_get_version") != nullptr;
}

std::optional<quint32> socket_pid_from_tables(const TcpEnd &local, const TcpEnd &remote)
{
    bool l4 = false, r4 = false;
    const quint32 la = local.address.toIPv4Address(&l4);
    const quint32 ra = remote.address.toIPv4Address(&r4);
    if (l4 && r4) {
        const std::vector<char> buf = tcp_table(AF_INET);
        if (!buf.empty()) {
            const auto *t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buf.data());
            for (DWORD i = 0; i < t->dwNumEntries; ++i) {
                const MIB_TCPROW_OWNER_PID &row = t->table[i];
                if (row.dwLocalAddr == htonl(la) && ntohs(u_short(row.dwLocalPort)) == local.port
                    && row.dwRemoteAddr == htonl(ra) && ntohs(u_short(row.dwRemotePort)) == remote.port)
                    return row.dwOwningPid;
            }
        }
    }
    const Q_IPV6ADDR l6 = local.address.toIPv6Address();
    const Q_IPV6ADDR r6 = remote.address.toIPv6Address();
    const std::vector<char> buf = tcp_table(AF_INET6);
    if (!buf.empty()) {
        const auto *t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID *>(buf.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID &row = t->table[i];
            if (std::memcmp(row.ucLocalAddr, l6.c, 16) == 0 && ntohs(u_short(row.dwLocalPort)) == local.port
                && std::memcmp(row.ucRemoteAddr, r6.c, 16) == 0
                && ntohs(u_short(row.dwRemotePort)) == remote.port)
                return row.dwOwningPid;
        }
    }
    return std::nullopt;
}
#endif

bool tcp_socket_is_ours(const TcpEnd &local, const TcpEnd &remote)
{
#ifdef Q_OS_WIN
    if (running_under_wine())
        return wine_socket_is_ours(local, remote);
    const std::optional<quint32> pid = socket_pid_from_tables(local, remote);
    return pid && same_user_and_session(DWORD(*pid));
#else
    // Reading the whole tables costs milliseconds (the kernel walks every
    // hash bucket); asking for the one socket costs microseconds.
    std::optional<quint32> uid = socket_uid_by_query(local, remote);
    if (!uid)
        uid = socket_uid_from_tables(local, remote);
    return uid && *uid == quint32(::geteuid());
#endif
}

} // namespace tmu
