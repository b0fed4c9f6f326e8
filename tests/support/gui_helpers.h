#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace tmu::test {

// Lets the event loop catch up: posted events, deferred deletes and idle work, after waiting ms
// more when asked (a debounce, a delayed close).
void settle(int ms = 0);
// Clicks w in its middle as a user does, then lets the event loop catch up; a missing widget
// fails the test.
void click(QWidget *w);
// Replaces the text of an entry by typing, as a user does: focus, select all, erase, type.
void retype(QLineEdit *edit, const QString &text);

} // namespace tmu::test
