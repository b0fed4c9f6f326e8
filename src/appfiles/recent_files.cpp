/*
 * Keeps the list of recently used projects as a JSON array in the user folder, and picks file
 * names and starting folders for dialogs. Entries are either files or team addresses, told apart
 * by is_team_entry, and recent_entry puts both into one form so they can be compared by path_full.
 * Loading prunes the list and may write it back; push_recent builds on that to put an entry first.
 * Writing failures are thrown by save_recent_files, and the callers here that must carry on catch
 * them.
 */
#include "recent_files.h"

#include "app_paths.h"

#include "data_store.h"
#include "errors.h"
#include "json_writer.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <rapidjson/document.h>

namespace tmu {

namespace {

    constexpr int kMaxStored = 8;

    // Any failure to read or parse means "no list".
    bool read_list(rapidjson::Document &doc)
    {
        QString path;
        try {
            path = detail::recents_path();
        } catch (const std::exception &) {
            return false;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return false;
        // The iterative parser keeps deeply nested input from using up the call stack, and invalid
        // UTF-8 counts as a parse error.
        constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag
            | rapidjson::kParseIterativeFlag;
        doc.Parse<flags>(bytes.constData(), size_t(bytes.size()));
        return !doc.HasParseError();
    }

    // The value must be an object, which load_recent_files checks first. A missing member and one
    // that isn't a string both give an empty string.
    QString string_member(const rapidjson::Value &obj, const char *name)
    {
        const auto it = obj.FindMember(name);
        if (it == obj.MemberEnd() || !it->value.IsString())
            return {};
        return QString::fromUtf8(it->value.GetString(), qsizetype(it->value.GetStringLength()));
    }

} // namespace

// Creates the user folder if needed, so even reading the list can make it.
QString detail::recents_path()
{
    const QString dir = detail::user_dir();
    if (!QDir().mkpath(dir))
        throw WriteError(QStringLiteral("Could not create the folder %1").arg(shown_path(dir)));
    return QDir::toNativeSeparators(dir + QStringLiteral("/recent_files.json"));
}

bool is_team_entry(const QString &path_full)
{
    return path_full.startsWith(QLatin1String("postgresql://"))
        || path_full.startsWith(QLatin1String("postgres://"));
}

RecentFile recent_entry(const QString &path)
{
    if (is_team_entry(path)) {
        // The part after the first # is the project, percent-decoded for display: "#Line%20A"
        // gives the name "Line A". path_full keeps the encoded original.
        const qsizetype hash = path.indexOf(QLatin1Char('#'));
        const QString address = hash < 0 ? path : path.first(hash);
        const QString project = hash < 0 ? QString() : QUrl::fromPercentEncoding(path.mid(hash + 1).toUtf8());
        return { project, address, path };
    }
    // Files are made absolute here, so a relative and a full spelling of the same path compare
    // equal.
    const QString full = absolute_path(path);
    const QFileInfo fi(QDir::fromNativeSeparators(full));
    return { fi.fileName(), QDir::toNativeSeparators(fi.absolutePath()), full };
}

std::vector<RecentFile> load_recent_files(int limit)
{
    rapidjson::Document doc;
    if (!read_list(doc) || !doc.IsArray())
        return {};

    std::vector<RecentFile> kept;
    QSet<QString> seen;
    for (const auto &item : doc.GetArray()) {
        if (!item.IsObject())
            continue;
        QString p = string_member(item, "path_full");
        if (p.isEmpty())
            p = string_member(item, "path");
        if (p.isEmpty())
            continue;
        RecentFile e = recent_entry(p);
        // The first of several equal entries wins, which is the newest because push_recent inserts
        // at the front. Team entries skip the existence test, since they name no local file.
        if (seen.contains(e.path_full)
            || (!is_team_entry(e.path_full) && !QFileInfo::exists(QDir::fromNativeSeparators(e.path_full))))
            continue;
        seen.insert(e.path_full);
        kept.push_back(std::move(e));
    }
    // Done before the limit is applied, so a short request never shortens the stored list. With 8
    // stored, 2 gone and a limit of 3, 6 are saved and 3 returned.
    if (kept.size() < size_t(doc.Size()))
        save_recent_files(kept);
    if (limit >= 0 && kept.size() > size_t(limit))
        kept.resize(size_t(limit));
    return kept;
}

void save_recent_files(const std::vector<RecentFile> &items)
{
    JsonWriter w;
    w.begin_array();
    for (const RecentFile &e : items) {
        w.begin_object();
        w.member(QStringLiteral("name"), e.name);
        w.member(QStringLiteral("path"), e.path);
        w.member(QStringLiteral("path_full"), e.path_full);
        w.end_object();
    }
    w.end_array();

    const QString path = detail::recents_path();
    QFile f(path);
    // The flush brings out errors that buffering would otherwise hide until the file is closed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(w.bytes()) != w.bytes().size()
        || !f.flush())
        throw WriteError(QStringLiteral("Could not write %1: %2").arg(shown_path(path), f.errorString()));
}

void push_recent(const QString &path)
{
    // Recording a recent file must never break the open or save that asked for it.
    try {
        std::vector<RecentFile> items = load_recent_files(999);
        const RecentFile e = recent_entry(path);
        // Removing the old entry first moves a reopened project to the front instead of listing it
        // twice. A ninth project pushes the last one off.
        std::erase_if(items, [&](const RecentFile &r) { return r.path_full == e.path_full; });
        items.insert(items.begin(), e);
        if (items.size() > size_t(kMaxStored))
            items.resize(size_t(kMaxStored));
        save_recent_files(items);
    } catch (...) {
    }
}

// Offers the older project file only when it exists and the list has no usable entries, so it
// never displaces a project already listed.
void detail::seed_legacy_recent()
{
    const QString legacy = LEGACY_DATA_FILE();
    if (!QFileInfo::exists(QDir::fromNativeSeparators(legacy)))
        return;
    try {
        if (!load_recent_files().empty())
            return;
    } catch (...) {
        // The list could not be cleaned; leave it alone rather than guess.
        return;
    }
    push_recent(legacy);
}

QString detail::suggest_new_name(const QString &ext, const QString &folder)
{
    const QDir data(folder.isEmpty() ? QDir::fromNativeSeparators(detail::app_dir()) + QStringLiteral("/data")
                                     : QDir::fromNativeSeparators(folder));
    // Takes the lowest free number: with 1 and 3 present the answer is 2. Nothing is created, so
    // the name isn't reserved.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("Documento%1%2").arg(n).arg(ext);
        if (!QFileInfo::exists(data.filePath(candidate)))
            return candidate;
    }
}

QString detail::documents_dir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    return QDir::toNativeSeparators(QDir::cleanPath(dir));
}

// Tries the open project's folder, then that of the newest recent file, then the application's
// data folder if it exists, and last the documents folder.
QString detail::dialog_folder(const QString &project_file)
{
    if (!project_file.isEmpty())
        return QDir::toNativeSeparators(QFileInfo(QDir::fromNativeSeparators(project_file)).absolutePath());
    try {
        // A team project has no folder to open in.
        for (const RecentFile &e : load_recent_files())
            if (!is_team_entry(e.path_full))
                return e.path;
    } catch (...) {
        // A list that cannot be cleaned still leaves the other folders.
    }
    const QString data = QDir::fromNativeSeparators(detail::app_dir()) + QStringLiteral("/data");
    if (QFileInfo(data).isDir())
        return QDir::toNativeSeparators(data);
    return detail::documents_dir();
}

QString detail::dialog_folder(const DataStore &store)
{
    // A store without a save path passes an empty string, which starts the search at the recent
    // files.
    return detail::dialog_folder(store.save_path().value_or(QString()));
}

} // namespace tmu
