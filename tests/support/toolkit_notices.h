#pragma once

#include <QByteArray>
#include <QByteArrayList>

// A command's standard error without the toolkit's own notices that Wine alone brings out: Wine
// lacks a call that Windows' platform makes when the report command starts it, and the toolkit says
// so on standard error; Windows itself does not.
inline QByteArray without_toolkit_notices(const QByteArray &err)
{
#ifdef Q_OS_WIN
    QByteArrayList lines = err.split('\n');
    lines.removeIf([](const QByteArray &l) { return l.startsWith("qt.qpa.windows: "); });
    return lines.join('\n');
#else
    return err;
#endif
}
