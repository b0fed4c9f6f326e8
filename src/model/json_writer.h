#pragma once

#include "number.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <cstring>
#include <functional>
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
    // A name written in the program's source: no text is built for it.
    void key(const char *k);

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
    template <class T> void member(const char *k, const T &v)
    {
        key(k);
        value(v);
    }

    // For a long array or object written in ranges on several threads: a writer of further items
    // of the innermost open one, in this writer's style and at its depth, as if `items_before` items
    // were already in it. Its text belongs where this writer stands now; add_items() then counts
    // what the continuations wrote.
    JsonWriter continuation(qsizetype items_before) const;
    void add_items(qsizetype n) { stack_.back().count += n; }

    QByteArray bytes() const { return out_.first(used_); }
    // The text without a copy; the writer is empty afterwards.
    QByteArray take_bytes()
    {
        out_.truncate(used_);
        used_ = 0;
        return std::move(out_);
    }

private:
    void before_value();
    void newline_indent();
    void write_string(const QString &s);
    void close(char bracket);
    // Room for n more bytes at the end; returns where they go.
    char *room(qsizetype n)
    {
        if (used_ + n > out_.size())
            grow(n);
        return out_.data() + used_;
    }
    void grow(qsizetype n);
    void put(char c) { *room(1) = c, ++used_; }
    void put(const char *s, qsizetype n)
    {
        std::memcpy(room(n), s, std::size_t(n));
        used_ += n;
    }
    void put(const char *s) { put(s, qsizetype(std::strlen(s))); }

    struct Level {
        bool is_object;
        qsizetype count;
    };
    Style style_;
    // Written through a pointer: appends are inline, and the text leaves without a copy.
    QByteArray out_;
    qsizetype used_ = 0;
    std::vector<Level> stack_;
    bool after_key_ = false;
    QByteArray indent_; // the line end and blanks newline_indent copies from
};

// Writes the items of the innermost open array or object of w in ranges, each range by a
// continuation of w, on the calling thread and up to threads - 1 more, each taking the next range
// not yet taken: bounds holds the items' numbers where ranges start, ascending from 0, then the
// number of items; write_range(c, first, last) writes items [first, last) to c. Appends w's text
// so far and then each range's text to out, in order, and leaves w empty with the items counted,
// ready for what follows them. An exception from any range is rethrown here once every thread
// has finished. The threads do plain byte work: write_range must not use what keeps per-thread
// state.
void write_ranges_in_parallel(JsonWriter &w, const std::vector<qsizetype> &bounds, int threads,
    const std::function<void(JsonWriter &, qsizetype, qsizetype)> &write_range, QByteArrayList &out);

// The pieces as one text.
QByteArray join_pieces(const QByteArrayList &pieces);

// Number text in the file's form: integers as digits, doubles as py_float_repr.
QByteArray json_number(const Num &n);

} // namespace tmu
