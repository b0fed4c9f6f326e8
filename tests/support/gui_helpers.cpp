/*
 * Drives widgets through simulated mouse and key events; a click ends in settle(), so queued
 * effects have run before the test looks.
 */
#include "gui_helpers.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

namespace tmu::test {

void settle(int ms)
{
    QCoreApplication::processEvents();
    if (ms > 0)
        QTest::qWait(ms);
    // Without this, objects given to deleteLater() could outlive the call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void click(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
}

void retype(QLineEdit *edit, const QString &text)
{
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace tmu::test
