#pragma once

#include <QDateTime>
#include <QString>

#include <variant>

namespace tmu {

// One cell as stored in a workbook. Integers and doubles stay apart so that a
// value written as "12" and one written as "12.0" keep their kind.
class CellValue {
public:
    enum class Kind { Empty, Text, Integer, Double, Bool, DateTime, Error };

    CellValue() = default;
    CellValue(const QString &text)
        : v_(text)
    {
    }
    CellValue(const char *text)
        : v_(QString::fromUtf8(text))
    {
    }
    CellValue(int i)
        : v_(qint64(i))
    {
    }
    CellValue(qint64 i)
        : v_(i)
    {
    }
    CellValue(double d)
        : v_(d)
    {
    }
    CellValue(bool b)
        : v_(b)
    {
    }
    CellValue(const QDateTime &dt)
        : v_(dt)
    {
    }
    // An error cell such as "#DIV/0!".
    static CellValue error(const QString &code)
    {
        CellValue c;
        c.v_ = ErrorCode { code };
        return c;
    }

    Kind kind() const { return Kind(v_.index()); }
    bool is_empty() const { return kind() == Kind::Empty; }
    bool is_number() const { return kind() == Kind::Integer || kind() == Kind::Double; }

    // Each accessor answers the neutral value for a cell of another kind.
    QString text() const;
    qint64 integer() const;
    double number() const; // integers widen
    bool boolean() const;
    QDateTime date_time() const;
    QString error_text() const;

    // Same kind and same value (12 and 12.0 differ).
    bool operator==(const CellValue &o) const { return v_ == o.v_; }

    // For test output and logs: kind and value, e.g. "double 12.5".
    QString debug_text() const;

private:
    struct ErrorCode {
        QString code;
        bool operator==(const ErrorCode &) const = default;
    };
    // Order matches Kind.
    std::variant<std::monostate, QString, qint64, double, bool, QDateTime, ErrorCode> v_;
};

// Lets QCOMPARE print cell values.
char *toString(const CellValue &v);

} // namespace tmu
