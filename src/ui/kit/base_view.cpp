#include "base_view.h"

#include "palette.h"
#include "prompts.h"

#include "document/document.h"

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
