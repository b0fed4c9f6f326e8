#include "project_fixture.h"

#include <QFile>

#include <map>

namespace tmu::test {

ProjectFile::ProjectFile(const QString &file_name, const QString &copy_of)
{
    path = dir.filePath(file_name);
    if (copy_of.isEmpty()) {
        DataStore::_write_empty_project_file(path);
    } else {
        QFile::copy(copy_of, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    store = std::make_shared<DataStore>(path);
}

Document &ProjectFile::doc()
{
    return doc_of(*store);
}

QByteArray ProjectFile::bytes() const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Proyecto ProjectFile::reread() const
{
    return DataStore(path, true).proyecto();
}

void ProjectFile::break_autosave()
{
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    if (blocker.open(QIODevice::WriteOnly))
        blocker.close();
    redirect_autosave(*store, dir.filePath(QStringLiteral("blocker/p.tmu")));
}

Document &doc_of(DataStore &store)
{
    // Never destroyed: a document waits for its store's writes when it goes, and most of these
    // stores are gone by the end of the run.
    static auto *const docs = new std::map<DataStore *, std::unique_ptr<Document>>;
    std::unique_ptr<Document> &d = (*docs)[&store];
    if (!d)
        d = std::make_unique<Document>(std::shared_ptr<DataStore>(std::shared_ptr<DataStore>(), &store));
    d->clear_history();
    return *d;
}

} // namespace tmu::test
