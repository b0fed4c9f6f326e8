/*
 * Reads a cell's variant through accessors that never throw: each asks for its own alternative and
 * falls back to a neutral value when another is held. Callers who must tell a real 0 or empty text
 * from a mismatch check kind() first.
 */
#include "cell_value.h"

#include "model/text.h"

#include <QByteArray>

namespace tmu {

QString CellValue::text() const
{
    const auto *p = std::get_if<QString>(&v_);
    return p ? *p : QString();
}

qint64 CellValue::integer() const
{
    const auto *p = std::get_if<qint64>(&v_);
    return p ? *p : 0;
}

// Integers beyond 2^53 in size may lose their last digits when widened.
double CellValue::number() const
{
    if (const auto *p = std::get_if<double>(&v_))
        return *p;
    if (const auto *p = std::get_if<qint64>(&v_))
        return double(*p);
    return 0.0;
}

bool CellValue::boolean() const
{
    const auto *p = std::get_if<bool>(&v_);
    return p ? *p : false;
}

QDateTime CellValue::date_time() const
{
    const auto *p = std::get_if<QDateTime>(&v_);
    return p ? *p : QDateTime();
}

QString CellValue::error_text() const
{
    const auto *p = std::get_if<ErrorCode>(&v_);
    return p ? p->code : QString();
}

QString CellValue::debug_text() const
{
    // Casting the variant index gives the kind, so a new alternative needs its Kind at the same
    // position and a case here.
    switch (kind()) {
    case Kind::Empty:
        return QStringLiteral("empty");
    case Kind::Text:
        return QStringLiteral("text \"%1\"").arg(text());
    case Kind::Integer:
        return QStringLiteral("integer %1").arg(integer());
    case Kind::Double:
        return QStringLiteral("double %1").arg(py_float_repr(number()));
    case Kind::Bool:
        return boolean() ? QStringLiteral("bool true") : QStringLiteral("bool false");
    case Kind::DateTime:
        return QStringLiteral("date-time %1").arg(date_time().toString(Qt::ISODateWithMs));
    case Kind::Error:
        return QStringLiteral("error %1").arg(error_text());
    }
    return QString();
}

char *toString(const CellValue &v)
{
    // qstrdup allocates with new[], and QCOMPARE releases the result with delete[].
    return qstrdup(v.debug_text().toUtf8().constData());
}

} // namespace tmu
