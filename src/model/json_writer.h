#pragma once

#include "number.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace tmu {

// Streaming JSON writer with the program's fixed layout: 2-blank indent,
// CR LF line ends, no final line break, non-ASCII as itself. A compact style
// (indent < 0) writes ", " and ": " separators on one line.
class JsonWriter {
public:
    struct Style {
        int indent = 2;
        QByteArray newline = "\r\n";
        bool ascii_only = false;
    };

    JsonWriter() = default;
    explicit JsonWriter(Style style)
        : style_(std::move(style))
    {
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(const QString &k);

    void value(const QString &s);
    void value(const char *s) { value(QString::fromUtf8(s)); }
    void value(bool b);
    void value(qint64 i);
    void value(int i) { value(qint64(i)); }
    void value(double d);
    void value(const Num &n);
    void null();

    // Convenience: key then value.
    template <class T> void member(const QString &k, const T &v)
    {
        key(k);
        value(v);
    }

    QByteArray bytes() const { return QByteArray(out_.data(), qsizetype(out_.size())); }

private:
    void before_value();
    void newline_indent();
    void write_string(const QString &s);
    void close(char bracket);

    struct Level {
        bool is_object;
        int count;
    };
    Style style_;
    std::string out_; // std::string appends inline, which matters for large documents
    std::vector<Level> stack_;
    bool after_key_ = false;
};

// Number text in the file's form: integers as digits, doubles as py_float_repr.
QByteArray json_number(const Num &n);

} // namespace tmu
