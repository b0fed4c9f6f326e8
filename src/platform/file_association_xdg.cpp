#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

#include "file_association_impl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace tmu::detail {

namespace {

    QString base_dir(const char *variable, const QString &fallback)
    {
        // XDG base directories ignore relative values.
        const QString value = qEnvironmentVariable(variable);
        // An unset variable reads as an empty string, which is not absolute either, so it takes
        // the fallback too.
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QDir::homePath() + fallback;
    }

    QString data_home()
    {
        return base_dir("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    }
    QString config_home()
    {
        return base_dir("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    }

    // Quotes are escaped along with <, > and &, so the result fits both element text and the
    // double-quoted attributes of mime_package.
    QString xml_escaped(const QString &s)
    {
        return s.toHtmlEscaped();
    }

    // A desktop entry value: backslash and line breaks escaped.
    QString entry_value(QString s)
    {
        // Backslashes must go first: done later, this would double the ones that the line-break
        // and tab replacements insert.
        s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        s.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        return s;
    }

    // The Exec value: the program as one quoted argument, then %f. Quoting
    // escapes " ` $ \ first, the value's own escaping doubles backslashes again,
    // and a literal % is written %%. A path with control characters cannot be
    // expressed reliably, so there is none.
    std::optional<QString> exec_value(const QString &exe)
    {
        QString quoted;
        // For /opt/a$b the loop yields /opt/a\$b, and entry_value then makes it "/opt/a\\$b"
        // within its quotes. A folder named 50% becomes 50%%.
        for (const QChar c : exe) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return std::nullopt;
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            if (c == QLatin1Char('%'))
                quoted += QLatin1Char('%');
            quoted += c;
        }
        // The field code is appended after the escaping and outside the quotes, so its % stays
        // single and the desktop replaces it with the file to open.
        return entry_value(QLatin1Char('"') + quoted + QLatin1Char('"')) + QStringLiteral(" %f");
    }

    // The value of `key` in the [Desktop Entry] group of an existing entry.
    std::optional<QString> stored_value(const QString &path, const QByteArray &key)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        bool in_main_group = false;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith('[')) {
                in_main_group = line == "[Desktop Entry]";
            } else if (in_main_group && line.startsWith(key)) {
                const qsizetype eq = line.indexOf('=');
                if (eq > 0 && line.left(eq).trimmed() == key)
                    return QString::fromUtf8(line.mid(eq + 1).trimmed());
            }
        }
        return std::nullopt;
    }

