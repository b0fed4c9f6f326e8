/*
 * Runs document edits for the interface and keeps views in step with the document. An edit goes
 * through a wrapper that shows a refusal or a failed save as a prompt and reduces the outcome to a
 * bool. In the other direction, a change set signalled by the document is tested by the view's own
 * filter, then either rebuilds the view at once or leaves a stale mark for its next showing.
 * Derived views hook in by overriding the virtual refresh, filter and change handler.
 */
#include "base_view.h"

#include "prompts.h"
#include "style/palette.h"

#include "document/document.h"
#include "model/errors.h"

#include <QPointer>
#include <QVariant>

namespace tmu {

void silence_descendants(QObject *root)
{
    for (QObject *o : root->findChildren<QObject *>())
        o->blockSignals(true);
}

bool edit_made(QWidget *parent, const EditResult &result)
{
    if (result.ok())
        return true;
    if (!result.refusal->title.isEmpty())
        prompts().error(parent, result.refusal->title, result.refusal->text);
    return false;
}

bool edit_made(QWidget *parent, const std::function<EditResult()> &edit)
{
    // A dialog watching its record hears of changes its own edit brings (a refused edit catches up
    // with the others' versions): its refusal, said here, already names them.
    struct OwnEdit {
        // Guarded because the edit may destroy the widget; the destructor then has nothing to
        // clear.
        QPointer<QWidget> on;
        explicit OwnEdit(QWidget *w)
            : on(w)
        {
            if (on)
                on->setProperty(kOwnEditProperty, true);
        }
        ~OwnEdit()
        {
            // An invalid QVariant removes a dynamic property altogether instead of leaving it
            // false.
            if (on)
                on->setProperty(kOwnEditProperty, QVariant());
        }
    };
    try {
        EditResult result;
        {
            // The inner block ends the mark before a refusal is shown; unwinding ends it too when
            // the edit throws.
            const OwnEdit own(parent);
            result = edit();
        }
        return edit_made(parent, result);
    } catch (const WriteError &e) {
        report_unsaved(parent, e.text());
        return true;
    }
}

bool autosave_reported(QWidget *parent, const std::function<void()> &edit)
{
    try {
        edit();
        return true;
    } catch (const WriteError &e) {
        report_unsaved(parent, e.text());
        return false;
    }
}

void report_unsaved(QWidget *parent, const QString &details, Unsaved what)
{
    const bool value = what == Unsaved::Value;
    // Both places are filled by one arg call, so a percent sequence inside details is left as it
    // is.
    prompts().error(parent,
        value ? QStringLiteral("Could Not Save Value") : QStringLiteral("Could Not Save Change"),
        QStringLiteral("This %1 could not be saved to disk.\n\nDetails: %2\n\nIt will only be kept in memory "
                       "until the next successful save.")
            .arg(value ? QStringLiteral("value") : QStringLiteral("change"), details));
}

BaseView::BaseView(QWidget *parent, Document &doc_)
    : QFrame(parent)
    , doc(doc_)
    , store(doc_.store())
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, C(u"bg"));
    setPalette(p);
    // Calls the virtual, so an override in a derived view is what runs.
    connect(&doc, &Document::records_changed, this, [this](const ChangeSet &c) { records_changed(c); });
}

bool BaseView::concerns(const ChangeSet &changes) const
{
    return !changes.empty();
}

void BaseView::records_changed(const ChangeSet &changes)
{
    if (!concerns(changes))
        return;
    if (shown_)
        rebuild();
    else
        stale_ = true;
}

void BaseView::set_shown(bool shown)
{
    shown_ = shown;
    // Three changes while hidden leave one mark, so showing the view costs one rebuild, not three.
    if (shown_ && stale_)
        rebuild();
}

void BaseView::rebuild()
{
    // Cleared before refresh, so a mark set while it runs is not lost.
    stale_ = false;
    ++rebuilds_;
    refresh();
}

BaseView::~BaseView()
{
    _cancel_pending_debounces();
    // The children are destroyed after this, when the derived view's members are already
    // gone; a combo box losing its model would still signal into them.
    silence_descendants(this);
}

void BaseView::_debounced(const QString &key, std::function<void()> fn, int delay_ms)
{
    debounces_.schedule(key, std::move(fn), delay_ms);
}

void BaseView::_debounced(const QString &key, int delay_ms, std::function<void()> fn)
{
    debounces_.schedule(key, std::move(fn), delay_ms);
}

void BaseView::_cancel_pending_debounces()
{
    debounces_.cancel_all();
}

bool BaseView::_is_debounce_pending(const QString &key) const
{
    return debounces_.is_pending(key);
}

} // namespace tmu
