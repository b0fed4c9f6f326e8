#pragma once

#include <QApplication>
#include <QPointer>

#include <exception>
#include <functional>

namespace tmu {

// The application object: sets the appearance once and catches every failure that escapes an
// interface callback (events, timers, commands), so none crosses the event loop.
class TmuApplication : public QApplication {
    Q_OBJECT
public:
    TmuApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// From now on failures in interface callbacks are logged as "Unhandled exception in a UI callback:"
// and, with notify_user, shown in the "Unexpected error" box over root. Before it, they are only logged.
void install_ui_hook(QWidget *root, bool notify_user = true);

// What the hook does with one failure: log it, tell the user, carry on. Never throws.
void report_ui_failure(std::exception_ptr error);

// Runs fn and hands any failure to report_ui_failure; the kit wraps every command with it, since
// Qt's own frames must not be unwound by an exception.
void run_guarded(const std::function<void()> &fn);

// The box text for a failure message.
QString unexpected_error_text(const QString &message);

} // namespace tmu
