// A large project's parts are written in ranges on several threads and the texts joined: the
// result must be the one writer's text, byte for byte, whatever the content and the split.
#include "json_writer.h"
#include "project_file.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

using namespace tmu;

namespace {

// Texts that take every path of the string writer: escapes, control units, two- to four-byte
// UTF-8, a lone surrogate, the empty text, and runs long enough for the block copy.
QString awkward_text(std::mt19937 &rng)
{
    static const QString pieces[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" and back\\slash"),
        QStringLiteral("tab\tline\nreturn\r"),
        QString(QChar(1)) + QChar(0x1f) + QChar(0x7f),
        QString::fromUtf8("Stra\xc3\x9f"
                          "e \xe2\x80\x94 \xe2\x9a\x99"),
        QString::fromUtf8("\xf0\x9f\x8f\xad emoji"),
        QString(QChar(0xD800)) + QStringLiteral("lone"),
        QStringLiteral("a longer plain text of some forty units...."),
    };
    return pieces[rng() % std::size(pieces)] + pieces[rng() % std::size(pieces)];
}

// The non-finite values last: counts and labor values are finite (the file cannot hold others),
// the values kept as they stand may be any.
const double kAwkward[] = { 0.0, -0.0, 1.0, 3.0, 2.5, 0.1, 1e-7, 1e16, 123456789.125, 5e-324,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity() };

double awkward_count(std::mt19937 &rng)
{
    return kAwkward[rng() % (std::size(kAwkward) - 3)];
}

Num awkward_num(std::mt19937 &rng, bool finite = false)
{
    if (rng() % 2)
        return Num::integer(qint64(rng() % 1000) - 500);
    return Num(finite ? awkward_count(rng) : kAwkward[rng() % std::size(kAwkward)]);
}

// A project of `parts` parts of uneven size: some without processes, processes without slots,
// slots without counts, every other section filled too so that what comes before and after the
// parts is joined around them.
Proyecto awkward_project(int parts, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    Proyecto p;
    for (int a = 0; a < 3; ++a) {
        Area area { QStringLiteral("a%1").arg(a), awkward_text(rng), {}, { QStringLiteral("r1") } };
        area.variables.push_back(VarDef { QStringLiteral("v%1").arg(a), awkward_text(rng), awkward_text(rng),
            { QStringLiteral("A"), awkward_text(rng) }, a == 1, a == 2 });
        p.areas.push_back(area);
    }
    for (int i = 0; i < parts; ++i) {
        NumeroParte pt;
        pt.id = QStringLiteral("p%1").arg(i);
        pt.numero = awkward_text(rng);
        pt.descripcion = awkward_text(rng);
        pt.cliente = awkward_text(rng);
        const int areas = int(rng() % 4);
        for (int a = 0; a < areas; ++a) {
            AreaSlots &route = pt.areas[QStringLiteral("a%1").arg(a)];
            const int n_slots = int(rng() % 3);
            for (int s = 0; s < n_slots; ++s) {
                ParteAreaAtrib &slot = route[s ? awkward_text(rng) : NO_RESOURCE_KEY];
                slot.activa = rng() % 2;
                slot.cantidad = awkward_num(rng);
                const int vars = int(rng() % 4);
                for (int v = 0; v < vars; ++v) {
                    VariantCounts &counts = slot.vars[QStringLiteral("v%1").arg(v)];
                    const int n_counts = int(rng() % 4);
                    for (int c = 0; c < n_counts; ++c)
                        counts[awkward_text(rng) + QString::number(c)] = awkward_count(rng);
                }
            }
        }
        p.partes.push_back(pt);
    }
    p.factores.push_back(Factor { QStringLiteral("f"), awkward_text(rng), {}, awkward_num(rng), {} });
    TiempoCiclo t;
    t.id = QStringLiteral("t");
    t.var_nombre = awkward_text(rng);
    t.labor_directo = awkward_num(rng, true);
    t.tiempo_ciclo_seg = awkward_num(rng);
    p.tiempos_ciclo.push_back(t);
    p.recursos.push_back(Recurso { QStringLiteral("r1"), awkward_text(rng), {} });
    return p;
}

QByteArray concatenated(const QByteArrayList &pieces)
{
    QByteArray all;
    for (const auto &piece : pieces)
        all += piece;
    return all;
}

} // namespace

