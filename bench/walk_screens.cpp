// Walks the application through every view and dialog offscreen and writes a screenshot of each
// step, with a log of the prompts shown, so that two builds can be compared picture for picture:
//   walk_screens PROJECT.tmu OUT_DIR
// The project is copied into OUT_DIR first; the walk edits the copy. The cursor does not blink,
// so the same build gives the same pictures.
#include "app/main_window.h"
#include "support/scripted_prompts.h"
#include "ui/kit/tmu_application.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <functional>

using namespace tmu;

namespace {

// Drives the main window with the clicks and keys of a user and records what each step leaves on
// the screen. An action given to step looks its widgets up afresh through front(), so it acts on
// whatever dialog is open at that moment. A widget that is not found is logged and the walk goes
// on, so the steps after it keep their numbers and can still be compared with another run. The
// window is held by reference and must live through the last step.
class Walk {
public:
    // The folder out must exist by now, as the log is opened in it here.
    Walk(TMUApp &w, const QString &out)
        : w_(w)
        , out_(out)
        , log_file_(out + QStringLiteral("/walk.log"))
    {
        log_file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
        log_.setDevice(&log_file_);
    }

    // Goes round several times because handling one event can post others, as a layout change
    // leads to a paint. With ms above zero the event loop also runs for that long, which lets
    // timers fire; the last passes take in what they queued.
    void settle(int ms = 0)
    {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        if (ms > 0)
            QTest::qWait(ms);
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    // One step: what it does, then a picture of every window shown.
    void step(const QString &what, const std::function<void()> &action)
    {
        // The same two-digit number heads the log line and the picture names, so files sort in the
        // order of the walk: the third step's main window is 03_main.png.
        ++n_;
        log_ << QStringLiteral("%1 %2\n").arg(n_, 2, 10, QLatin1Char('0')).arg(what);
        // An exception ends only the action: it is logged, and the windows are pictured as they
        // stand.
        try {
            action();
        } catch (const std::exception &e) {
            log_ << "  failed: " << e.what() << "\n";
        }
        settle(250);
        // Named by what the user sees, not by class: the toolkit lists its windows in no fixed
        // order, and class names may change without the screens changing.
        QMap<QString, QWidget *> shown;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QString name = top == &w_ ? QStringLiteral("main") : top->windowTitle();
            // Makes the title fit for a file name, each run of other characters becoming one dash:
            // "Processes & TMU" gives "Processes-TMU". A title with no letter or digit, or none at
            // all, gives "popup".
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
            if (name.isEmpty() || name == QStringLiteral("-"))
                name = QStringLiteral("popup");
            // A second window of the same name would replace the first in the map and lose its
            // picture; it becomes "popup+" instead.
            while (shown.contains(name))
                name += QStringLiteral("+");
            shown.insert(name, top);
        }
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            QWidget *top = it.value();
            top->grab().save(
                QStringLiteral("%1/%2_%3.png").arg(out_).arg(n_, 2, 10, QLatin1Char('0')).arg(it.key()));
            log_ << "  window: " << it.key() << " \"" << top->windowTitle() << "\" " << top->width() << "x"
                 << top->height() << "\n";
        }
        // Line breaks are written as a visible \n, so each prompt stays on one line of the log and
        // two logs compare line by line.
        for (const PromptRecord &r : prompts_.records())
            log_ << "  prompt: " << r.title << " | " << QString(r.text).replace(u'\n', QStringLiteral("\\n"))
                 << "\n";
        // Without this the next step would log these prompts again as its own.
        prompts_.clear();
        // Keeps the log complete up to this step should a later one crash.
        log_.flush();
    }

