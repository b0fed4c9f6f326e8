#include "data_store.h"

#include "project_file.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tmu {

namespace {

    // One project file written whole; copies that a killed save left beside it go with it.
    void write_bytes(const QString &path, const QByteArrayList &pieces)
    {
        atomic_write_file(path, pieces);
        remove_stale_temp_files(path);
    }

    bool same_bytes(const QByteArray &bytes, const QByteArrayList &pieces)
    {
        qsizetype at = 0;
        for (const QByteArray &p : pieces) {
            if (QByteArrayView(bytes).sliced(at, std::min(p.size(), bytes.size() - at)) != p)
                return false;
            at += p.size();
        }
        return at == bytes.size();
    }

    // Copies the project file to FILE.bak while its backup is due, before a write replaces the
    // file with text (null: whatever it holds). The file then still holds the project as opened
    // or last saved; a text the file holds already changes nothing and leaves the backup due.
    // A backup that cannot be made must not stop the write.
    void back_up_before_write(
        const QString &file, const QByteArrayList *text, std::atomic<bool> &due) noexcept
    {
        if (!due.load())
            return;
        try {
            QFile src(file);
            if (!src.open(QIODevice::ReadOnly)) {
                due = false;
                return;
            }
            const QByteArray bytes = src.readAll();
            const bool read = src.error() == QFileDevice::NoError;
            src.close();
            if (read && text && same_bytes(bytes, *text))
                return;
            due = false;
            if (read)
                atomic_write_file(DataStore::backup_path(file), bytes);
        } catch (...) {
            due = false;
        }
    }

    // The thread that writes every store's autosaves. It is started once and lives as long as the
    // program: a thread that ends runs the destructors of its thread-locals (the toolkit's pattern
    // matcher keeps one), and the MinGW runtime can free their storage before it runs them, which
    // crashed the program whenever a document's writer ended on Windows.
    class WriteThread {
    public:
        static void post(std::function<void()> task)
        {
            // Never destroyed: at exit it may still be waiting for work, never holding any.
            static WriteThread *const instance = new WriteThread;
            {
                std::lock_guard lock(instance->m_);
                instance->tasks_.push_back(std::move(task));
            }
            instance->cv_.notify_one();
        }

    private:
        WriteThread()
        {
            std::thread([this] { run(); }).detach();
        }

        [[noreturn]] void run()
        {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(m_);
                    cv_.wait(lock, [&] { return !tasks_.empty(); });
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
                task();
            }
        }

        std::mutex m_;
        std::condition_variable cv_;
        std::deque<std::function<void()>> tasks_;
    };

} // namespace

// One store's autosaves, written oldest first on the write thread; only the newest waiting text is
// kept. The state is shared with the task on that thread, so it outlives a store that goes first.
class DataStore::Writer {
public:
    Writer()
        : s_(std::make_shared<State>())
    {
    }
    ~Writer() { flush(); } // the waiting text is still written first

    // backup_due: set when the text goes to the file that is backed up (see back_up_before_write).
    void submit(const QString &path, QByteArrayList bytes, std::shared_ptr<std::atomic<bool>> backup_due,
        FailureSink sink)
    {
        std::unique_lock lock(s_->m);
        // A text for another file is not a newer state of the waiting one: it goes after it.
        s_->cv.wait(lock, [&] { return !s_->pending || s_->pending->path == path; });
        if (!s_->scheduled) {
            // Nothing waits while no drain is scheduled, so a failure to hand over leaves no text
            // behind that a flush would wait for.
            WriteThread::post([s = s_] { drain(*s); });
            s_->scheduled = true;
        }
        s_->pending = Job { path, std::move(bytes), std::move(backup_due), std::move(sink) };
        s_->cv.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(s_->m);
        s_->cv.wait(lock, [&] { return !s_->pending && !s_->busy; });
    }

private:
    struct Job {
        QString path;
        QByteArrayList bytes; // the text in the pieces it was made in
        std::shared_ptr<std::atomic<bool>> backup_due;
        FailureSink sink;
    };

    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Job> pending;
        bool busy = false;
        // A drain of this store is posted to the write thread or running there.
        bool scheduled = false;
    };

    // On the write thread: writes what the store hands over until nothing waits.
    static void drain(State &s)
    {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(s.m);
                if (!s.pending) {
                    s.scheduled = false;
                    s.cv.notify_all();
                    return;
                }
                job = std::move(*s.pending);
                s.pending.reset();
                s.busy = true;
                s.cv.notify_all();
            }
            if (job.backup_due)
                back_up_before_write(job.path, &job.bytes, *job.backup_due);
            std::exception_ptr failed;
            try {
                write_bytes(job.path, job.bytes);
            } catch (...) {
                failed = std::current_exception();
            }
            if (failed && job.sink) {
                try {
                    job.sink(failed);
                } catch (...) {
                }
            }
            // The sink goes before the store hears the write is done: it may hold what the
            // store's owner is about to destroy.
            job = Job {};
            std::lock_guard lock(s.m);
            s.busy = false;
            s.cv.notify_all();
        }
    }

    std::shared_ptr<State> s_;
};

