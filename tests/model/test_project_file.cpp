// The project file: exact layout, every older form, and refusal of bad input.
#include "errors.h"
#include "json_writer.h"
#include "project_file.h"
#include "project_file_bytes.h"

#include <QFile>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>
#ifndef Q_OS_WIN
#include <clocale>
#include <locale.h>
#endif

using namespace tmu;

// Reads a whole file from the test data's model folder. A fixture that cannot be opened ends the
// test program through qFatal, since some are read while rows are being built, where no single
// test could report it. The bytes come back as they are: the file is opened without the Text flag,
// so CR LF pairs reach the reader intact.
static QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(TMU_TEST_DATA "/model/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// Reads bytes with the default options. A LoadError is not caught here, so this serves the tests
// whose input has to be accepted; those that expect a refusal go through outcome() or catch it
// themselves.
static Proyecto parse(const QByteArray &json)
{
    Proyecto p;
    read_project_json(json, p);
    return p;
}

// Three TMUs, two of them sharing a name, under a process with two resources.
static const char *kArea = R"({"id": "a1", "nombre": "Weld", "recurso_ids": ["r1", "r2"], "variables": [
    {"id": "v1", "nombre": "Weld", "variantes": ["A", "B"]},
    {"id": "v2", "nombre": "Paint", "variantes": ["A", "C"]},
    {"id": "v3", "nombre": "Paint", "variantes": ["D"]}]})";

// Wraps the JSON text of one part's "areas" member in a document that holds the process of kArea,
// \"Weld\" with id a1, and one part with id p1 and number N. The processes come before the part.
// Refusals raised inside the route therefore name the 1st part, "N", and the process "Weld".
static QByteArray with_part(const QByteArray &part_areas)
{
    return QByteArray(R"({"areas": [)") + kArea + R"(], "partes": [{"id": "p1", "numero": "N", "areas": )"
        + part_areas + "}]}";
}

// A project of exactly `size` bytes (more than a few hundred), mostly its resources.
static QByteArray large_json(int size)
{
    // One process is enough to make the document a project, as a file without "areas" is refused.
    QByteArray json = "{\"areas\": [{\"id\": \"a\", \"nombre\": \"P\"}], \"recursos\": [";
    // Stops once fewer than 100 bytes are left. One resource adds about 34 bytes at most at the
    // sizes used here, so the list cannot run past the wanted size.
    for (int i = 0; json.size() < size - 100; ++i)
        json += QByteArray(i ? ", " : "") + "{\"id\": \"r" + QByteArray::number(i) + "\", \"nombre\": \"R\"}";
    json += "]";
    // Blanks fill the document up to one byte short of the size and the closing brace is that last
    // byte. At least some 60 blanks remain, so a byte 20 from the end lies in the padding, outside
    // every text; large_file relies on that.
    json += QByteArray(size - 1 - json.size(), ' ');
    json += "}";
    return json;
}

// What another program does to a file while it is read (file_changed_while_read).
enum class Change { Half, Empty, Longer, Rewritten };
// Set by file_changed_while_read before each read and looked at by its after_open hook, which
// captures nothing and is handed just the path.
static Change g_change = Change::Half;

// What a read gives: the records as written, or the refusal's text.
// The fully checked path alone, which the fast reader hands over to whenever it is unsure.
static const ProjectReadOptions kCheckedPath { .fast_reader = false };

// Turns a read into one comparable text, so that two ways of reading agree when their texts do. A
// successful read gives the project written out again; a LoadError gives "refused: " and its
// message. Records read before a refusal are dropped here, which outcome_and_records() keeps. Any
// other exception passes through and fails the test.
template <class Read> static QString outcome(Read read)
{
    Proyecto p;
    try {
        read(p);
    } catch (const LoadError &e) {
        return QStringLiteral("refused: ") + e.text();
    }
    // Written outside the try, so an error while writing is not mistaken for a refusal of the
    // input.
    return QString::fromUtf8(write_project_json(p));
}

// A project in the writer's layout that is mostly its parts list: counts by TMU id and by TMU name
// (resolved as the part is read), a process without resources, texts with escapes.
static QByteArray parts_project(int parts, int labor_records = 3)
{
    Proyecto p;
    // Two resources for the process Weld, while Cut further down has none: the parts therefore
    // need slots keyed by resource id as well as by the "__no_resource__" key.
    p.recursos = { { "r1", "Line 1", "" }, { "r2", "Line 2", "" } };
    Area weld { "a1", "Weld", {}, { "r1", "r2" } };
    weld.variables
        = { { "v1", "Weld", "", { "A", "B" }, true, false }, { "v2", "Paint", "", { "A" }, false, true } };
    Area cut { "a2", "Cut", { { "w1", "Saw", "", { "X" }, false, false } }, {} };
    p.areas = { weld, cut };
    p.factores = { { "f1", "Fatigue", "", Num::integer(5), { "a1" } } };
    for (int i = 0; i < labor_records; ++i) {
        TiempoCiclo t;
        t.id = QStringLiteral("t%1").arg(i);
        t.area_id = "a1";
        // Even records are for variant A and odd ones for B, both variants of the TMU v1.
        t.variante = i % 2 ? "B" : "A";
        // A double even when it is whole, such as 0.25 * 4, so the value is held as a float and
        // not as an integer.
        t.labor_directo = Num(0.25 * i);
        p.tiempos_ciclo.push_back(t);
    }
    for (int i = 0; i < parts; ++i) {
        NumeroParte n;
        n.id = QStringLiteral("p%1").arg(i);
        n.numero = QStringLiteral("N%1").arg(i);
        // Parts 2, 7, 12 and so on carry a description that imitates the boundary between two
        // parts. The writer escapes its line breaks, so the imitation must not be taken for a
        // place where the list can be cut.
        n.descripcion = i % 5 == 2 ? QStringLiteral("ends },\r\n    { and }, {\t\u00e9 \u00e9") : QString();
        // Parts 0, 3, 6 and so on get a revision. Part 25 has none, which the row with a syntax
        // fault inside a run depends on: it searches for an empty revision there.
        n.revision = i % 3 ? QString() : QStringLiteral("B");
        AreaSlots &w = n.areas[QStringLiteral("a1")];
        w[QStringLiteral("r1")] = { true, {}, Num::integer(i % 4) };
        w[QStringLiteral("r1")].vars[QStringLiteral("v1")] = {};
        // The count equals the part's index, which makes it easy to find in the text: part 23
        // holds "A": 23.0, the value one row of parts_read_in_runs replaces.
        w[QStringLiteral("r1")].vars[QStringLiteral("v1")].set(QStringLiteral("A"), double(i));
        w[QStringLiteral("r1")].vars[QStringLiteral("v1")].set(QStringLiteral("B"), 0.5);
        // Named, not by id: resolved against the processes as the part is read.
        w[QStringLiteral("r2")].vars[QStringLiteral("Paint")].set(QStringLiteral("A"), 2.0);
        // Cut has no resources, so its slot stands under the key for no resource.
        n.areas[QStringLiteral("a2")][QStringLiteral("__no_resource__")].vars[QStringLiteral("w1")].set(
            QStringLiteral("X"), 3.0);
        p.partes.push_back(n);
    }
    // The name "Paint" is still a key in these bytes; it becomes the id v2 when they are read. A
    // test that compares records must parse them first.
    return write_project_json(p);
}

// The member `name` of a document in the writer's layout, as "\"name\": value".
static QByteArray top_member(const QByteArray &doc, const char *name)
{
    // A line break, exactly two blanks and a quote occur just before members of the root, as
    // deeper ones are indented further and line breaks inside texts are escaped. Adding 4 skips
    // the CR, the LF and both blanks, so the result begins at the opening quote of the name. The
    // member must exist.
    const qsizetype at = doc.indexOf(QByteArray("\r\n  \"") + name + "\"") + 4;
    // The next root member marks the end; its comma is not part of the result.
    qsizetype end = doc.indexOf(",\r\n  \"", at);
    // The last member has no successor, so it ends before the line break and brace that close the
    // document.
    if (end < 0)
        end = doc.lastIndexOf("\r\n}");
    return doc.mid(at, end - at);
}

// Puts members cut out by top_member() back together in the writer's layout, in the order given
// and with repeats allowed. The result still has the line breaks and indentation by which a long
// parts list can be cut into runs.
static QByteArray with_members(const QList<QByteArray> &members)
{
    return "{\r\n  " + members.join(",\r\n  ") + "\r\n}";
}

// The records read before a refusal too: they stay in the project read into.
template <class Read> static QString outcome_and_records(Read read)
{
    // Declared outside the try so that whatever the read left in it is still there after a
    // refusal.
    Proyecto p;
    QString text;
    try {
        read(p);
    } catch (const LoadError &e) {
        text = QStringLiteral("refused: ") + e.text() + QStringLiteral("\n");
    }
    // After a refusal this is the message, a line break and the records kept; after a success the
    // text is empty and just the records follow. Two reads that refuse alike but keep different
    // records thus give different results.
    return text + QString::fromUtf8(write_project_json(p));
}