    // The front window: the open dialog, or the main window.
    QWidget *front() const
    {
        if (QWidget *m = QApplication::activeModalWidget())
            return m;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != &w_ && top->isModal())
                return top;
        return &w_;
    }

    // The first visible, enabled button under root, or under the front window, whose text contains
    // the given one. Qt writes a literal & as "&&", which is undone before comparing. The single &
    // of a shortcut letter stays, so the caller has to include it, as in "&New Line…".
    QAbstractButton *button(const QString &text, QWidget *root = nullptr) const
    {
        root = root ? root : front();
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->isEnabled()
                && QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&")).contains(text))
                return b;
        return nullptr;
    }

    void click(const QString &text)
    {
        QAbstractButton *b = button(text);
        if (!b) {
            log_ << "  missing button: " << text << "\n";
            return;
        }
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    // Several buttons may share one object name, as the edit buttons of a list do; the first
    // visible one is clicked.
    void click_named(const QString &object_name)
    {
        for (QAbstractButton *b : front()->findChildren<QAbstractButton *>(object_name))
            if (b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                return;
            }
        log_ << "  missing button: " << object_name << "\n";
    }

    // The index counts only entries that can be typed in, as i++ is reached last in the test. For
    // index 1 the first usable entry compares 0 and is passed over, and the second is returned;
    // hidden and read-only ones do not count.
    QLineEdit *entry(int index = 0) const
    {
        int i = 0;
        for (QLineEdit *e : front()->findChildren<QLineEdit *>())
            if (e->isVisible() && e->isEnabled() && !e->isReadOnly() && i++ == index)
                return e;
        return nullptr;
    }

    // Selecting all first makes the typed text replace the old one. An empty text sends no key, so
    // it leaves the old text in place.
    void type(const QString &text, int index = 0, bool enter = false)
    {
        QLineEdit *e = entry(index);
        if (!e) {
            log_ << "  missing entry " << index << "\n";
            return;
        }
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        if (enter)
            QTest::keyClick(e, Qt::Key_Return);
    }

    // Goes to the front window itself, not to the entry with the focus, which has an undo of its
    // own for Ctrl+Z.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(front(), k, mods); }

    // Does nothing when no dialog is open, so a step may call it without knowing whether the
    // dialog has already closed. A Cancel button is preferred to closing the window, as a user
    // would leave it.
    void close_front()
    {
        QWidget *f = front();
        if (f == &w_)
            return;
        if (QAbstractButton *b = button(QStringLiteral("Cancel"), f))
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        else
            f->close();
    }

    ScriptedPrompts &prompts() { return prompts_; }

private:
    TMUApp &w_;
    QString out_;
    // Declared before log_, so the stream is destroyed first and can still write out what it
    // holds.
    QFile log_file_;
    QTextStream log_;
    ScriptedPrompts prompts_;
    int n_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || QByteArray(argv[1]).startsWith("-")) {
        std::fprintf(stderr, "usage: walk_screens PROJECT.tmu OUT_DIR\n");
        return 2;
    }
    // Has to be set before the application object is made, which picks its platform then. A
    // platform already set in the environment wins, so the walk can be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TmuApplication app(argc, argv);
    QApplication::setCursorFlashTime(0);
    const QString out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(out);
    const QString project = out + QStringLiteral("/walk.tmu");
    // QFile::copy does not overwrite, so a second run into the same folder would fail without
    // this.
    QFile::remove(project);
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), project)) {
        std::fprintf(stderr, "cannot copy the project into %s\n", argv[2]);
        return 1;
    }
    // The copy takes over the permissions of its source; from a read-only project the walk could
    // not save its edits.
    QFile(project).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    auto *w = new TMUApp();
    Walk walk(*w, out);
    // These must match the button texts on the screen. After a change of wording the log says
    // "missing button" and the picture shows the view before.
    const QStringList views = { QStringLiteral("Resources"), QStringLiteral("Processes & TMU"),
        QStringLiteral("Part Numbers & Routing"), QStringLiteral("Attributes"), QStringLiteral("Factors"),
        QStringLiteral("Labor Calculation"), QStringLiteral("Standards × Part"),
        QStringLiteral("Summary Table"), QStringLiteral("Line Balance") };

    // Opening is a step as well, so its prompts and failures get into the log. The fixed size
    // makes pictures of two runs comparable.
    walk.step(QStringLiteral("open the project"), [&] {
        w->start(project);
        w->showNormal();
        w->setGeometry(0, 0, 1366, 768);
    });
    for (const QString &v : views)
        walk.step(QStringLiteral("view ") + v, [&] { walk.click(v); });

    walk.step(QStringLiteral("resources: add"), [&] {
        walk.click(QStringLiteral("Resources"));
        // The new view has to be shown before the next click looks for a button in it, as hidden
        // buttons are passed over.
        walk.settle();
        walk.click(QStringLiteral("+ Add Resource"));
    });
    walk.step(QStringLiteral("resources: type a name"), [&] { walk.type(QStringLiteral("Walk Resource")); });
    walk.step(QStringLiteral("resources: save"), [&] { walk.click(QStringLiteral("Save")); });
    walk.step(QStringLiteral("resources: edit the first"),
        [&] { walk.click_named(QStringLiteral("edit_button")); });
    walk.step(QStringLiteral("resources: cancel"), [&] { walk.close_front(); });

    walk.step(QStringLiteral("processes: add"), [&] {
        walk.click(QStringLiteral("Processes & TMU"));
        walk.settle();
        walk.click(QStringLiteral("+ Add Process"));
    });
    walk.step(QStringLiteral("processes: cancel"), [&] { walk.close_front(); });
    walk.step(QStringLiteral("processes: edit the first"),
        [&] { walk.click_named(QStringLiteral("edit_button")); });
    walk.step(QStringLiteral("processes: TMU sequence"), [&] { walk.click(QStringLiteral("TMU Sequence")); });
    walk.step(QStringLiteral("processes: sequence closed"), [&] { walk.close_front(); });
    walk.step(QStringLiteral("processes: rename and save"), [&] {
        walk.type(QStringLiteral("Walk Process"));
        walk.click(QStringLiteral("Save"));
    });
    // A refused Save leaves the dialog open.
    walk.step(QStringLiteral("processes: dialog closed"), [&] { walk.close_front(); });

    walk.step(QStringLiteral("factors: add"), [&] {
        walk.click(QStringLiteral("Factors"));
        walk.settle();
        walk.click(QStringLiteral("+ Add Factor"));
    });
    walk.step(QStringLiteral("factors: cancel"), [&] { walk.close_front(); });

    walk.step(QStringLiteral("parts: add"), [&] {
        walk.click(QStringLiteral("Part Numbers & Routing"));
        walk.settle();
        walk.click(QStringLiteral("+ Add Part"));
    });
    walk.step(QStringLiteral("parts: cancel"), [&] { walk.close_front(); });
    walk.step(
        QStringLiteral("parts: edit the first"), [&] { walk.click_named(QStringLiteral("edit_button")); });
    walk.step(QStringLiteral("parts: cancel the edit"), [&] { walk.close_front(); });
    walk.step(QStringLiteral("parts: search"), [&] {
        walk.type(QStringLiteral("1"));
        walk.settle(300);
    });
    walk.step(QStringLiteral("parts: search cleared"), [&] {
        // Typing nothing only selects the old search text; the clear() below is what empties the
        // entry.
        walk.type(QString());
        if (QLineEdit *e = walk.entry())
            e->clear();
        walk.settle(300);
    });

    walk.step(QStringLiteral("attributes: edit the first"), [&] {
        walk.click(QStringLiteral("Attributes"));
        walk.settle();
        walk.click_named(QStringLiteral("edit_button"));
    });
    walk.step(QStringLiteral("attributes: cancel"), [&] { walk.close_front(); });

    walk.step(QStringLiteral("labor: type a value"), [&] {
        walk.click(QStringLiteral("Labor Calculation"));
        walk.settle();
        // The first entry is the process box; the next is the first labor value.
        walk.type(QStringLiteral("0.125"), 1, true);
    });
    walk.step(QStringLiteral("undo"), [&] { walk.key(Qt::Key_Z, Qt::ControlModifier); });
    // Puts the typed value back, so the two views after it are pictured with the edit in effect.
    walk.step(QStringLiteral("redo"), [&] { walk.key(Qt::Key_Y, Qt::ControlModifier); });
    walk.step(
        QStringLiteral("standards after the edit"), [&] { walk.click(QStringLiteral("Standards × Part")); });
    walk.step(QStringLiteral("summary after the edit"), [&] { walk.click(QStringLiteral("Summary Table")); });
    walk.step(QStringLiteral("lines: new line"), [&] {
        walk.click(QStringLiteral("Line Balance"));
        walk.settle();
        walk.click(QStringLiteral("&New Line…"));
    });
    walk.step(QStringLiteral("lines: cancel"), [&] { walk.close_front(); });

    // The same views once more in less room, where a layout may cut or wrap what fitted at 1366 by
    // 768.
    walk.step(QStringLiteral("narrow window"), [&] { w->setGeometry(0, 0, 1000, 640); });
    for (const QString &v : views)
        walk.step(QStringLiteral("narrow view ") + v, [&] { walk.click(v); });
    // Comes last because nothing closes the menu again.
    walk.step(QStringLiteral("file menu"), [&] { walk.click(QStringLiteral("File")); });

    // Widgets must go before the application object, which lives to the end of main. walk still
    // refers to the window but takes no step after this.
    delete w;
    return 0;
}