DataStore::DataStore(const QString &path, bool strict)
    : db_path_(path)
    , backup_due_(std::make_shared<std::atomic<bool>>(true))
{
    load(strict);
}

DataStore::DataStore(Proyecto records)
    : proyecto_(std::move(records))
    , read_only_(true)
    , backup_due_(std::make_shared<std::atomic<bool>>(false))
{
}

DataStore::~DataStore() = default;
DataStore::DataStore(DataStore &&) noexcept = default;
DataStore &DataStore::operator=(DataStore &&) noexcept = default;

void DataStore::write_in_background()
{
    if (!writer_)
        writer_ = std::make_unique<Writer>();
}

void DataStore::flush()
{
    if (writer_)
        writer_->flush();
}

void DataStore::load(bool strict)
{
    if (!QFileInfo::exists(db_path_)) {
        if (strict)
            throw project_file_missing(db_path_);
        return;
    }
    try {
        read_project_file(db_path_, proyecto_);
    } catch (const TmuError &e) {
        // A strict load hands the failure to its caller, which reports it; a lenient one
        // swallows it, so it is told here, once, on standard error.
        if (strict)
            throw;
        std::fprintf(stderr, "Error cargando datos: %s\n", e.text().toUtf8().constData());
        std::fflush(stderr);
    }
}

template <class V, class T> static auto *first_by_id(V &list, const T &id)
{
    for (auto &r : list)
        if (r.id == id)
            return &r;
    return static_cast<decltype(&list[0])>(nullptr);
}

const Area *DataStore::get_area(const QString &aid) const
{
    return first_by_id(proyecto_.areas, aid);
}
const Recurso *DataStore::get_recurso(const QString &rid) const
{
    return first_by_id(proyecto_.recursos, rid);
}

const NumeroParte *DataStore::get_parte_by_key(const QString &numero, const QString &revision) const
{
    const QString n = fold_key(numero);
    const QString r = fold_key(revision);
    for (const auto &p : proyecto_.partes)
        if (fold_key(p.numero) == n && fold_key(p.revision) == r)
            return &p;
    return nullptr;
}

static QStringList distinct_sorted(QStringList values)
{
    QSet<QString> seen;
    QStringList out;
    for (auto &v : values)
        if (!v.isEmpty() && !seen.contains(v)) {
            seen.insert(v);
            out.push_back(v);
        }
    std::sort(out.begin(), out.end(), codepoint_less);
    return out;
}

QStringList DataStore::get_familias() const
{
    QStringList v;
    for (const auto &p : proyecto_.partes)
        v.push_back(p.familia);
    return distinct_sorted(v);
}

QStringList DataStore::get_clientes() const
{
    QStringList v;
    for (const auto &p : proyecto_.partes)
        v.push_back(p.cliente);
    return distinct_sorted(v);
}

QStringList DataStore::get_cotizadores() const
{
    QStringList v;
    for (const auto &p : proyecto_.partes)
        v.push_back(p.cotizador);
    return distinct_sorted(v);
}

QStringList DataStore::get_unidades() const
{
    QStringList v;
    for (const auto &a : proyecto_.areas)
        for (const auto &t : a.variables)
            v.push_back(t.unidad);
    return distinct_sorted(v);
}

void DataStore::write_to(const QString &path) const
{
    write_bytes(path, write_project_pieces(proyecto_));
}

void DataStore::save(FailureSink on_failure)
{
    save_content(data_version_ + 1, std::move(on_failure));
}

