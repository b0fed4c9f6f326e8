#include "modal_form.h"

#include "bands.h"
#include "base_view.h"
#include "palette.h"
#include "placement.h"

#include "document/document.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>

namespace tmu {

namespace {

    QString &icon_path()
    {
        static QString path;
        return path;
    }

} // namespace

void set_dialog_icon_path(const QString &path)
{
    icon_path() = path;
}

QString dialog_icon_path()
{
    return icon_path();
}

ModalForm::ModalForm(QWidget *parent, const QString &title, int width, int height, bool resizable)
    : QDialog(parent)
{
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);

    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, C(u"bg"));
    setPalette(p);

    // The contents never size the window; only the user may, and only when allowed.
    QLayout *stack = band_stack(this);
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    if (resizable) {
        setMinimumSize(1, 1);
        resize(width, height);
    } else {
        setFixedSize(width, height);
    }

    if (parent) {
        // Over the parent itself (often a view), not necessarily its whole window.
        const QRect over(parent->mapToGlobal(QPoint(0, 0)), parent->size());
        move(centred_over(over, QSize(width, height)));
    }

    // After the window system has laid it out; dropped with the dialog if it is gone by then.
    QTimer::singleShot(0, this, [this] { _clamp_to_screen(); });

    const QString icon = dialog_icon_path();
    if (!icon.isEmpty())
        QTimer::singleShot(200, this, [this, icon] {
            if (QFileInfo::exists(icon))
                setWindowIcon(QIcon(icon));
        });
}

ModalForm::~ModalForm()
{
    // As for views: the children outlive the dialog's own members.
    silence_descendants(this);
}

void ModalForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalForm::belongs_to(Document &doc)
{
    connect(&doc, &Document::replaced, this, &QWidget::close);
}

void ModalForm::_clamp_to_screen()
{
    QScreen *s = screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    // Full screen, not the work area; Qt geometry is in the same logical units as the screen's.
    const QRect target = clamp_to_screen(geometry(), s->geometry());
    if (target == geometry())
        return;
    if (maximumSize() == minimumSize())
        setFixedSize(target.size());
    setGeometry(target);
}

} // namespace tmu
