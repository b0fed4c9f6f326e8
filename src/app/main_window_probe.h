#pragma once

#include "main_window.h"

#include "ui/kit/base_view.h"
#include "ui/views/sidebar.h"

namespace tmu {

// The one way into the window's inside, for tests and benchmarks: its document, its views and
// the commands its buttons run, without the clicks. The program itself never uses it.
class TMUAppProbe {
public:
    explicit TMUAppProbe(TMUApp &w)
        : w_(w)
    {
    }

    const std::shared_ptr<DataStore> &store() const { return w_.store; }
    const std::shared_ptr<Document> &doc() const { return w_.doc; }
    Sidebar *sidebar() const { return w_.sidebar; }
    // The views built so far, by key; a key is present once its view was shown.
    const std::map<QString, QPointer<BaseView>> &views() const { return w_._views; }
    BaseView *view(const QString &key) const
    {
        const auto it = w_._views.find(key);
        return it == w_._views.end() ? nullptr : it->second.data();
    }
    QFrame *notice() const { return w_._notice; }
    QFrame *team_band() const { return w_._team_band; }
    QLineEdit *reason_entry() const { return w_._reason; }
    StartScreenView *start_view() const { return w_.start_view(); }
    bool defer_reveal() const { return w_._defer_reveal; }

    void show_view(const QString &key) { w_._show_view(key); }
    void start_new() { w_._start_new(); }
    void start_open() { w_._start_open(); }
    void start_open_recent(const QString &path) { w_._start_open_recent(path); }
    void start_open_server() { w_._start_open_server(); }
    void do_open_server() { w_._do_open_server(); }
    void do_publish() { w_._do_publish(); }
    bool load_and_enter(const QString &path, bool mark_temp) { return w_._load_and_enter(path, mark_temp); }
    void do_new() { w_._do_new(); }
    void do_save() { w_._do_save(); }
    void do_save_as() { w_._do_save_as(); }
    void do_open() { w_._do_open(); }
    void do_compare() { w_._do_compare(); }
    void do_undo() { w_._do_undo(); }
    void do_redo() { w_._do_redo(); }
    void go_home() { w_._go_home(); }
    void on_close() { w_._on_close(); }
    void sync_title() { w_._sync_title(); }

    static QRect center_geometry(int win_w, int win_h, int wa_l, int wa_t, int wa_r, int wa_b)
    {
        return TMUApp::_center_geometry(win_w, win_h, wa_l, wa_t, wa_r, wa_b);
    }

private:
    TMUApp &w_;
};

inline TMUAppProbe probe(TMUApp &w)
{
    return TMUAppProbe(w);
}
inline TMUAppProbe probe(TMUApp *w)
{
    return TMUAppProbe(*w);
}

} // namespace tmu