class TestParallelWrite : public QObject {
    Q_OBJECT
private slots:
    void ranges_give_the_serial_text_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("ranges");
        QTest::newRow("no parts") << 0 << 4;
        QTest::newRow("one part") << 1 << 3;
        QTest::newRow("fewer parts than ranges") << 3 << 8;
        QTest::newRow("two ranges") << 10 << 2;
        QTest::newRow("parts not divisible by the ranges") << 61 << 7;
        QTest::newRow("many parts") << 400 << 8;
        QTest::newRow("more ranges than threads") << 400 << 37;
    }
    void ranges_give_the_serial_text()
    {
        QFETCH(int, parts);
        QFETCH(int, ranges);
        const Proyecto p = awkward_project(parts);
        const QByteArrayList serial = detail::write_project_pieces(p, 1);
        QCOMPARE(serial.size(), 1);
        const QByteArrayList pieces = detail::write_project_pieces(p, ranges);
        // What comes before the parts, each range, and what follows them.
        QCOMPARE(pieces.size(), ranges + 2);
        QCOMPARE(concatenated(pieces), serial.front());
        QCOMPARE(join_pieces(pieces), serial.front());
        QCOMPARE(write_project_json(p), serial.front());
    }

    // Left to choose, a large project is split, and still gives the one writer's text.
    void large_project_is_split_by_itself()
    {
        const Proyecto p = awkward_project(6000, 11);
        const QByteArray serial = detail::write_project_pieces(p, 1).front();
        const QByteArrayList pieces = write_project_pieces(p);
        if (std::thread::hardware_concurrency() > 1)
            QVERIFY(pieces.size() > 3);
        QCOMPARE(concatenated(pieces), serial);
        QCOMPARE(write_project_json(p), serial);
        // A small one stays whole.
        QCOMPARE(write_project_pieces(awkward_project(5)).size(), 1);
    }

    // Continuations of an object's members or an array's items, in either style, with empty
    // ranges anywhere, give what one writer gives.
    void continuations_match_one_writer_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("object");
        QTest::addColumn<std::vector<qsizetype>>("bounds");
        QTest::newRow("file style, array") << false << false << std::vector<qsizetype> { 0, 3, 5, 9 };
        QTest::newRow("file style, object, empty ranges")
            << false << true << std::vector<qsizetype> { 0, 0, 4, 4, 9, 9 };
        QTest::newRow("compact, array, empty first") << true << false << std::vector<qsizetype> { 0, 0, 9 };
        QTest::newRow("compact, object") << true << true << std::vector<qsizetype> { 0, 1, 2, 9 };
        QTest::newRow("no items") << false << false << std::vector<qsizetype> { 0, 0, 0 };
    }
    void continuations_match_one_writer()
    {
        QFETCH(bool, compact);
        QFETCH(bool, object);
        QFETCH(std::vector<qsizetype>, bounds);
        const JsonWriter::Style style = compact ? JsonWriter::Style { -1, "", false } : JsonWriter::Style {};
        auto items = [&](JsonWriter &w, qsizetype first, qsizetype last) {
            for (qsizetype i = first; i < last; ++i) {
                if (object)
                    w.key(QStringLiteral("k%1").arg(i));
                w.begin_object();
                w.member("n", i);
                w.end_object();
            }
        };
        auto around = [&](JsonWriter &w, auto &&middle) {
            w.begin_object();
            w.member("before", 1);
            w.key("items");
            object ? w.begin_object() : w.begin_array();
            middle();
            object ? w.end_object() : w.end_array();
            w.member("after", 2);
            w.end_object();
        };
        JsonWriter one(style);
        around(one, [&] { items(one, 0, bounds.back()); });
        JsonWriter split(style);
        QByteArrayList pieces;
        around(split, [&] { write_ranges_in_parallel(split, bounds, 3, items, pieces); });
        pieces.push_back(split.take_bytes());
        QCOMPARE(concatenated(pieces), one.bytes());
    }

    // A failure on any thread, the calling one included, reaches the caller once every range has
    // been written; with several, the first range's.
    void failure_in_a_range_reaches_the_caller_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<QList<int>>("failing");
        QTest::addColumn<QString>("reported");
        QTest::newRow("the calling thread's range") << 5 << QList<int> { 0 } << "range 0";
        QTest::newRow("a middle range") << 5 << QList<int> { 2 } << "range 2";
        QTest::newRow("the last range") << 5 << QList<int> { 4 } << "range 4";
        QTest::newRow("several") << 5 << QList<int> { 3, 1, 4 } << "range 1";
        QTest::newRow("fewer threads than ranges") << 2 << QList<int> { 1, 3 } << "range 1";
    }
    void failure_in_a_range_reaches_the_caller()
    {
        QFETCH(int, threads);
        QFETCH(QList<int>, failing);
        QFETCH(QString, reported);
        const std::vector<qsizetype> bounds { 0, 10, 20, 30, 40, 50 };
        std::atomic<int> finished { 0 };
        JsonWriter w;
        w.begin_array();
        QByteArrayList out;
        try {
            write_ranges_in_parallel(
                w, bounds, threads,
                [&](JsonWriter &c, qsizetype first, qsizetype last) {
                    for (qsizetype i = first; i < last; ++i)
                        c.value(i);
                    const int range = int(first / 10);
                    if (failing.contains(range))
                        throw std::runtime_error("range " + std::to_string(range));
                    QThread::msleep(20); // the others are still at work when one fails
                    ++finished;
                },
                out);
            QFAIL("no failure reported");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), reported);
        }
        QCOMPARE(finished.load(), 5 - int(failing.size()));
        QVERIFY(out.isEmpty());
    }

    // The joined text is copied on several threads once large: every byte lands in its place,
    // across pieces of any size, empty ones included.
    void joined_pieces_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("none") << QList<int> {};
        QTest::newRow("one empty") << QList<int> { 0 };
        QTest::newRow("small") << QList<int> { 5, 0, 3 };
        QTest::newRow("large, uneven") << QList<int> { 9 << 20, 1, 0, (7 << 20) + 3, 12345 };
        QTest::newRow("large, many small") << QList<int>(3000, 11111);
    }
    void joined_pieces()
    {
        QFETCH(QList<int>, sizes);
        QByteArrayList pieces;
        std::mt19937 rng(3);
        for (const int n : sizes) {
            QByteArray piece(n, Qt::Uninitialized);
            for (char &c : piece)
                c = char(rng());
            pieces.push_back(piece);
        }
        QCOMPARE(join_pieces(pieces), concatenated(pieces));
    }
};

QTEST_GUILESS_MAIN(TestParallelWrite)
#include "test_parallel_write.moc"
