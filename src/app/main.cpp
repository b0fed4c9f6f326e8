/*
 * Takes the program from its arguments to its exit code. A path on the command line is offered to
 * a running instance first, and this process builds a window only when none takes it. The listener
 * for later hand-offs starts before the project is loaded, so its work is queued for the interface
 * thread and reaches the window through a guard that turns null with it.
 */
#include "appfiles/app_paths.h"
#include "appfiles/constants.h"
#include "handoff_seam.h"
#include "main_window.h"
#include "splash.h"

#include "diag/app_logging.h"
#include "ui/kit/modal_form.h"
#include "ui/kit/tmu_application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace {

// First argument only: blanks, then double quotes, trimmed; made absolute.
// Read from the toolkit's Unicode arguments: argv holds the ANSI code page on
// Windows, which loses every character outside it.
QString startup_path(const QStringList &args)
{
    if (args.size() < 2)
        return {};
    QString p = args.at(1).trimmed();
    while (p.startsWith(QLatin1Char('"')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('"')))
        p.chop(1);
    return p.isEmpty() ? QString() : tmu::absolute_path(p);
}

} // namespace

int main(int argc, char **argv)
{
    tmu::TmuApplication app(argc, argv);
    // The window is hidden at times while the program must go on; quitting hangs on its destroyed
    // signal instead.
    app.setQuitOnLastWindowClosed(false);

    tmu::setup_logging(
        QDir::fromNativeSeparators(tmu::detail::app_dir()) + QStringLiteral("/logs"), tmu::APP_VERSION);
    tmu::install_global_hooks();

    const QString path = startup_path(QCoreApplication::arguments());
    if (!path.isEmpty() && tmu::seam::try_send_to_existing(path))
        return 0;

    tmu::seam::register_file_association();
    tmu::set_dialog_icon_path(
        tmu::detail::resource_path({ QStringLiteral("assets"), QStringLiteral("app_icon.ico") }));

    auto *window = new tmu::TMUApp();
    QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
    tmu::install_ui_hook(window);

    const QPointer<tmu::TMUApp> guard(window);
    std::shared_ptr<void> ipc = tmu::seam::start_ipc_server([guard](const QString &p) {
        // Listener thread: only queue the work for the interface thread.
        QMetaObject::invokeMethod(
            qApp,
            [guard, p] {
                if (guard)
                    guard->open_from_ipc(p);
            },
            Qt::QueuedConnection);
    });

    auto [splash, progress] = tmu::detail::show_splash(window);
    QElapsedTimer shown;
    shown.start();
    window->start(path, progress);
    // The splash stays 900 ms at least: a start that took 300 sleeps for 600 more, one that took
    // 1000 not at all.
    const qint64 left = 900 - shown.elapsed();
    if (left > 0)
        QThread::msleep(quint64(left));
    delete splash;

    if (guard) {
        guard->show();
        guard->raise();
        guard->activateWindow();
    }
    const int rc = app.exec();
    // The listener goes before the window. The guard is null if the window has already deleted
    // itself, and deleting null does nothing.
    ipc.reset();
    delete guard.data();
    return rc;
}
