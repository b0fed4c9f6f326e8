#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QGridLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tmu {

// Left column of the start screen: one entry ("start") and Exit.
class StartSidebar : public QFrame {
    Q_OBJECT
public:
    // Each row becomes a button, with key as its identity in _buttons; there are no heading rows
    // as in Sidebar.
    struct NavRow {
        QString text;
        QString key;
    };
    static const std::vector<NavRow> NAV;
    static constexpr int kWidth = 220;

    StartSidebar(
        QWidget *parent, std::function<void(const QString &)> on_select, std::function<void()> on_exit);

    // Highlights the entry and also calls on_select, even when key is already active.
    void select(const QString &key);
    // Empty until the first selection.
    QString active_key() const { return _active; }
    QPushButton *entry_button(const QString &key) const;
    QPushButton *exit_button() const { return _exit_btn; }

    void _click(const QString &key);

private:
    void _build();

    std::function<void(const QString &)> _on_select;
    std::function<void()> _on_exit;
    std::map<QString, QPushButton *> _buttons;
    QPushButton *_exit_btn = nullptr;
    QString _active;
};

// The start view: New / Open cards and the recent files.
class StartScreenView : public QFrame {
    Q_OBJECT
public:
    StartScreenView(QWidget *parent, std::function<void()> on_new, std::function<void()> on_open,
        std::function<void(const QString &path_full)> on_open_recent);

    void refresh_recent();
    // Adds the "Open from Server" card beside the others (builds with team projects only).
    void set_open_server(std::function<void()> on_open_server);
    QWidget *server_card() const { return _server_card; }

    QWidget *new_card() const { return _new_card; }
    QWidget *open_card() const { return _open_card; }
    QPushButton *clear_button() const { return _clear_btn; }
    // The rows of the recent list, top first (empty when the list is empty).
    std::vector<QWidget *> recent_rows() const;
    QWidget *recent_list() const { return _list; }

    void _clear_all();

private:
    void _build();
    QWidget *_make_card(QWidget *parent, const QString &icon, const QString &title, const QString &subtitle,
        std::function<void()> cmd, bool primary);

    std::function<void()> _on_new, _on_open;
    std::function<void(const QString &)> _on_open_recent;
    QWidget *_new_card = nullptr;
    QWidget *_open_card = nullptr;
    QWidget *_server_card = nullptr;
    QGridLayout *_cards = nullptr;
    QPushButton *_clear_btn = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_list_col = nullptr;
};

} // namespace tmu