// Pins down what the project file reader accepts, refuses and repairs, and which bytes the writer
// produces. Qt Test runs each private slot as a test of its own; a slot whose name ends in _data
// fills a table first, and its partner runs once per row and takes the values with QFETCH. Many
// tests compare the default reader with the fully checked path, so the checked path is the
// reference. Slots share no project, but the file change test passes its choice through g_change.
class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    // Reads a file in the present layout and expects the same bytes back, then checks in the
    // records the details that make this possible: number kinds, key order and empty entries.
    void round_trip_is_byte_exact()
    {
        const QByteArray in = fixture("roundtrip.tmu");
        const Proyecto p = parse(in);
        QCOMPARE(write_project_json(p), in);
        // Integers stay integers, floats stay floats.
        QVERIFY(p.factores[0].porcentaje.is_int);
        // Both quantities are numbers, but one was written as a float and the other as an integer.
        // The kind is kept beside the value because 2 and 2.0 are different bytes in the file.
        QVERIFY(!p.partes[0].areas.get("a1")->get("r2")->cantidad.is_int);
        QVERIFY(p.partes[0].areas.get("a1")->get("r1")->cantidad.is_int);
        QCOMPARE(p.partes[0].areas.get("a1")->get("r2")->vars.keys(), (std::vector<QString> { "v1", "v2" }));
        // The slots keep the order of the file, r2 before r1; a sorted map would write them back
        // the other way round.
        QCOMPARE(p.partes[0].areas.get("a1")->keys(), (std::vector<QString> { "r2", "r1" }));
        // A process in the route without any slot is kept as an empty entry, otherwise its member
        // would vanish when the project is saved.
        QVERIFY(p.partes[0].areas.get("a2")->empty());
        // Non-finite tokens stay where the file may hold them (labor and counts may not).
        QVERIFY(std::isnan(p.tiempos_ciclo[1].process_tolerance_pct.value()));
        // Infinity is held as the double itself, so the writer can give the same token back.
        QVERIFY(std::isinf(p.tiempos_ciclo[1].tiempo_ciclo_seg.value()));
        // Reading what we wrote gives equal records.
        QCOMPARE(parse(write_project_json(p)).recursos, p.recursos);
    }

    // Lines go into one member after the others, only when there are any: a project without them
    // writes the bytes it always did. Both reading paths take the member back as written.
    void lines_round_trip()
    {
        // Reading the generated bytes once turns the TMU name "Paint" into its id. Without that,
        // the project read back later would differ from this one in its keys although nothing was
        // lost.
        Proyecto p = parse(parts_project(2));
        const QByteArray without = write_project_json(p);
        Linea l;
        l.id = "l1";
        l.nombre = "Final \"assembly\"";
        // Shares 3.0 and 0.5 belong to parts p0 and p1, which parts_project(2) creates.
        l.partes = { { "p0", 3.0 }, { "p1", 0.5 } };
        l.demanda_dia = 420;
        l.turnos = 2;
        l.minutos_turno = 450;
        l.descanso_turno = 30.5;
        l.estaciones = 4;
        // A task is named by process, TMU and resource, and each element of these lists is a pair
        // of tasks.
        l.precedencias_extra = { { { "a2", "w1", "__no_resource__" }, { "a1", "v2", "r1" } } };
        l.precedencias_quitadas = { { { "a1", "v1", "r1" }, { "a1", "v2", "r1" } } };
        l.compartir = { { { "a1", "v1", "r1" }, { "a1", "v1", "r2" } } };
        // The TMU is left empty in both tasks. This is a legal form: a task needs its process,
        // while the TMU's id may be blank or absent.
        l.separar = { { { "a1", "", "r1" }, { "a2", "", "__no_resource__" } } };
        Linea route;
        route.id = "l2";
        route.nombre = "Slots";
        route.demanda_dia = 1;
        // The second line has no parts and leaves the lists of pairs empty, so the short form and
        // this flag go through the round trip as well.
        route.tareas_ruta = true;
        p.lineas = { l, route };

        const QByteArray with = write_project_json(p);
        QCOMPARE(with.left(without.size() - 3), without.left(without.size() - 3)); // all but "\r\n}"
        QVERIFY(with.contains("\"pt_migrated\": true,\r\n  \"lineas\": ["));
        // Once with the default options and once without the fast reader, so neither path can lose
        // a member the other keeps.
        for (const auto &options : { ProjectReadOptions {}, kCheckedPath }) {
            Proyecto back;
            read_project_json(with, back, options);
            QCOMPARE(back, p);
            QCOMPARE(write_project_json(back), with);
        }
        // Takt is the working time of all shifts divided by the daily demand: 2 shifts of 450 -
        // 30.5 = 419.5 minutes are 50340 seconds, and over 420 pieces that is about 119.86 seconds
        // each.
        QCOMPARE(l.takt_seconds(), 2 * (450 - 30.5) * 60 / 420.0);

        // Removing the lines must remove the member as well, not leave an empty list, so the
        // earlier bytes come back.
        p.lineas.clear();
        QCOMPARE(write_project_json(p), without);
        QVERIFY(!without.contains("lineas"));
    }

    // The routing export's settings likewise: one member after the lines, only once chosen, read
    // back whole by both paths; a file without it keeps its bytes.
    void routing_settings_round_trip()
    {
        // Parsed first for the same reason as in lines_round_trip: the TMU names must already be
        // ids before records are compared.
        Proyecto p = parse(parts_project(2));
        const QByteArray without = write_project_json(p);
        RutasErp s;
        s.perfil = "sap";
        s.unidad = "tmu";
        s.base = 1000;
        s.decimales = 0;
        s.paso = 5;
        s.planta = "1000";
        // The quote inside the key has to be escaped on the way out and restored on the way in.
        s.clave_control = "ZP\"01";
        s.centros["r1"] = "WC-10";
        // A slot without a resource can have a work centre too, under the same key the routes use;
        // its name also brings a character of two UTF-8 bytes.
        s.centros["__no_resource__"] = "Línea 2";
        p.rutas_erp = s;
        const QByteArray with = write_project_json(p);
        QCOMPARE(with.left(without.size() - 3), without.left(without.size() - 3)); // all but "\r\n}"
        QVERIFY(with.contains("\"pt_migrated\": true,\r\n  \"rutas_erp\": {"));
        Linea l;
        l.id = "l1";
        l.nombre = "L";
        l.demanda_dia = 1;
        p.lineas = { l };
        const QByteArray both = write_project_json(p);
        // With both members present the settings stand after the lines, so adding lines does not
        // change their relative order.
        QVERIFY(both.indexOf("\"rutas_erp\"") > both.indexOf("\"lineas\""));
        // Two documents by two reading paths: the settings alone and after the lines, each read by
        // the default path and by the checked one.
        for (const QByteArray &bytes : { with, both })
            for (const auto &options : { ProjectReadOptions {}, kCheckedPath }) {
                Proyecto back;
                read_project_json(bytes, back, options);
                // Checked before the dereference in the next line; a failed check leaves the test
                // at once.
                QVERIFY(back.rutas_erp.has_value());
                QCOMPARE(*back.rutas_erp, s);
                QCOMPARE(write_project_json(back), bytes);
            }
        p.lineas.clear();
        p.rutas_erp.reset();
        QCOMPARE(write_project_json(p), without);
        QVERIFY(!without.contains("rutas_erp"));
    }

    // Texts are written a block of units at a time, the last block overlapping the one before:
    // a unit that needs escaping or encoding anywhere, in texts of every length around a block,
    // comes out as itself.
    void texts_written_at_every_position()
    {
        const std::pair<QString, QByteArray> marked[] = {
            { QStringLiteral("\""), "\\\"" },
            { QStringLiteral("\\"), "\\\\" },
            { QStringLiteral("\n"), "\\n" },
            { QString(QChar(1)), "\\u0001" },
            { QString::fromUtf8("\xc3\xa9"), "\xc3\xa9" },
            { QString::fromUtf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80" },
            { QString(QChar(0x7f)), "\x7f" },
        };
        // Longer than the longest text built here, 20 units, so each plain stretch is a piece of
        // this alphabet and a misplaced block shows as a wrong letter.
        const QByteArray plain = "abcdefghijklmnopqrstuvwxyz";
        // Lengths from 0 to 20 cover texts shorter than a block of 16 units, exactly as long, and
        // longer by a few, where the last block overlaps the one before it.
        for (int n = 0; n <= 20; ++n) {
            auto written = [](const QString &text) {
                // The compact style adds no line breaks or indentation, so the output is the
                // quoted text and nothing else.
                JsonWriter w(JsonWriter::Style { -1, "", false });
                w.value(text);
                return w.bytes();
            };
            QCOMPARE(written(QString::fromLatin1(plain.left(n))), "\"" + plain.left(n) + "\"");
            // The marked unit takes the place of the letter at this position. For length 3 and
            // position 1 with a quote, the text is a, quote, c and the bytes expected between the
            // outer quotes are a, backslash, quote, c. The emoji is two units in UTF-16, so its
            // texts are one unit longer than n.
            for (int at = 0; at < n; ++at)
                for (const auto &[unit, bytes] : marked) {
                    const QString text = QString::fromLatin1(plain.left(at)) + unit
                        + QString::fromLatin1(plain.mid(at + 1, n - at - 1));
                    const QByteArray expected
                        = "\"" + plain.left(at) + bytes + plain.mid(at + 1, n - at - 1) + "\"";
                    // Compared by hand so that a failure can name the length and the position:
                    // there are 210 positions with 7 units each, and the values alone would not
                    // tell which one went wrong. Percent encoding makes control bytes readable in
                    // the message.
                    if (written(text) != expected)
                        QFAIL(qPrintable(QStringLiteral("length %1, unit at %2: %3")
                                             .arg(n)
                                             .arg(at)
                                             .arg(QString::fromLatin1(written(text).toPercentEncoding()))));
                }
        }
    }

    // A new, empty file has its five lists but no "pt_migrated" member; the writer adds that
    // member the first time the project is saved.
    void empty_file_layout()
    {
        QCOMPARE(empty_project_json(),
            QByteArray("{\r\n  \"areas\": [],\r\n  \"partes\": [],\r\n  \"factores\": [],"
                       "\r\n  \"tiempos_ciclo\": [],\r\n  \"recursos\": []\r\n}"));
        const Proyecto p = parse(empty_project_json());
        QVERIFY(p.areas.empty() && p.partes.empty());
        QVERIFY(write_project_json(p).endsWith("\"pt_migrated\": true\r\n}"));
    }

    // Older files hold this tolerance as a fraction, newer ones as a percentage, and "pt_migrated"
    // tells them apart. Without the mark 0.9 becomes 90 and 1.5 becomes 150, while 1.6 is taken as
    // a percentage already. With the mark 0.9 stays 0.9. A missing value is 100 either way.
    void process_tolerance_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("migrated");
        QTest::addColumn<double>("expected");
        QTest::newRow("fraction") << QByteArray(R"(, "process_tolerance_pct": 0.9)") << false << 90.0;
        QTest::newRow("fraction, migrated") << QByteArray(R"(, "process_tolerance_pct": 0.9)") << true << 0.9;
        QTest::newRow("1.5 is a fraction")
            << QByteArray(R"(, "process_tolerance_pct": 1.5)") << false << 150.0;
        QTest::newRow("1.6 is not") << QByteArray(R"(, "process_tolerance_pct": 1.6)") << false << 1.6;
        // An integer 1 is a fraction like 1.0 and means 100 percent.
        QTest::newRow("integer 1") << QByteArray(R"(, "process_tolerance_pct": 1)") << false << 100.0;
        QTest::newRow("missing") << QByteArray() << false << 100.0;
        QTest::newRow("missing, migrated") << QByteArray() << true << 100.0;
    }
    void process_tolerance()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, migrated);
        QFETCH(double, expected);
        // The member text brings its own leading comma, so an empty one simply leaves the member
        // out. The record names a process that does not exist, which does not get it refused.
        const QByteArray json = QByteArray(R"({"areas": [], "tiempos_ciclo": [{"id": "t", "area_id": "a")")
            + member + "}]" + (migrated ? ", \"pt_migrated\": true}" : "}");
        const Proyecto p = parse(json);
        QCOMPARE(p.tiempos_ciclo[0].process_tolerance_pct.value(), expected);
        // The record gives neither unit, allowance nor operators, so these are the reader's
        // defaults: PIEZA, 17 percent and an integer number of operators.
        QCOMPARE(p.tiempos_ciclo[0].unidad, QString("PIEZA"));
        QCOMPARE(p.tiempos_ciclo[0].pfd_pct.value(), 17.0);
        QVERIFY(p.tiempos_ciclo[0].operadores.is_int);
    }

    // The oldest files had no list of TMUs but one member per position, var_a and onwards. The
    // reader turns those in use into TMUs and gives them ids.
    void oldest_process_form()
    {
        const Proyecto p = parse(R"({"areas": [{"id": "a", "nombre": "Old",
            "var_a": {"nombre": "Screw", "variantes": ["M4"]}, "var_b": {"nombre": "", "variantes": []},
            "var_c": {"nombre": "Glue"}, "var_r": {}}]})");
        // Of four positions two remain: var_b has an empty name and no variants and var_r is an
        // empty object, so neither becomes a TMU. Glue is kept although it lists no variants.
        QCOMPARE(p.areas[0].variables.size(), std::size_t(2));
        QCOMPARE(p.areas[0].variables[0].nombre, QString("Screw"));
        QCOMPARE(p.areas[0].variables[1].nombre, QString("Glue"));
        QVERIFY(!p.areas[0].variables[0].id.isEmpty());
        // Ids are made up during reading, so their values are unknown here; what counts is that
        // both exist and differ, since counts are keyed by them.
        QVERIFY(p.areas[0].variables[0].id != p.areas[0].variables[1].id);
    }

    void tmu_without_id_gets_one()
    {
        const Proyecto p
            = parse(R"({"areas": [{"id": "a", "nombre": "X", "variables": [{"nombre": "T", "id": ""}]}]})");
        // An empty id counts as a missing one. The new id has 36 characters, the length of a UUID
        // written with hyphens and without braces.
        QCOMPARE(p.areas[0].variables[0].id.size(), 36);
    }

    // Older files held a single entry per process instead of one per resource. The reader copies
    // such an entry to a slot for each resource of the process.
    void flat_slot_copied_to_every_route_slot()
    {
        Proyecto p = parse(with_part(R"({"a1": {"activa": true, "cantidad": 2, "vars": {"v1": {"A": 3}}}})"));
        AreaSlots &route = *p.partes[0].areas.get("a1");
        // The keys are the resources of kArea in its own order; the file's entry names neither of
        // them.
        QCOMPARE(route.keys(), (std::vector<QString> { "r1", "r2" }));
        QVERIFY(route.get("r1")->activa && route.get("r2")->activa);
        QCOMPARE(
            route.get("r2")->vars.get("v1")->get("A") ? *route.get("r2")->vars.get("v1")->get("A") : -1, 3.0);
        // Changing one slot must leave the other alone, as they are edited separately once the old
        // entry has been split.
        route.get("r1")->vars.get("v1")->set("A", 7.0);
        QCOMPARE(*route.get("r2")->vars.get("v1")->get("A"), 3.0); // independent copies

        // A process that no longer exists: one slot without resource.
        const Proyecto q = parse(
            R"({"areas": [], "partes": [{"id": "p", "numero": "N", "areas": {"zz": {"activa": true}}}]})");
        // Without the process there is no list of resources to copy to, so the entry is kept under
        // the key for no resource rather than dropped.
        QCOMPARE(q.partes[0].areas.get("zz")->keys(), std::vector<QString> { "__no_resource__" });
    }

    // The forms a slot's counts have had, each with the counts it must give. The expected text
    // follows the order of the map, so a row also fixes the place a repeated or renamed key ends
    // up in.
    void slot_vars_forms_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("expected"); // "tmu:variant=count;…" in order
        // A bare variant name instead of an object means one of that variant.
        QTest::newRow("string variant") << QByteArray(R"({"vars": {"v1": "B"}})") << "v1:B=1";
        // An empty variant name gives no count, but the TMU itself stays in the slot.
        QTest::newRow("empty string") << QByteArray(R"({"vars": {"v1": ""}})") << "v1:";
        QTest::newRow("text count") << QByteArray(R"({"vars": {"v1": {"A": "2.5"}}})") << "v1:A=2.5";
        QTest::newRow("name re-keyed") << QByteArray(R"({"vars": {"Weld": {"A": 1}}})") << "v1:A=1";
        // Two TMUs of kArea are called Paint, v2 and v3. A count keyed by the shared name goes to
        // the last of them, v3.
        QTest::newRow("last TMU of a shared name")
            << QByteArray(R"({"vars": {"Paint": {"D": 1}}})") << "v3:D=1";
        // Counts under the name are laid over those under the id: B goes from 2 to 5, X is added
        // and A keeps its 1.
        QTest::newRow("name merged into id")
            << QByteArray(R"({"vars": {"v1": {"A": 1, "B": 2}, "Weld": {"B": 5, "X": 1}}})")
            << "v1:A=1,B=5,X=1";
        // A key that matches neither an id nor a name is kept as it stands, so counts of a deleted
        // TMU are not lost by opening the file.
        QTest::newRow("unknown key kept") << QByteArray(R"({"vars": {"gone": {"A": 1}}})") << "gone:A=1";
        // Of a repeated member the last counts, a bad one that came before it too.
        QTest::newRow("count given twice")
            << QByteArray(R"({"vars": {"v1": {"A": "abc", "B": 1, "A": 3.0}}})") << "v1:A=3,B=1";
        // The later v1 replaces the earlier one whole, so its bad count is not an error and A does
        // not appear. The key keeps its first place, ahead of v2.
        QTest::newRow("TMU given twice")
            << QByteArray(R"({"vars": {"v1": {"A": "abc"}, "v2": {"C": 1}, "v1": {"B": 2}}})")
            << "v1:B=2;v2:C=1";
        QTest::newRow("TMU given twice, then as text")
            << QByteArray(R"({"vars": {"v1": {"A": []}, "v1": "B"}})") << "v1:B=1";
        // Zero stays zero whatever its exponent, for tokens and for counts given as text. An
        // exponent check that ignored the digits would refuse these as too big.
        QTest::newRow("zero with a large exponent")
            << QByteArray(R"({"vars": {"v1": {"A": 0e309, "B": -0.000E+999, "C": "0e400"}}})")
            << "v1:A=0,B=0,C=0";
        // The members stand for the TMUs by position: var_a is v1, var_b is v2 and var_c is v3.
        // The empty var_b gives no entry, and var_d is dropped because the process has no fourth
        // TMU.
        QTest::newRow("positional") << QByteArray(
            R"({"var_a": "B", "var_b": "", "var_c": "D", "var_d": "Z"})")
                                    << "v1:B=1;v3:D=1";
    }
    void slot_vars_forms()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, expected);
        // The slot stands under the resource r1, so this is the present route form with just the
        // slot's contents varying.
        const Proyecto p = parse(with_part(R"({"a1": {"r1": )" + slot + "}}"));
        QStringList parts;
        for (const auto &[vid, counts] : p.partes[0].areas.get("a1")->get("r1")->vars) {
            QStringList cs;
            for (const auto &[variant, c] : counts)
                cs << QStringLiteral("%1=%2").arg(variant).arg(c);
            parts << vid + ":" + cs.join(',');
        }
        QCOMPARE(parts.join(';'), expected);
    }

    // Old labor records name a variant but not its TMU. Records for a variant shared by several
    // TMUs go to those TMUs in turn, in the order of the process, so the place of a record among
    // its like decides where it belongs.
    void nameless_labor_records_follow_the_counter()
    {
        // Weld and Paint share A: records 1 and 2 go to them in turn and record 4, the third A,
        // comes back to Weld. C exists just in Paint. Bare has no variants and is matched by its
        // own name, record 6 names an unknown process and stays without a TMU, and record 7 gives
        // its TMU's name. The variant is found under variante, var1 or operacion.
        const Proyecto p = parse(R"({"areas": [{"id": "a", "nombre": "X", "variables": [
            {"id": "w", "nombre": "Weld", "variantes": ["A", "B"]},
            {"id": "p", "nombre": "Paint", "variantes": ["A", "C"]},
            {"id": "n", "nombre": "Bare", "variantes": []}]}],
          "tiempos_ciclo": [
            {"id": "1", "area_id": "a", "variante": "A"}, {"id": "2", "area_id": "a", "var1": "A"},
            {"id": "3", "area_id": "a", "operacion": "C"}, {"id": "4", "area_id": "a", "variante": "A"},
            {"id": "5", "area_id": "a", "variante": "Bare"}, {"id": "6", "area_id": "zz", "variante": "A"},
            {"id": "7", "area_id": "a", "var_nombre": "Paint", "variante": "A"}]})");
        QStringList got;
        for (const auto &t : p.tiempos_ciclo)
            got << t.var_nombre + "/" + t.var_id;
        QCOMPARE(got, (QStringList { "Weld/w", "Paint/p", "Paint/p", "Weld/w", "Bare/n", "/", "Paint/p" }));
    }

    // Number tokens at the edges of the integer and double ranges. Each row says whether the value
    // is kept as an integer, which holds for tokens without point or exponent that fit 64 bits.
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("is_int");
        QTest::addColumn<double>("value");
        QTest::newRow("long mantissa, tiny exponent")
            << QByteArray("2.20000066600326981688e-331") << false << 0.0;
        QTest::newRow("zero, large exponent") << QByteArray("0e+0052") << false << 0.0;
        QTest::newRow("zero, small exponent") << QByteArray("0E-40") << false << 0.0;
        // The least positive double is about 4.94e-324. This value is less than half of it, so it
        // rounds to zero and is not refused.
        QTest::newRow("below the least double") << QByteArray("9.99999999999999999999e-325") << false << 0.0;
        QTest::newRow("negative underflow") << QByteArray("-2.5e-400") << false << -0.0;
        QTest::newRow("least double")
            << QByteArray("4.9406564584124654e-324") << false << 4.9406564584124654e-324;
        // Lies just below the least normal double, 2.2250738585072014e-308, where rounding is
        // hardest to get right.
        QTest::newRow("hard case") << QByteArray("2.2250738585072011e-308") << false
                                   << 2.2250738585072011e-308;
        // The same value as 1.7976931348623157e308 with the point moved: a large mantissa with an
        // exponent below 308 still has to be accepted.
        QTest::newRow("largest double")
            << QByteArray("17976931348623157e292") << false << std::numeric_limits<double>::max();
        QTest::newRow("zero, exponent beyond the range") << QByteArray("0e309") << false << 0.0;
        QTest::newRow("negative zero, exponent beyond the range") << QByteArray("-0e999") << false << -0.0;
        QTest::newRow("zero with a fraction, exponent beyond the range")
            << QByteArray("0.000e+00400") << false << 0.0;
        QTest::newRow("tenth") << QByteArray("0.1") << false << 0.1;
        QTest::newRow("exponent, no point") << QByteArray("1E2") << false << 100.0;
        QTest::newRow("negative zero") << QByteArray("-0.0") << false << -0.0;
        // An integer has no negative zero, so the sign is gone here, unlike in the row for -0.0.
        QTest::newRow("integer -0") << QByteArray("-0") << true << 0.0;
        QTest::newRow("largest integer")
            << QByteArray("9223372036854775807") << true << 9223372036854775807.0;
        QTest::newRow("least integer")
            << QByteArray("-9223372036854775808") << true << -9223372036854775808.0;
        // One more than the largest 64-bit integer, so it is held as a double instead of wrapping
        // round.
        QTest::newRow("beyond 64 bits")
            << QByteArray("9223372036854775808") << false << 9223372036854775808.0;
    }
    void numbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, is_int);
        QFETCH(double, value);
        // The same token is read as a factor's percentage and as a count. They are stored
        // differently, the first with its kind and the second as a plain double.
        const Proyecto p = parse(R"({"areas": [], "factores": [{"id": "f", "nombre": "", "porcentaje": )"
            + text + R"(}], "partes": [{"id": "p", "numero": "N", "areas": {"a": {"r": {"vars": {"v": {"A": )"
            + text + "}}}}}}]}");
        const Num n = p.factores[0].porcentaje;
        QCOMPARE(n.is_int, is_int);
        QCOMPARE(n.value(), value);
        // The sign is checked apart because 0.0 and -0.0 compare equal.
        QCOMPARE(std::signbit(n.value()), std::signbit(value));
        const double count = *p.partes[0].areas.get("a")->get("r")->vars.get("v")->get("A");
        QCOMPARE(count, value);
        QCOMPARE(std::signbit(count), std::signbit(value));
    }

    void tiny_number_file_loads_as_zero()
    {
        const Proyecto p = parse(fixture("fuzz/long-mantissa-tiny-exponent.json"));
        // The value underflows to zero but is still a float, so it is saved as 0.0 and not as 0.
        QVERIFY(write_project_json(p).contains("\"porcentaje\": 0.0,"));
    }

    void numbers_match_a_correctly_rounded_reader()
    {
#ifdef Q_OS_WIN
        QSKIP("the reference conversion is the C library's of this platform");
#else
        // Random texts of every shape, read in one document, against the C library's conversion.
        std::mt19937_64 rng(20261221);
        // Returns n random decimal digits, leading zeros included; the caller has to remove those
        // where JSON does not allow them.
        auto digits = [&](int n) {
            QByteArray d;
            for (int i = 0; i < n; ++i)
                d += char('0' + rng() % 10);
            return d;
        };
        QList<QByteArray> texts;
        QByteArray json = R"({"areas": [], "tiempos_ciclo": [)";
        // All numbers go into one document as labor values, in order, so that record i belongs to
        // text i and the file is parsed once.
        for (int i = 0; i < 100000; ++i) {
            QByteArray t = (rng() % 4 == 0 ? "-" : "");
            QByteArray m = digits(1 + int(rng() % 25));
            // JSON allows no leading zero before another digit. A lone 0 is left, so zeros occur
            // among the values too.
            while (m.size() > 1 && m[0] == '0')
                m.remove(0, 1);
            t += m;
            if (rng() % 3)
                t += "." + digits(1 + int(rng() % 20));
            if (rng() % 2) {
                // Values beyond the range of doubles are refused as too big; tiny ones go to zero.
                const bool neg = rng() % 2;
                // The largest positive exponent is 308 less the number of digits before the point.
                // With 25 digits that is 283, so the value stays under 10 to the 308th and within
                // the range of doubles. Negative exponents go down to -399, past the point where
                // values become zero.
                t += QByteArray(rng() % 2 ? "e" : "E") + (neg ? "-" : "+")
                    + QByteArray::number(qint64(rng() % (neg ? 400 : 309 - m.size())));
            }
            texts << t;
            json
                += (i ? ", " : "") + QByteArray(R"({"id": "t", "area_id": "a", "labor_directo": )") + t + "}";
        }
        json += "]}";
        const Proyecto p = parse(json);
        // A locale of its own keeps the decimal point a point whatever locale the test is run in.
        // It is made once and kept for the life of the program.
        static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        for (int i = 0; i < texts.size(); ++i) {
            const Num n = p.tiempos_ciclo[std::size_t(i)].labor_directo;
            const QByteArray &t = texts[i];
            // Without point or exponent the reader should keep an integer, as long as the value
            // fits.
            if (!t.contains('.') && !t.contains('e') && !t.contains('E')) {
                char *end = nullptr;
                // strtoll sets errno on a failure but does not clear it on success, so an older
                // value would look like an overflow.
                errno = 0;
                const long long want = strtoll_l(t.constData(), &end, 10, c_locale);
                // A text too long for 64 bits sets errno to ERANGE and falls through to the
                // comparison as a double, which is what the reader makes of it.
                if (errno == 0) {
                    QVERIFY2(n.is_int && n.i == want, t.constData());
                    continue;
                }
            }
            const double want = strtod_l(t.constData(), nullptr, c_locale);
            // The bits are compared, because a correctly rounded result allows no difference:
            // equality would take 0.0 for -0.0, and QCOMPARE on doubles accepts nearby values.
            QVERIFY2(!n.is_int && std::memcmp(&want, &n.d, sizeof want) == 0, t.constData());
        }
#endif
    }

    void member_order_does_not_matter()
    {
        // Parts and labor records before their processes, "pt_migrated" last, as hand-edited files have them.
        const Proyecto p = parse(R"({"tiempos_ciclo": [{"id": "t", "area_id": "a1", "variante": "C",
            "process_tolerance_pct": 0.9}], "partes": [{"id": "p1", "numero": "N",
            "areas": {"a1": {"activa": true, "var_b": "C"}}}], "areas": [)"
            + QByteArray(kArea) + R"(], "pt_migrated": true})");
        // The part came before its process, yet its flat entry has been copied to the process's
        // two resources and var_b has been matched to the second TMU. This can be done only once
        // all members are known.
        QCOMPARE(p.partes[0].areas.get("a1")->keys(), (std::vector<QString> { "r1", "r2" }));
        QCOMPARE(*p.partes[0].areas.get("a1")->get("r2")->vars.get("v2")->get("C"), 1.0);
        // Of the process's TMUs just v2 has the variant C, so the nameless record is given to it.
        QCOMPARE(p.tiempos_ciclo[0].var_id, QString("v2"));
        // The mark came after the record and still applies: 0.9 is not turned into 90.
        QCOMPARE(p.tiempos_ciclo[0].process_tolerance_pct.value(), 0.9);
    }

    void repeated_members_last_wins()
    {
        // The first "areas" holds an id of the wrong kind, and the first "factores" is a number.
        // Neither is an error, as a later member of the same name replaces them.
        const Proyecto p = parse(R"({"areas": [{"id": 5, "id": "a", "nombre": "x", "recurso_ids": [1],
            "recurso_ids": ["r"]}], "areas": [{"id": "b", "nombre": "y"}], "factores": 3,
            "factores": [{"id": "f", "nombre": null, "porcentaje": 1, "porcentaje": 2.5}]})");
        // The second list replaces the first; they are not joined.
        QCOMPARE(p.areas.size(), std::size_t(1));
        QCOMPARE(p.areas[0].id, QString("b"));
        // A null name is accepted and read as an empty text.
        QCOMPARE(p.factores[0].nombre, QString());
        QCOMPARE(p.factores[0].porcentaje.value(), 2.5);
    }

    void nameless_records_go_to_the_tmu_itself()
    {
        // Two TMUs of one name: the second record belongs to the second of them, not to the first by name.
        const Proyecto p = parse(R"({"areas": [{"id": "a", "nombre": "X", "variables": [
            {"id": "p1", "nombre": "Paint", "variantes": ["A"]}, {"id": "p2", "nombre": "Paint", "variantes": ["A"]}]}],
          "tiempos_ciclo": [{"id": "1", "area_id": "a", "variante": "A"}, {"id": "2", "area_id": "a", "variante": "A"},
            {"id": "3", "area_id": "a", "var_id": "p2", "variante": "A"}]})");
        QStringList got;
        for (const auto &t : p.tiempos_ciclo)
            got << t.var_nombre + "/" + t.var_id;
        // The second nameless A takes the second Paint, p2, by the turn it has; the third record
        // gives the id and gets the name from it.
        QCOMPARE(got, (QStringList { "Paint/p1", "Paint/p2", "Paint/p2" }));
    }

    void older_file_resaves_to_itself()
    {
        // A TMU without a name shares variant A with Weld; its labor record must stay with it.
        Proyecto first = parse(fixture("older-nameless-tmu.json"));
        QStringList got;
        for (const auto &t : first.tiempos_ciclo)
            got << t.var_nombre + "/" + t.var_id;
        // The second record has the id n and an empty name. A nameless TMU can be told from a
        // record without a TMU just by that id.
        QCOMPARE(got, (QStringList { "Weld/w", "/n", "Weld/w" }));
        // The file has no migration mark, so the fraction 0.9 has been converted while reading.
        QCOMPARE(first.tiempos_ciclo[0].process_tolerance_pct.value(), 90.0);
        // The first save brings the old forms up to date and marks the file as migrated. From then
        // on reading and saving must change nothing; a tolerance converted a second time or a
        // record moved to another TMU would show here.
        const QByteArray once = write_project_json(first);
        const QByteArray twice = write_project_json(parse(once));
        QCOMPARE(twice, once);
        QCOMPARE(write_project_json(parse(twice)), once);
    }

    // Input to be refused, with the message where it is fixed. A message has the fault first and
    // then, on a line of its own, the place: a record by its position and name, or a syntax fault
    // by line and column.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text"); // empty: any text
        QTest::newRow("no areas")
            << QByteArray(R"({"partes": []})")
            << "El archivo no tiene el formato de proyecto esperado (falta la clave 'areas').";
        // A root that is not an object is reported as a project without its "areas" key.
        QTest::newRow("not an object") << QByteArray(
            "[1, 2]") << "El archivo no tiene el formato de proyecto esperado (falta la clave 'areas').";
        QTest::newRow("process without id")
            << QByteArray(R"({"areas": [{"nombre": "x"}]})") << "'id'\nIn the 1st process, \"x\".";
        // The process has three faults: no id, a name that is a number and resources that are not
        // a list. The missing id is reported whatever the order of the members, and as the name is
        // no text the place is given by position alone.
        QTest::newRow("checked in a fixed order")
            << QByteArray(R"({"areas": [{"recurso_ids": 3, "nombre": 5}]})") << "'id'\nIn the 1st process.";
        // The resources come first in the file and are bad too, but processes are checked before
        // them. With no usable name the process is told by its id.
        QTest::newRow("first failing list first")
            << QByteArray(R"({"recursos": [{}], "areas": [{"id": "a", "nombre": 1}]})")
            << "'nombre' must be a string\nIn the 1st process (id \"a\").";
        QTest::newRow("not an object")
            << QByteArray(R"({"areas": [], "partes": [{"id": "p", "numero": "N"}, 3]})")
            << "A part must be an object\nIn the 2nd part.";
        QTest::newRow("bad slot of a flat entry")
            << with_part(R"({"a1": {"activa": 1}})")
            << "'activa' must be true or false\nIn the route of the 1st "
               "part, \"N\", through the process \"Weld\".";
        // The second TMU has neither id nor name. The id would be made up by the reader, so the
        // complaint is about the name.
        QTest::newRow("TMU without nombre") << QByteArray(
            R"({"areas": [{"id": "a", "nombre": "x", "variables": [{"id": "t1", "nombre": "T"}, {}]}]})")
                                            << "'nombre'\nIn the 2nd TMU of the 1st process, \"x\".";
        QTest::newRow("TMU of a bad kind") << QByteArray(
            R"({"areas": [{"id": "a", "nombre": "x", "variables": [{"id": "t1", "nombre": "Screw", "unidad": 3}]}]})")
                                           << "'unidad' must be a string\nIn the 1st TMU, \"Screw\", of the "
                                              "1st "
                                              "process, \"x\".";
        QTest::newRow("factor without porcentaje")
            << QByteArray(R"({"areas": [], "factores": [{"id": "f", "nombre": ""}]})")
            << "'porcentaje'\nIn the 1st factor (id \"f\").";
        QTest::newRow("labor without area_id")
            << QByteArray(R"({"areas": [], "tiempos_ciclo": [{"id": "t"}]})")
            << "'area_id'\nIn the 1st labor record.";
        // The place says as much as the record gives: the variant, the TMU and the process, whose
        // id is looked up to show its name.
        QTest::newRow("labor of a bad kind")
            << QByteArray(
                   R"({"areas": [{"id": "a", "nombre": "Weld"}], "tiempos_ciclo": [{"id": "t", "area_id": "a",
            "var_nombre": "Screw", "variante": "M4", "pfd_pct": "17"}]})")
            << "'pfd_pct' must be a number\nIn the 1st labor record, for the "
               "variant \"M4\" of the TMU \"Screw\", in the process \"Weld\".";
        QTest::newRow("resource without nombre")
            << QByteArray(R"({"areas": [], "recursos": [{"id": "r1", "nombre": "A"}, {"id": "r2"}]})")
            << "'nombre'\nIn the 2nd resource (id \"r2\").";
        QTest::newRow("bad count")
            << with_part(R"({"a1": {"r1": {"vars": {"v1": {"A": "lots"}}}}})")
            << "could not convert string to float: 'lots'\nIn the route of the 1st part, "
               "\"N\", through the process \"Weld\".";
        // Of a repeated member the last counts, also when it is the bad one.
        QTest::newRow("count given twice, the last bad")
            << with_part(R"({"a1": {"r1": {"vars": {"v1": {"A": 3.0, "A": "abc"}}}}})")
            << "could not convert string to float: 'abc'\nIn the route of the 1st part, \"N\", through the "
               "process \"Weld\".";
        // The first value of a1 is fine and the last is a number; the last is the one that is
        // judged.
        QTest::newRow("route entry given twice, the last bad")
            << with_part(R"({"a1": {}, "a2": {}, "a1": 7})")
            << "A route entry must be an object\nIn the route of the 1st part, \"N\", through the process "
               "\"Weld\".";
        // The count that counts is the one of the first TMU, as the map holds them.
        QTest::newRow("two bad counts, one given twice") << with_part(
            R"({"a1": {"r1": {"vars": {"v1": {"A": "one"}, "v2": {"A": "two"}, "v1": {"A": "three"}}}}})")
                                                         << "could not convert string to float: 'three'\nIn "
                                                            "the route of the 1st part, \"N\", through the "
                                                            "process \"Weld\".";
        // Counts and labor take part in every figure: a value that is not finite is refused.
        QTest::newRow("count text inf")
            << with_part(R"({"a1": {"r1": {"vars": {"v1": {"A": "inf"}}}}})")
            << "could not convert string to float: 'inf'\nIn the route of the 1st "
               "part, \"N\", through the process \"Weld\".";
        // The text is quoted as it was given, blanks and capitals included, so the user can find
        // it in the file.
        QTest::newRow("count text nan")
            << with_part(R"({"a1": {"r1": {"vars": {"v1": {"A": " NaN "}}}}})")
            << "could not convert string to float: ' NaN '\nIn the route of the 1st "
               "part, \"N\", through the process \"Weld\".";
        QTest::newRow("count text beyond the range")
            << with_part(R"({"a1": {"r1": {"vars": {"v1": {"A": "-1e999"}}}}})")
            << "could not convert string to float: '-1e999'\nIn the route of the 1st part, \"N\", through "
               "the "
               "process \"Weld\".";
        // A token is already a number, so its message is about the value and not about converting
        // a text.
        QTest::newRow("count token Infinity")
            << with_part(R"({"a1": {"r1": {"vars": {"v1": {"A": -Infinity}}}}})")
            << "A count in 'vars' must be a finite number\nIn the route of the 1st part, \"N\", through the "
               "process \"Weld\".";
        // The process does not exist, so its id is shown in place of a name.
        QTest::newRow("labor token NaN") << QByteArray(
            R"({"areas": [], "tiempos_ciclo": [{"id": "t", "area_id": "gone", "labor_directo": NaN}]})")
                                         << "'labor_directo' must be a finite number\nIn the 1st labor "
                                            "record, in the process \"gone\".";
        // Beyond the range of doubles with an exponent of 308 or less, as with a larger one.
        QTest::newRow("1000e306")
            << QByteArray(R"({"areas": [], "x": 1000e306})")
            << "Number too big to be stored in double. (at byte 19)\nAt line 1, column 20 "
               "of the file.";
        QTest::newRow("just beyond the largest double")
            << QByteArray("{\"areas\": [],\n  \"x\": [1,\n  17976931348623159e292]}")
            << "Number too big to be stored in double. (at byte 27)\nAt line 3, column 3 of the file.";
        QTest::newRow("negative, beyond the range")
            << QByteArray(R"({"areas": [], "x": -0.5e309})")
            << "Number too big to be stored in double. (at byte 19)\nAt "
               "line 1, column 20 of the file.";
        // The range of numbers must not be reported ahead of a syntax fault that comes earlier:
        // the bracket after the comma is at byte 22, the number that is too big well after it.
        QTest::newRow("a fault before it comes first")
            << QByteArray(R"({"areas": [], "x": [1,], "y": 1000e306})")
            << "Invalid value. (at byte 22)\nAt line 1, column 23 of the file.";
        // A lone half of a surrogate pair, high or low, is refused alike.
        QTest::newRow("lone high surrogate")
            << QByteArray("{\"areas\": [{\"id\": \"a\", \"nombre\": \"\xc3\xa9\\ud800x\"}]}")
            << "The surrogate pair in string is invalid. (at byte 36)\nAt line 1, column 36 of the file.";
        // The escape starts at byte 36, and its column is 36 as well: columns count from 1, but
        // the accented letter before it takes two bytes and counts as one character.
        QTest::newRow("lone low surrogate")
            << QByteArray("{\"areas\": [{\"id\": \"a\", \"nombre\": \"\xc3\xa9\\udfffx\"}]}")
            << "The surrogate pair in string is invalid. (at byte 36)\nAt line 1, column 36 of the file.";
        // The first of the two is reported, as a low half cannot begin a pair.
        QTest::newRow("two low surrogates")
            << QByteArray("{\"areas\": [{\"id\": \"a\", \"nombre\": \"\xc3\xa9\\uDC00\\udc01\"}]}")
            << "The surrogate pair in string is invalid. (at byte 36)\nAt line 1, column 36 of the file.";
        // Line and column count characters of the file as it is, escapes before the fault included.
        QTest::newRow("syntax fault after escapes")
            << QByteArray("{\"areas\": [{\"id\": \"a\\n\\u00e9\", \"nombre\": \"\xc3\xa9\\\"\"},\r\n  "
                          "{\"id\": \"b\\nc\"\r\n   \"nombre\": \"\"}]}")
            << "Missing a comma or '}' after an object member. (at byte "
               "71)\nAt line 3, column 4 of the file.";
        // From here on an empty text means that the input must be refused but the wording is left
        // open.
        QTest::newRow("wrong kind") << QByteArray(R"({"areas": [{"id": 5, "nombre": "x"}]})") << "";
        QTest::newRow("areas not a list") << QByteArray(R"({"areas": 3})") << "";
        QTest::newRow("syntax") << QByteArray(R"({"areas": [)") << "";
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"areas\": []}") << "";
        QTest::newRow("latin-1") << QByteArray("{\"areas\": [{\"id\": \"a\", \"nombre\": \"\xf1\"}]}") << "";
        // The length is given because the constructor would otherwise stop at the NUL, and the
        // bytes behind it are the point of this row.
        QTest::newRow("NUL after the document") << QByteArray("{\"areas\": []}\0garbage", 22) << "";
        QTest::newRow("number of 600 digits") << fixture("fuzz/long-number.json") << "";
        QTest::newRow("cut UTF-8 sequence") << fixture("fuzz/cut-utf8-sequence.json") << "";
        QTest::newRow("NaN with exponent") << fixture("fuzz/nan-exponent.json") << "";
        QTest::newRow("control character in a key")
            << fixture("fuzz/control-char-in-key.json")
            << "Invalid escape character in string. (at byte 16)\nAt line 1, column 17 of the file.";
        // Past the first 16 bytes of a text, where texts are scanned a block at a time.
        QTest::newRow("control byte deep in a text")
            << QByteArray(
                   "{\"areas\": [{\"id\": \"a\", \"nombre\": \"a long name of a process\x01 with a control "
                   "byte\"}]}")
            << "Invalid escape character in string. (at byte 58)\nAt line 1, column 59 of the file.";
        // The bad sequence is 25 characters into the name: the name starts at byte 34, so the
        // fault is at byte 59 and column 60. The byte 0x28 cannot continue the sequence that 0xc3
        // begins.
        QTest::newRow("bad UTF-8 deep in a text") << QByteArray(
            "{\"areas\": [{\"id\": \"a\", \"nombre\": \"a long name of a process \xc3\x28 with a bad "
            "sequence\"}]}") << "Invalid encoding in string. (at byte 59)\nAt line 1, column 60 of the file.";
        // Lines are checked after every list, each named by its place and its name.
        auto line = [](const QByteArray &members) {
            // Builds a document with one valid line and appends the given members to it. A
            // repeated member's last value counts, so a row such as "demanda_dia": 0 overrides the
            // valid 100 and leaves the rest in order.
            return QByteArray(
                       R"({"areas": [], "lineas": [{"id": "l1", "nombre": "L", "partes": [], )"
                       R"("demanda_dia": 100, "turnos": 1, "minutos_turno": 480, "descanso_turno": 30, )"
                       R"("estaciones": 0)")
                + members + "}]}";
        };
        // The fault is in the list itself, so the message has no second line with a place.
        QTest::newRow("lines not a list")
            << QByteArray(R"({"areas": [], "lineas": {}})") << "'lineas' must be a list";
        QTest::newRow("line not an object")
            << QByteArray(R"({"areas": [], "lineas": [3]})") << "A line must be an object\nIn the 1st line.";
        QTest::newRow("line without a name") << QByteArray(R"({"areas": [], "lineas": [{"id": "l1"}]})")
                                             << "'nombre' is missing\nIn the 1st line.";
        QTest::newRow("zero demand") << line(R"(, "demanda_dia": 0)")
                                     << "'demanda_dia' must be a number above zero\nIn the 1st line, \"L\".";
        QTest::newRow("demand as text")
            << line(R"(, "demanda_dia": "100")")
            << "'demanda_dia' must be a number above zero\nIn the 1st line, \"L\".";
        // A break of 480 minutes equals the shift and leaves no working time. Equal is refused,
        // not just longer.
        QTest::newRow("breaks fill the shift")
            << line(R"(, "descanso_turno": 480)")
            << "'descanso_turno' must be less than 'minutos_turno'\nIn the 1st line, \"L\".";
        QTest::newRow("fractional stations")
            << line(R"(, "estaciones": 2.5)")
            << "'estaciones' must be a whole number of stations\nIn the 1st line, \"L\".";
        QTest::newRow("part without share") << line(R"(, "partes": [{"parte_id": "p"}])")
                                            << "'participacion' is missing\nIn the 1st line, \"L\".";
        // The first task of the pair gives no process. The second one lacks a TMU, which is
        // allowed, so the complaint is about the first.
        QTest::newRow("pair without a process")
            << line(R"(, "separar": [{"a": {"recurso": "r"}, "b": {"area_id": "a", "recurso": "r"}}])")
            << "'area_id' is missing\nIn the 1st line, \"L\".";
        QTest::newRow("pair not of tasks")
            << line(R"(, "compartir": [{"a": 1}])")
            << "'a' of a pair of tasks must be an object\nIn the 1st line, \"L\".";
        // The second line of the name is the one reported. Their ids differ, so it is the name
        // alone that has to be unique here.
        QTest::newRow("two lines of one name") << QByteArray(
            R"({"areas": [], "lineas": [{"id": "a", "nombre": "L", "partes": [], "demanda_dia": 1, )"
            R"("turnos": 1, "minutos_turno": 1, "descanso_turno": 0, "estaciones": 0}, )"
            R"({"id": "b", "nombre": "L", "partes": [], "demanda_dia": 1, "turnos": 1, )"
            R"("minutos_turno": 1, "descanso_turno": 0, "estaciones": 0}]})")
                                               << "Two lines are named \"L\"\nIn the 2nd line.";
        // The routing settings are checked as a whole and named as the member.
        QTest::newRow("routing settings not an object")
            << QByteArray(R"({"areas": [], "rutas_erp": []})")
            << "The routing export settings must be an object\nIn the routing export settings ('rutas_erp').";
        QTest::newRow("routing base not offered") << QByteArray(R"({"areas": [], "rutas_erp": {"base": 10}})")
                                                  << "The base quantity 10 is not one of 1, 100, 1000\nIn "
                                                     "the routing export settings ('rutas_erp').";
        QTest::newRow("routing unit unknown")
            << QByteArray(R"({"areas": [], "rutas_erp": {"unidad": "days"}})")
            << "The unit \"days\" is not one of hours, minutes, seconds, tmu\nIn the routing export settings "
               "('rutas_erp').";
        // A fraction is refused rather than rounded.
        QTest::newRow("routing decimals fractional")
            << QByteArray(R"({"areas": [], "rutas_erp": {"decimales": 2.5}})")
            << "'decimales' must be a whole number\nIn the routing export settings ('rutas_erp').";
        QTest::newRow("work centre of one resource twice")
            << QByteArray(R"({"areas": [], "rutas_erp": {"centros": [{"recurso": "r", "centro": "A"}, )"
                          R"({"recurso": "r", "centro": "B"}]}})")
            << "Two elements of 'centros' name the resource \"r\"\nIn the routing export settings "
               "('rutas_erp').";
        QTest::newRow("Infinity with fraction") << QByteArray(R"({"areas": [], "x": Infinity.5})") << "";
        // A hundred thousand nested lists: the reader has to refuse the depth in good order
        // instead of using up the stack.
        QTest::newRow("deep") << (QByteArray(100000, '[') + QByteArray(100000, ']')) << "";
        QTest::newRow("deep object") << (QByteArray("{\"areas\": ") + QByteArray(5000, '[')) << "";
    }
    void failures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        Proyecto p;
        try {
            read_project_json(json, p);
            // Reached just when the read did not throw; QFAIL records the failure and leaves the
            // test.
            QFAIL("accepted bad input");
        } catch (const LoadError &e) {
            QVERIFY(!e.text().isEmpty());
            if (!text.isEmpty())
                QCOMPARE(e.text(), text);
        }
    }

    // The reader takes text as the program writes it in one read-only pass and hands anything
    // else to the fully checked path: either way the outcome, the text and the records are the
    // checked path's own.
    void same_as_checked_path_data()
    {
        // Each row is read by both paths, and no row states a result: accepted or refused, the
        // outcome has to be the same. Rows therefore come in pairs on either side of a limit, such
        // as the exponents 308 and 309.
        QTest::addColumn<QByteArray>("json");
        // Builds a document from raw JSON: the name with its quotes and the percentage as a bare
        // token, so that malformed texts and numbers can be put in as they are.
        auto doc = [](const QByteArray &nombre, const QByteArray &porcentaje = "1") {
            return QByteArray("{\"areas\": [{\"id\": \"a\", \"nombre\": ") + nombre
                + "}], \"factores\": [{\"id\": \"f\", \"nombre\": \"\", \"porcentaje\": " + porcentaje
                + "}]}";
        };
        QTest::newRow("escapes") << doc(
            "\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u0041\\u00e9\\u4e2d\\u0000 end\"");
        QTest::newRow("escape after a long plain run") << doc("\"0123456789abcdef0123456789\\n\"");
        // Both keys read as "areas" once their escapes are resolved. The project must be
        // recognized by them, and the second must count as a repeat of the first.
        QTest::newRow("escaped key") << QByteArray(
            "{\"are\\u0061s\": [], \"\\u0061reas\": [{\"id\": \"a\", \"nombre\": \"\"}]}");
        QTest::newRow("escaped pair") << doc("\"\\ud83d\\ude00\"");
        QTest::newRow("lone surrogate escape") << doc("\"\\ud800 x\"");
        QTest::newRow("lone low surrogate escape") << doc("\"\\udfff x\"");
        QTest::newRow("low surrogate escape before a pair") << doc("\"\\udc00\\ud83d\\ude00\"");
        QTest::newRow("mark at the start") << doc("\"\xef\xbb\xbf\xef\xbb\xbf"
                                                  "A\"");
        QTest::newRow("escaped mark at the start") << doc("\"\\ufeffA\"");
        QTest::newRow("bad escape") << doc("\"\\x41\"");
        QTest::newRow("short unicode escape") << doc("\"\\u00g1\"");
        // Sequences of two, three and four bytes, with the last code point before the surrogates,
        // U+D7FF, and the last of all, U+10FFFF.
        QTest::newRow("UTF-8") << doc(
            "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf\"");
        QTest::newRow("overlong") << doc("\"\xc0\x80\"");
        QTest::newRow("overlong three bytes") << doc("\"\xe0\x80\x80\"");
        // These bytes would be U+D800, a surrogate half, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate") << doc("\"\xed\xa0\x80\"");
        // One past the last code point: the bytes follow the four-byte pattern but stand for
        // U+110000.
        QTest::newRow("beyond U+10FFFF") << doc("\"\xf4\x90\x80\x80\"");
        QTest::newRow("stray continuation") << doc("\"a\x80\"");
        QTest::newRow("cut at the end") << QByteArray("{\"areas\": [], \"x\": \"\xe2\x82");
        QTest::newRow("UTF-8 outside a text") << QByteArray("{\"areas\": [] \xc3\xa9}");
        QTest::newRow("tab in a text") << doc("\"a\tb\"");
        QTest::newRow("largest exponent") << doc("\"x\"", "1e308");
        QTest::newRow("exponent with zeros") << doc("\"x\"", "1e000000308");
        QTest::newRow("exponent too large") << doc("\"x\"", "1e309");
        // The exponent is beyond 308 but the value is 1e307, which fits a double. The exponent
        // alone cannot decide.
        QTest::newRow("fraction and large exponent") << doc("\"x\"", "0.001e310");
        QTest::newRow("tiny exponent") << doc("\"x\"", "-2.5E-99999");
        // One digit, the point and 98 more digits make 100 characters; the next row has one more.
        QTest::newRow("number of 100 characters") << doc("\"x\"", "1." + QByteArray(98, '5'));
        QTest::newRow("number of 101 characters") << doc("\"x\"", "1." + QByteArray(99, '5'));
        QTest::newRow("leading zero") << doc("\"x\"", "01");
        QTest::newRow("bare point") << doc("\"x\"", "1.");
        QTest::newRow("bare minus") << doc("\"x\"", "-");
        QTest::newRow("negative zero") << doc("\"x\"", "-0.0");
        QTest::newRow("zero, exponent beyond the range") << doc("\"x\"", "0e309");
        QTest::newRow("negative zero, exponent beyond the range") << doc("\"x\"", "-0.00e+999");
        QTest::newRow("largest double") << doc("\"x\"", "1.7976931348623157e+308");
        // The reverse case: the exponent looks harmless, yet the value is 1e309 and does not fit.
        QTest::newRow("beyond the range, exponent below 309") << doc("\"x\"", "1000e306");
        QTest::newRow("beyond the range, long mantissa") << doc("\"x\"", "17976931348623159e292");
        QTest::newRow("non-finite") << doc("\"x\"", "-Infinity");
        // The root object counts as a level too, so this row is 64 levels deep and the next two
        // are 200 and 201.
        QTest::newRow("deep in an unknown member")
            << ("{\"areas\": [], \"x\": " + QByteArray(63, '[') + QByteArray(63, ']') + "}");
        QTest::newRow("deeper in an unknown member")
            << ("{\"areas\": [], \"x\": " + QByteArray(199, '[') + QByteArray(199, ']') + "}");
        QTest::newRow("too deep") << ("{\"areas\": [], \"x\": " + QByteArray(200, '[') + QByteArray(200, ']')
            + "}");
        QTest::newRow("trailing comma") << QByteArray("{\"areas\": [1,]}");
        QTest::newRow("trailing comma in an object") << QByteArray("{\"areas\": [], }");
        QTest::newRow("missing colon") << QByteArray("{\"areas\" []}");
        QTest::newRow("two roots") << QByteArray("{\"areas\": []} {}");
        // The explicit length of 14 takes the NUL in and ends with the closing brace; without it
        // the text would stop at the NUL.
        QTest::newRow("NUL inside") << QByteArray("{\"areas\": [\0]}", 14);
        QTest::newRow("NUL in a text") << QByteArray("{\"areas\": [], \"x\": \"a\0b\"}", 25);
        QTest::newRow("blank only") << QByteArray(" \r\n\t ");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("scalar root") << QByteArray("true");
        QTest::newRow("misspelt literal") << QByteArray("{\"areas\": [], \"x\": nul}");
        QTest::newRow("literals") << QByteArray(
            "{\"areas\": [], \"pt_migrated\": false, \"x\": [true, null, {}, []]}");
        // The first "lineas" is a number and is replaced by the list after it. Escapes in the id
        // and the name, a demand written with an exponent, a null flag and a task without a TMU
        // follow.
        QTest::newRow("lines with escapes and repeats") << QByteArray(
            "{\"areas\": [], \"lineas\": 1, \"lineas\": [{\"id\": \"l\\u0031\", \"nombre\": \"a \\\"q\\\" "
            "\\u00e9\", "
            "\"partes\": [{\"parte_id\": \"p\", \"participacion\": 2}], \"demanda_dia\": 1e2, \"turnos\": 2, "
            "\"minutos_turno\": 480, \"descanso_turno\": 0, \"estaciones\": 3, \"tareas_ruta\": null, "
            "\"compartir\": [{\"a\": {\"area_id\": \"a\", \"var_id\": \"v\", \"recurso\": \"r\"}, "
            "\"b\": {\"area_id\": \"a\", \"recurso\": \"r\"}}]}]}");
        QTest::newRow("bad line") << QByteArray(R"({"areas": [], "lineas": [{"id": "l", "nombre": 7}]})");
        QTest::newRow("areas repeated")
            << QByteArray("{\"areas\": [{\"id\": \"a\", \"nombre\": \"\"}], \"areas\": []}");
    }
    void same_as_checked_path()
    {
        QFETCH(QByteArray, json);
        // Compares the text of the project as saved, or of the refusal, from the default options
        // and from the checked path alone.
        QCOMPARE(outcome([&](Proyecto &p) { read_project_json(json, p); }),
            outcome([&](Proyecto &p) { read_project_json(json, p, kCheckedPath); }));
    }

    // Parts are resolved against the processes as soon as they are read when the processes came
    // first; any other order, a second list of processes, or processes already in the project
    // read into, must still give what resolving at the end gives.
    void parts_resolve_against_the_processes_that_count_data()
    {
        // If not empty, this document is read first, so that the project read into already holds
        // processes.
        QTest::addColumn<QByteArray>("prior");
        QTest::addColumn<QByteArray>("json");
        // The same id a1 as the process in kArea but with another resource and another TMU called
        // Paint. Resolving against the wrong one shows in the result: r9 and w1 instead of r1, r2
        // and v3.
        const QByteArray other_area = "{\"id\": \"a1\", \"nombre\": \"Other\", \"recurso_ids\": [\"r9\"], "
                                      "\"variables\": [{\"id\": \"w1\", \"nombre\": \"Paint\"}]}";
        // Older forms: a flat entry (copied to every route slot) and counts keyed by TMU name.
        const QByteArray parts
            = "[{\"id\": \"p1\", \"numero\": \"N\", \"areas\": {\"a1\": {\"activa\": true, "
              "\"vars\": {\"Paint\": {\"A\": 2}}}}}]";
        const QByteArray areas = QByteArray("[") + kArea + "]";
        QTest::newRow("processes first")
            << QByteArray() << "{\"areas\": " + areas + ", \"partes\": " + parts + "}";
        QTest::newRow("parts first") << QByteArray()
                                     << "{\"partes\": " + parts + ", \"areas\": " + areas + "}";
        // The part has been resolved against the first list when the second arrives, yet it is the
        // second that counts, so the early result must not be kept.
        QTest::newRow("processes again after the parts")
            << QByteArray()
            << "{\"areas\": " + areas + ", \"partes\": " + parts + ", \"areas\": [" + other_area + "]}";
        QTest::newRow("parts again") << QByteArray()
                                     << "{\"areas\": " + areas + ", \"partes\": " + parts
                + ", \"partes\": " + parts + "}";
        QTest::newRow("into a project with the same process id")
            << "{\"areas\": [" + other_area + "]}"
            << "{\"areas\": " + areas + ", \"partes\": " + parts + "}";
    }
    void parts_resolve_against_the_processes_that_count()
    {
        QFETCH(QByteArray, prior);
        QFETCH(QByteArray, json);
        Proyecto start;
        if (!prior.isEmpty())
            read_project_json(prior, start);
        const QString fast = outcome([&](Proyecto &p) {
            // Both reads start from a copy of the same project, as a read changes the project it
            // is given.
            p = start;
            read_project_json(json, p);
        });
        QCOMPARE(fast, outcome([&](Proyecto &p) {
            p = start;
            read_project_json(json, p, kCheckedPath);
        }));
        // Shows that the part was read at all; two equal refusals would have passed the comparison
        // above.
        QVERIFY(fast.contains(QStringLiteral("\"p1\"")));
    }

    // A large parts list is read in runs at the same time when the processes came before it.
    // Whatever the layout, wherever the runs are cut and whatever fails inside one, the outcome,
    // the text and the records (those kept before a refusal too) are what one reader gives.
    // `runs`: 1 the runs were joined, 0 the list was read by one reader from the start, -1 the
    // runs were thrown away and the file read again by one reader.
    void parts_read_in_runs_data()
    {
        QTest::addColumn<QByteArray>("prior");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("min_run");
        QTest::addColumn<int>("runs");
        // Forty parts of several hundred bytes and more each, so that runs of at least 64 bytes
        // give many places to cut.
        const QByteArray doc = parts_project(40);
        // The closing quote belongs to the search text, so that N1 does not find N10.
        auto part_at = [&](int i) { return doc.indexOf("\"numero\": \"N" + QByteArray::number(i) + "\""); };
        // Replaces the first occurrence after the number of part i and works on a copy, so that
        // every row starts from the same document. What it replaces has to stand behind "numero"
        // in the part or in what follows it.
        auto replaced_in_part = [&](int i, const QByteArray &from, const QByteArray &to) {
            QByteArray d = doc;
            return d.replace(d.indexOf(from, part_at(i)), from.size(), to);
        };

        QTest::newRow("writer layout") << QByteArray() << doc << 64 << 1;
        QTest::newRow("runs of one part") << QByteArray() << doc << 1 << 1;
        QTest::newRow("runs of several parts") << QByteArray() << doc << 900 << 1;
        // The least length of a run is 1 MiB, more than the whole document, so one reader takes
        // the list from the start.
        QTest::newRow("too short for runs") << QByteArray() << doc << (1 << 20) << 0;
        // The labor records are objects in a list indented like the parts, so a cut made by layout
        // alone can fall among them. With 12 parts and 200 records most of the text lies behind
        // the parts list.
        QTest::newRow("cuts past the parts list, into the labor records")
            << QByteArray() << parts_project(12, 200) << 64 << 1;
        // The number becomes a number token instead of a text. A failure in a run sends the file
        // back to one reader, which gives the message with the right place and keeps the right
        // records.
        QTest::newRow("a part that fails")
            << QByteArray() << replaced_in_part(17, "\"N17\"", "17") << 64 << -1;
        QTest::newRow("a count that fails deep inside a part")
            << QByteArray() << replaced_in_part(23, "\"A\": 23.0", "\"A\": \"lots\"") << 64 << -1;
        // The first object start after part 20's number is that of part 21, so the 7 becomes an
        // element of its own between the two.
        QTest::newRow("a part that is not an object")
            << QByteArray() << replaced_in_part(20, "{\r\n      \"id\"", "7,\r\n    {\r\n      \"id\"") << 64
            << -1;
        // Only the comma after the empty revision is removed, so the fault shows at the next
        // member of the part.
        QTest::newRow("a syntax fault inside a run")
            << QByteArray() << replaced_in_part(25, "\"revision\": \"\",", "\"revision\": \"\"") << 64 << -1;
        QTest::newRow("cut short inside the parts list") << QByteArray() << doc.left(part_at(30)) << 64 << -1;
        // The list is complete after part 31, so its runs are joined. The fault comes afterwards,
        // where an object stands in place of a member's name, and is met by the reader that goes
        // on behind the list.
        QTest::newRow("the list closed early between two parts")
            << QByteArray() << replaced_in_part(31, "},\r\n    {", "}],\r\n    {") << 64 << 1;

        // Indentation by tabs (texts keep their blanks) and line feeds alone.
        QByteArray lf_tabs;
        for (QByteArray line : doc.split('\n')) {
            // Counts leading blanks alone: blanks inside texts must stay, since changing them
            // would change the records.
            qsizetype blanks = 0;
            while (blanks < line.size() && line[blanks] == ' ')
                ++blanks;
            lf_tabs += QByteArray(blanks / 2, '\t') + line.mid(blanks).chopped(line.endsWith('\r') ? 1 : 0)
                + '\n';
        }
        // The last line had no line feed, so the one added after it is taken away again.
        lf_tabs.chop(1);
        QTest::newRow("line feeds and tabs") << QByteArray() << lf_tabs << 64 << 1;
        QByteArray one_line;
        for (qsizetype i = 0; i < doc.size(); ++i) {
            // Drops the line breaks, and the next condition drops indentation but keeps single
            // blanks. Without line breaks the list offers no place to cut, so one reader takes it
            // from the start.
            if (doc[i] == '\r' || doc[i] == '\n')
                continue;
            if (doc[i] == ' ' && i > 0 && (doc[i - 1] == ' ' || doc[i - 1] == '\n'))
                continue;
            one_line += doc[i];
        }
        QTest::newRow("one line") << QByteArray() << one_line << 64 << 0;
        // Every part ends with a list of objects laid out as the parts are: most cuts fall inside
        // a part, where the run before them never stands between two parts.
        QByteArray look_alike = doc;
        // The added member is unknown to the reader and has no effect on the records; its lines
        // are indented by four blanks like the parts themselves. The runs cut there cannot be
        // joined, and the file is read again.
        look_alike.replace("\"cliente\"",
            "\"x\": [\r\n    {},\r\n    {},\r\n    {},\r\n    {}\r\n    ],\r\n      \"cliente\"");
        QTest::newRow("element boundaries inside the parts") << QByteArray() << look_alike << 64 << -1;

        const QByteArray areas = top_member(doc, "areas");
        const QByteArray partes = top_member(doc, "partes");
        const QByteArray factores = top_member(doc, "factores");
        const QByteArray tiempos = top_member(doc, "tiempos_ciclo");
        const QByteArray recursos = top_member(doc, "recursos");
        const QByteArray other_parts = top_member(parts_project(3), "partes");
        // Older route forms: flat entries copied to every route slot, TMUs by position.
        QByteArrayList older;
        // Forty parts, each with a flat entry for a1 keyed by TMU name and a positional one for
        // a2. Both need the processes to be resolved, which the runs must do just as one reader
        // does. The outer layout is the writer's, so the list can still be cut.
        for (int i = 0; i < 40; ++i)
            older << "{\r\n      \"id\": \"q" + QByteArray::number(i)
                    + "\", \"numero\": \"M\", \"areas\": {\"a1\": {\"activa\": true, \"vars\": {\"Paint\": "
                      "{\"A\": 2}}}, \"a2\": {\"var_a\": \"X\", \"cantidad\": 3}}\r\n    }";
        QTest::newRow("older route forms")
            << QByteArray()
            << with_members({ areas, "\"partes\": [\r\n    " + older.join(",\r\n    ") + "\r\n  ]" }) << 64
            << 1;
        // Without the processes the parts cannot be resolved as they are read, so no runs are
        // started.
        QTest::newRow("parts before processes")
            << QByteArray() << with_members({ partes, areas, factores, tiempos, recursos }) << 64 << 0;
        // The "partes" inside "y" is not a member of the root and must not replace the real list.
        QTest::newRow("other members around, in another order")
            << QByteArray()
            << with_members({ recursos, "\"x\": [{}]", tiempos, areas, "\"pt_migrated\": true", partes,
                   "\"y\": {\"partes\": []}", factores })
            << 64 << 1;
        // The first list is read in runs, then the second replaces it, so the three parts of the
        // second are what remains.
        QTest::newRow("a second parts list")
            << QByteArray() << with_members({ areas, partes, factores, other_parts, tiempos }) << 64 << 1;
        // An empty list replaces a full one as well: the joined parts must be gone.
        QTest::newRow("a second, empty parts list")
            << QByteArray() << with_members({ areas, partes, "\"partes\": []" }) << 64 << 1;
        QTest::newRow("processes again after the parts")
            << QByteArray() << with_members({ areas, partes, areas }) << 64 << 1;
        // The process already in the project has the same id and its own Paint, v9. The runs must
        // resolve the name as a single reader would.
        QTest::newRow("into a project with the same process id") << QByteArray(
            R"({"areas": [{"id": "a1", "nombre": "Other", "variables": [{"id": "v9", "nombre": "Paint"}]}]})")
                                                                 << doc << 64 << 1;
    }
    void parts_read_in_runs()
    {
        QFETCH(QByteArray, prior);
        QFETCH(QByteArray, json);
        QFETCH(int, min_run);
        QFETCH(int, runs);
        Proyecto start;
        if (!prior.isEmpty())
            read_project_json(prior, start);
        ProjectReadOptions options;
        // One byte is enough for a file to count as large, so that small documents go through the
        // runs too.
        options.parallel_file_bytes = 1;
        options.parallel_run_bytes = std::size_t(min_run);
        // Set to a fixed number so that the cuts do not depend on the processors of the machine.
        options.parallel_threads = 4;
        // Receives how the list was read, through the pointer in the options, so that a row can
        // tell that the intended way was really taken. Equal records alone would not show it.
        int joined = 0;
        options.parts_runs = &joined;
        const QString got = outcome_and_records([&](Proyecto &p) {
            p = start;
            read_project_json(json, p, options);
        });
        QCOMPARE(got, outcome_and_records([&](Proyecto &p) {
            p = start;
            read_project_json(json, p, kCheckedPath);
        }));
        // Joined runs are reported by their number, which depends on where the cuts fell, so at
        // least two are asked for; 0 and -1 are compared exactly.
        if (runs > 0)
            QVERIFY2(joined >= 2, qPrintable(QString::number(joined)));
        else
            QCOMPARE(joined, runs);
    }

    // Where allowed, large files are mapped rather than read, except those that end on a page
    // boundary, which leave no room for the end mark after their last byte. Every way gives what
    // the bytes give.
    void large_file_data()
    {
        QTest::addColumn<bool>("map");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("damaged");
        // The size is 1048676 bytes, 100 past a page boundary, so the last page has room after the
        // file's end.
        QTest::newRow("mapped") << true << (1 << 20) + 100 << false;
        QTest::newRow("mapped, damaged near the end") << true << (1 << 20) + 100 << true;
        // 1048576 bytes is a multiple of the common page sizes, so no byte is left behind the file
        // in its last page.
        QTest::newRow("on a page boundary") << true << (1 << 20) << false;
        QTest::newRow("on a page boundary, damaged") << true << (1 << 20) << true;
        QTest::newRow("mapping not allowed") << false << (1 << 20) + 100 << false;
        QTest::newRow("mapping not allowed, damaged") << false << (1 << 20) + 100 << true;
    }
    void large_file()
    {
        QFETCH(bool, map);
        QFETCH(int, size);
        QFETCH(bool, damaged);
        ProjectReadOptions options;
        options.map_file = map;
        QByteArray json = large_json(size);
        QCOMPARE(json.size(), qsizetype(size));
        // This place is in the blanks before the closing brace. A control byte is not allowed
        // there, and the fault shows just after nearly the whole file has been read.
        if (damaged)
            json[json.size() - 20] = '\x01';
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.tmu"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        // Closing writes out what is still buffered, so that the reader, which opens the path
        // anew, finds the whole file.
        f.close();
        const QString from_file = outcome([&](Proyecto &p) { read_project_file(path, p, options); });
        // The reference is the same bytes read from memory by the checked path, so mapping and
        // file access can change neither the records nor the wording of a refusal.
        QCOMPARE(from_file, outcome([&](Proyecto &p) { read_project_json(json, p, kCheckedPath); }));
        // Makes sure that the damage was noticed and that the undamaged files were accepted, not
        // just that both ways agree.
        QCOMPARE(from_file.startsWith(QStringLiteral("refused: ")), damaged);
    }

    // Another program cuts the file short, makes it longer or writes it again while it is read
    // (a copy over it, a sync client): the read is refused with words that say so, and a mapped
    // file's vanished pages never end the process.
    void file_changed_while_read_data()
    {
        QTest::addColumn<bool>("map");
        // Held as an int, a type Qt's test tables know without registration, and turned back into
        // a Change by the test.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("loads_after"); // as the file is left
        for (const bool map : { true, false }) {
            const char *how = map ? "mapped" : "read";
            // Half of the document ends inside the list of resources, so a later read fails as
            // well. The rows made longer or written again leave a valid project with blanks at its
            // end.
            QTest::addRow("%s, cut to half", how) << map << int(Change::Half) << false;
            QTest::addRow("%s, cut to nothing", how) << map << int(Change::Empty) << false;
            QTest::addRow("%s, made longer", how) << map << int(Change::Longer) << true;
            QTest::addRow("%s, written again, same size", how) << map << int(Change::Rewritten) << true;
        }
    }
    void file_changed_while_read()
    {
        QFETCH(bool, map);
        QFETCH(int, change);
        QFETCH(bool, loads_after);
        ProjectReadOptions options;
        options.map_file = map;
        // Set before the read, because the hook looks at it while the read is going on.
        g_change = Change(change);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.tmu"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 4194404 bytes, 100 past a page boundary, so the file is one that can be mapped when
            // that is allowed.
            f.write(large_json((4 << 20) + 100));
            // Older than any clock step, so that writing it again shows in its time.
            QVERIFY(f.setFileTime(
                QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        // Just this copy has the hook; the plain options are used for the second read, which must
        // find the file at rest.
        ProjectReadOptions changing = options;
        // Plays the other program: the reader calls it with the path, and it changes the file
        // through a handle of its own. If the file cannot be changed the test has no meaning, so
        // the program stops.
        changing.after_open = [](const QString &p) {
            QFile f(p);
            if (!f.open(QIODevice::ReadWrite))
                qFatal("cannot change %s", qPrintable(p));
            switch (g_change) {
            case Change::Half:
                f.resize(f.size() / 2);
                break;
            case Change::Empty:
                f.resize(0);
                break;
            case Change::Longer:
                // ReadWrite opens at the start of the file, so the blanks would overwrite its
                // beginning without this step.
                f.seek(f.size());
                f.write(QByteArray(5000, ' '));
                break;
            case Change::Rewritten:
                f.write("{\"areas\": [], \"recursos\": []}");
                // The new document has 29 bytes and blanks fill the rest, so the size stays at
                // 4194404 bytes. Just the contents and the time of the last change differ, which
                // is why the file was given an older time above.
                f.write(QByteArray(f.size() - f.pos(), ' '));
                break;
            }
        };
        const QString got = outcome([&](Proyecto &p) { read_project_file(path, p, changing); });
        // The message must begin with the path in the platform's own separators and then say what
        // happened. Should the file be accepted instead, the outcome is megabytes long, so the
        // report is cut to 200 characters.
        QVERIFY2(got.startsWith(QStringLiteral("refused: ") + QDir::toNativeSeparators(path)
                     + QStringLiteral(" changed while it was read")),
            qPrintable(got.left(200)));
        // Reads the file again with nobody changing it: what was refused was the change, so a file
        // left whole loads now, and one cut short does not.
        QCOMPARE(!outcome([&](Proyecto &p) { read_project_file(path, p, options); }).startsWith("refused: "),
            loads_after);
    }

    void non_finite_tokens_accepted()
    {
        const Proyecto p
            = parse(R"({"areas": [], "factores": [{"id": "f", "nombre": "", "porcentaje": -Infinity},
            {"id": "g", "nombre": "", "porcentaje": NaN}]})");
        // A factor's percentage may be any double; the rule that values are finite covers counts
        // and labor values.
        QVERIFY(std::isinf(p.factores[0].porcentaje.value()));
        QVERIFY(std::isnan(p.factores[1].porcentaje.value()));
    }

    // Its reader refuses counts and labor values that are not finite: the writer never writes one.
    void writer_refuses_what_the_reader_would_data()
    {
        QTest::addColumn<int>("field"); // 0 a count, 1 a labor value
        QTest::addColumn<double>("value");
        QTest::newRow("count NaN") << 0 << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("count -infinity") << 0 << -std::numeric_limits<double>::infinity();
        QTest::newRow("labor infinity") << 1 << std::numeric_limits<double>::infinity();
    }
    void writer_refuses_what_the_reader_would()
    {
        QFETCH(int, field);
        QFETCH(double, value);
        Proyecto p = parse(fixture("roundtrip.tmu"));
        // The fixture is a valid project, so the value put in here is the single reason for the
        // writer to refuse it.
        if (field == 0)
            p.partes[0].areas.get("a1")->get("r2")->vars.get("v1")->set("M4", value);
        else
            p.tiempos_ciclo[0].labor_directo = Num(value);
        // Writing must throw rather than return a text, as a file holding such a value could not
        // be opened again.
        QVERIFY_THROWS_EXCEPTION(WriteError, write_project_json(p));
    }

    // A text that starts with U+FEFF keeps it, read raw or escaped, and through a save: a labor
    // record of the variant "\ufeffA" is not the one of "A".
    void texts_keep_a_leading_mark()
    {
        const QString marked = QChar(0xFEFF) + QStringLiteral("A");
        // The mark is given in both ways: as an escape in the name, the counts and the labor
        // record, and as its three raw bytes in the second variant.
        const Proyecto p = parse(R"({"areas": [{"id": "a", "nombre": "\ufeffWeld", "variables": [
            {"id": "v", "nombre": "T", "variantes": ["A", ")"
                                 "\xef\xbb\xbf"
                                 R"(A"]}]}],
          "partes": [{"id": "p", "numero": "N", "areas": {"a": {"__no_resource__": {"activa": true,
            "vars": {"v": {"A": 1, "\ufeffA": 2}}}}}}],
          "tiempos_ciclo": [{"id": "t1", "area_id": "a", "variante": "A", "labor_directo": 1.0},
            {"id": "t2", "area_id": "a", "variante": "\ufeff\ufeffA", "labor_directo": 5.0}]})");
        QCOMPARE(p.areas[0].nombre, QChar(0xFEFF) + QStringLiteral("Weld"));
        QCOMPARE(p.areas[0].variables[0].variantes, (QStringList { "A", marked }));
        // "A" and the marked "A" are two keys with counts of their own. Dropping the mark would
        // merge them and lose one of the counts.
        const VariantCounts &counts = *p.partes[0].areas.get("a")->get("__no_resource__")->vars.get("v");
        QCOMPARE(counts.keys(), (std::vector<QString> { "A", marked }));
        // Two marks in front are both kept, so it is not a matter of removing one at most.
        QCOMPARE(p.tiempos_ciclo[1].variante, QChar(0xFEFF) + marked);
        const QByteArray once = write_project_json(p);
        // The writer puts the marks out as raw UTF-8, not as escapes. The letter stands in a
        // literal of its own because a hex escape would take the A for another digit.
        QVERIFY(once.contains("\"variante\": \"\xef\xbb\xbf\xef\xbb\xbf"
                              "A\""));
        QCOMPARE(write_project_json(parse(once)), once);
    }

    void failure_keeps_what_came_before()
    {
        Proyecto p;
        QVERIFY_THROWS_EXCEPTION(LoadError,
            read_project_json(R"({"areas": [{"id": "a", "nombre": "ok"}, {"nombre": "bad"}]})", p));
        // The first process was complete when the second failed for want of an id, so it stays in
        // the project and the failed one is not added.
        QCOMPARE(p.areas.size(), std::size_t(1));
    }
};

// Supplies main() with a core application and no window system and runs the slots of the class.
// The include after it brings in the code moc generates, which a class with Q_OBJECT defined in a
// source file needs.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "test_project_file.moc"