void DataStore::save_content(qint64 content, FailureSink on_failure)
{
    ++data_version_;
    content_version_ = content;
    if (read_only_)
        throw WriteError(QStringLiteral("%1 is open read-only.").arg(QDir::toNativeSeparators(db_path_)));
    // Written on this thread or the writer's, the backup is always decided right before the write.
    const bool saved_file
        = save_path_ && QFileInfo(db_path_).absoluteFilePath() == QFileInfo(*save_path_).absoluteFilePath();
    QByteArrayList text = write_project_pieces(proyecto_);
    if (writer_) {
        writer_->submit(db_path_, std::move(text), saved_file ? backup_due_ : nullptr, std::move(on_failure));
        return;
    }
    if (saved_file)
        back_up_before_write(db_path_, &text, *backup_due_);
    write_bytes(db_path_, text);
}

void DataStore::do_save()
{
    flush();
    if (!save_path_)
        throw NeedsSaveAs();
    if (read_only_)
        throw WriteError(QStringLiteral("%1 is open read-only.").arg(QDir::toNativeSeparators(*save_path_)));
    const QString target = *save_path_;
    // Unless an autosave has kept it already, the file holds the version to keep.
    if (QFileInfo::exists(target))
        back_up_before_write(target, nullptr, *backup_due_);
    write_to(db_path_);
    if (QFileInfo(db_path_).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        // Through a temporary file too, so a failed copy cannot leave the user's file half-written.
        QFile src(db_path_);
        if (!src.open(QIODevice::ReadOnly))
            throw WriteError(QStringLiteral("Could not read %1: %2")
                                 .arg(QDir::toNativeSeparators(db_path_), src.errorString()));
        atomic_write_file(target, src.readAll());
    }
    saved_version_ = content_version_;
    *backup_due_ = true;
}

static bool same_file(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return fa.absoluteFilePath() == fb.absoluteFilePath();
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

void DataStore::do_save_as(const QString &path)
{
    flush();
    write_to(path);
    std::optional<QString> old_temp;
    if (is_temp_backing_)
        old_temp = db_path_;
    db_path_ = path;
    save_path_ = path;
    is_temp_backing_ = false;
    read_only_ = false;
    saved_version_ = content_version_;
    *backup_due_ = true;
    if (old_temp && QFileInfo::exists(*old_temp) && !same_file(*old_temp, path))
        QFile::remove(*old_temp);
}

void DataStore::load_from(const QString &path)
{
    flush();
    Proyecto old_proyecto = std::move(proyecto_);
    const QString old_db = db_path_;
    const std::optional<QString> old_save = save_path_;
    const bool old_temp = is_temp_backing_;
    const bool old_read_only = read_only_;

    proyecto_ = Proyecto {};
    db_path_ = path;
    try {
        load(true);
    } catch (...) {
        proyecto_ = std::move(old_proyecto);
        db_path_ = old_db;
        save_path_ = old_save;
        is_temp_backing_ = old_temp;
        read_only_ = old_read_only;
        throw;
    }
    save_path_ = path;
    is_temp_backing_ = false;
    read_only_ = false;
    shared_ = false;
    ++data_version_;
    content_version_ = data_version_;
    saved_version_ = data_version_;
    *backup_due_ = true;
}

void DataStore::take_shared(Proyecto p)
{
    flush();
    proyecto_ = std::move(p);
    db_path_.clear();
    save_path_.reset();
    is_temp_backing_ = false;
    read_only_ = false;
    shared_ = true;
    mark_shared_change();
}

void DataStore::mark_shared_change()
{
    ++data_version_;
    content_version_ = data_version_;
    saved_version_ = data_version_;
}

void DataStore::new_temp(const QString &path)
{
    _write_empty_project_file(path);
    load_from(path);
    mark_temp_backing();
}

void DataStore::mark_temp_backing()
{
    save_path_.reset();
    is_temp_backing_ = true;
}

void DataStore::_write_empty_project_file(const QString &path)
{
    const QFileInfo fi(path);
    if (!QDir().mkpath(fi.absolutePath()))
        throw WriteError(QStringLiteral("Could not create the folder %1")
                             .arg(QDir::toNativeSeparators(fi.absolutePath())));
    QFile f(path);
    const QByteArray bytes = empty_project_json();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw WriteError(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
}

} // namespace tmu