    bool write_file(const QString &path, const QByteArray &content)
    {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        // Keep a user's symlinked file (dotfile managers) a symlink.
        const QFileInfo info(path);
        QSaveFile f(info.isSymLink() && info.exists() ? info.canonicalFilePath() : path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // The result of write needs no check here: QSaveFile remembers a write error and commit
        // then returns false, leaving the previous file in place.
        f.write(content);
        return f.commit();
    }

    // One package for all types, named after the first, so that it replaces what an earlier
    // version wrote for its projects alone.
    QString package_name(const FileAssociation &a)
    {
        return QString(a.types.first().mime_type).replace(QLatin1Char('/'), QLatin1Char('-'))
            + QStringLiteral(".xml");
    }

    QByteArray mime_package(const FileAssociation &a)
    {
        QString types;
        // Projects and links alike are JSON.
        for (const FileType &t : a.types)
            types += QStringLiteral("  <mime-type type=\"%1\">\n"
                                    "    <comment>%2</comment>\n"
                                    "    <sub-class-of type=\"application/json\"/>\n"
                                    "    <glob pattern=\"*%3\"/>\n"
                                    "  </mime-type>\n")
                         .arg(xml_escaped(t.mime_type), xml_escaped(t.type_name), xml_escaped(t.ext));
        return (
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n")
            + types + QStringLiteral("</mime-info>\n"))
            .toUtf8();
    }

    // The MimeType value: every type, each ended by ';'.
    QString mime_list(const FileAssociation &a)
    {
        QString list;
        for (const FileType &t : a.types)
            list += t.mime_type + QLatin1Char(';');
        return list;
    }

    QByteArray desktop_entry(const FileAssociation &a, const QString &exec)
    {
        // Hidden from menus: like the registry entry, it only opens documents.
        return QStringLiteral("[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=%1\n"
                              "Exec=%2\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "MimeType=%3\n")
            .arg(entry_value(a.app_name), exec, mime_list(a))
            .toUtf8();
    }

    // mimeapps.list with `mime`=`desktop_id` under [Default Applications]; every
    // other line stays as it was.
    QByteArray with_default_app(const QByteArray &existing, const QString &mime, const QString &desktop_id)
    {
        const QByteArray key = mime.toUtf8();
        const QByteArray entry = key + '=' + desktop_id.toUtf8() + ';';
        QList<QByteArray> lines = existing.split('\n');
        // Text ending in a newline splits into a last empty piece, dropped here because the final
        // join adds that newline back. Empty input also splits into one empty piece, so it leaves
        // no lines at all.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QList<QByteArray> out;
        bool in_defaults = false;
        bool placed = false;
        for (const QByteArray &line : lines) {
            const QByteArray t = line.trimmed();
            if (t.startsWith('[')) {
                in_defaults = t == "[Default Applications]";
                out << line;
                // Only the first [Default Applications] header receives the entry. If the group
                // appears again, its old lines for this type are still removed, so no second
                // default competes with the new one.
                if (in_defaults && !placed) {
                    out << entry;
                    placed = true;
                }
                continue;
            }
            const qsizetype eq = t.indexOf('=');
            // Both sides are trimmed, so "mime = x.desktop" matches as well. The same key in
            // another group, such as [Added Associations], is kept because in_defaults is false
            // there.
            if (in_defaults && eq > 0 && t.left(eq).trimmed() == key)
                continue; // replaced by the entry above
            out << line;
        }
        // Without such a group, one is appended, set off by a blank line unless the text is empty
        // or already ends in one.
        if (!placed) {
            if (!out.isEmpty() && !out.last().trimmed().isEmpty())
                out << QByteArray();
            out << "[Default Applications]" << entry;
        }
        return out.join('\n') + '\n';
    }

    // Blocks the caller for up to about 11 seconds per tool: 10 to finish, then 1 after the kill.
    // A tool that is not installed, fails or hangs changes nothing in the result, since the files
    // are already written.
    void run_tool(const QString &name, const QString &argument)
    {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty())
            return;
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, { argument });
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
        }
    }

    bool valid_names(const FileAssociation &a)
    {
        // These end up in file names and list keys.
        static const QRegularExpression ext(QStringLiteral("^\\.[A-Za-z0-9_+-]+$"));
        static const QRegularExpression mime(QStringLiteral("^[a-z0-9.+-]+/[A-Za-z0-9.+_-]+$"));
        static const QRegularExpression desktop(QStringLiteral("^[A-Za-z0-9_.-]+\\.desktop$"));
        return desktop.match(a.desktop_id).hasMatch()
            && std::all_of(a.types.begin(), a.types.end(), [](const FileType &t) {
                   return ext.match(t.ext).hasMatch() && mime.match(t.mime_type).hasMatch();
               });
    }

} // namespace

AssociationResult register_native(const FileAssociation &assoc)
{
    const std::optional<QString> exec = exec_value(assoc.executable);
    if (!exec || !valid_names(assoc))
        return AssociationResult::Failed;

    const QString data = data_home();
    const QString mime_dir = data + QStringLiteral("/mime");
    const QString apps_dir = data + QStringLiteral("/applications");
    const QString entry_path = apps_dir + QLatin1Char('/') + assoc.desktop_id;
    // An entry from a version that knew fewer types is written again with them all.
    if (stored_value(entry_path, "Exec") == *exec && stored_value(entry_path, "MimeType") == mime_list(assoc))
        return AssociationResult::Unchanged;

    const QString package_path = mime_dir + QStringLiteral("/packages/") + package_name(assoc);
    if (!write_file(package_path, mime_package(assoc)))
        return AssociationResult::Failed;

    const QString list_path = config_home() + QStringLiteral("/mimeapps.list");
    QByteArray list;
    if (QFile f(list_path); f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return AssociationResult::Failed; // never clobber a list we cannot read
        list = f.readAll();
    }
    // Each goes first in its group: the last type placed first keeps them in order.
    for (auto t = assoc.types.crbegin(); t != assoc.types.crend(); ++t)
        list = with_default_app(list, t->mime_type, assoc.desktop_id);
    if (!write_file(list_path, list))
        return AssociationResult::Failed;

    // Last: the entry's Exec line is what the next start compares with.
    if (!write_file(entry_path, desktop_entry(assoc, *exec)))
        return AssociationResult::Failed;

    run_tool(QStringLiteral("update-mime-database"), mime_dir);
    run_tool(QStringLiteral("update-desktop-database"), apps_dir);
    return AssociationResult::Written;
}

} // namespace tmu::detail

#endif
