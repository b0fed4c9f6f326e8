#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QFrame;

namespace tmu {

using ProgressFn = std::function<void(const QString &msg, double pct)>;

// Start-up splash: logo (or wordmark), status text and a bar that follows
// the real preload steps. It has no timer of its own; main drives it.
class Splash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 580;
    static constexpr int kHeight = 360;
    static constexpr int kBarWidth = 420;

    explicit Splash(QWidget *master);

    void set_progress(const QString &msg, double pct);

    int bar_fill_width() const;
    QString status_text() const;
    bool shows_logo() const { return logo_shown_; }

private:
    QLabel *status_ = nullptr;
    QFrame *fill_ = nullptr;
    bool logo_shown_ = false;
};

namespace detail {
    // Builds and paints the splash over master; returns it with its progress
    // function, which does nothing once the splash is gone.
    std::pair<Splash *, ProgressFn> show_splash(QWidget *master);
} // namespace detail

} // namespace tmu
