/*
 * Funnels exceptions from Qt event delivery and from guarded callbacks into one reporter, which
 * logs first and then may show a box. The hook state is one shared record that install_ui_hook
 * overwrites and report_ui_failure reads, so the latest install decides whether a box appears and
 * over which widget.
 */
#include "tmu_application.h"

#include "appearance.h"
#include "diag/app_logging.h"
#include "prompts.h"

#include "model/errors.h"

#include <QPointer>
#include <QWidget>

namespace tmu {

namespace {

    struct HookState {
        bool installed = false;
        bool notify_user = true;
        // Turns null when the widget is destroyed, so a late failure never reaches a dangling
        // parent.
        QPointer<QWidget> root;
    };

    HookState &hook()
    {
        static HookState state;
        return state;
    }

    // Rethrows to recover the type: a TmuError supplies its own text, anything else goes through
    // exception_message.
    QString user_message(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const TmuError &e) {
            return e.text();
        } catch (...) {
            return exception_message(error);
        }
    }

} // namespace

TmuApplication::TmuApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    apply_appearance(*this);
}

bool TmuApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_ui_failure(std::current_exception());
        return false;
    }
}

void install_ui_hook(QWidget *root, bool notify_user)
{
    HookState &h = hook();
    h.installed = true;
    h.notify_user = notify_user;
    h.root = root;
}

QString unexpected_error_text(const QString &message)
{
    return QStringLiteral("Something went wrong and the last action may not have completed.\n\n") + message
        + QString::fromUtf8(
            "\n\nDetails were written to the log file (File \u25B8 Open Log Folder) -- please "
            "attach it if you contact support.");
}

void report_ui_failure(std::exception_ptr error)
{
    // Logging has its own try, so a failing log still leaves the user box to be attempted.
    try {
        get_logger().error(
            QStringLiteral("Unhandled exception in a UI callback:\n") + describe_exception(error));
    } catch (...) {
    }
    const HookState &h = hook();
    if (!h.installed || !h.notify_user)
        return;
    try {
        prompts().error(
            h.root.data(), QStringLiteral("Unexpected error"), unexpected_error_text(user_message(error)));
    } catch (...) {
        // Nothing more can be done about a failure while telling the user.
    }
}

void run_guarded(const std::function<void()> &fn)
{
    // An empty std::function would throw bad_function_call and be reported as a failure.
    if (!fn)
        return;
    try {
        fn();
    } catch (...) {
        report_ui_failure(std::current_exception());
    }
}

} // namespace tmu
