// The project file: exact layout, every older form, and refusal of bad input.
#include "errors.h"
#include "project_file.h"

#include <QFile>
#include <QtTest>

using namespace tmu;

static QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(TMU_TEST_DATA "/model/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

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

static QByteArray with_part(const QByteArray &part_areas)
{
    return QByteArray(R"({"areas": [)") + kArea + R"(], "partes": [{"id": "p1", "numero": "N", "areas": )"
        + part_areas + "}]}";
}

class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    void round_trip_is_byte_exact()
    {
        const QByteArray in = fixture("roundtrip.tmu");
        const Proyecto p = parse(in);
        QCOMPARE(write_project_json(p), in);
        // Integers stay integers, floats stay floats.
        QVERIFY(p.factores[0].porcentaje.is_int);
        QVERIFY(!p.partes[0].areas.get("a1")->get("r2")->cantidad.is_int);
        QVERIFY(p.partes[0].areas.get("a1")->get("r1")->cantidad.is_int);
        QCOMPARE(p.partes[0].areas.get("a1")->get("r2")->vars.keys(), (std::vector<QString> { "v1", "v2" }));
        QCOMPARE(p.partes[0].areas.get("a1")->keys(), (std::vector<QString> { "r2", "r1" }));
        QVERIFY(p.partes[0].areas.get("a2")->empty());
        QVERIFY(std::isnan(p.tiempos_ciclo[1].labor_directo.value()));
        // Reading what we wrote gives equal records.
        QCOMPARE(parse(write_project_json(p)).recursos, p.recursos);
    }

    void empty_file_layout()
    {
        QCOMPARE(empty_project_json(),
            QByteArray("{\r\n  \"areas\": [],\r\n  \"partes\": [],\r\n  \"factores\": [],"
                       "\r\n  \"tiempos_ciclo\": [],\r\n  \"recursos\": []\r\n}"));
        const Proyecto p = parse(empty_project_json());
        QVERIFY(p.areas.empty() && p.partes.empty());
        QVERIFY(write_project_json(p).endsWith("\"pt_migrated\": true\r\n}"));
    }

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
        QTest::newRow("integer 1") << QByteArray(R"(, "process_tolerance_pct": 1)") << false << 100.0;
        QTest::newRow("missing") << QByteArray() << false << 100.0;
        QTest::newRow("missing, migrated") << QByteArray() << true << 100.0;
    }
    void process_tolerance()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, migrated);
        QFETCH(double, expected);
        const QByteArray json = QByteArray(R"({"areas": [], "tiempos_ciclo": [{"id": "t", "area_id": "a")")
            + member + "}]" + (migrated ? ", \"pt_migrated\": true}" : "}");
        const Proyecto p = parse(json);
        QCOMPARE(p.tiempos_ciclo[0].process_tolerance_pct.value(), expected);
        QCOMPARE(p.tiempos_ciclo[0].unidad, QString("PIEZA"));
        QCOMPARE(p.tiempos_ciclo[0].pfd_pct.value(), 17.0);
        QVERIFY(p.tiempos_ciclo[0].operadores.is_int);
    }

    void oldest_process_form()
    {
        const Proyecto p = parse(R"({"areas": [{"id": "a", "nombre": "Old",
            "var_a": {"nombre": "Screw", "variantes": ["M4"]}, "var_b": {"nombre": "", "variantes": []},
            "var_c": {"nombre": "Glue"}, "var_r": {}}]})");
        QCOMPARE(p.areas[0].variables.size(), std::size_t(2));
        QCOMPARE(p.areas[0].variables[0].nombre, QString("Screw"));
        QCOMPARE(p.areas[0].variables[1].nombre, QString("Glue"));
        QVERIFY(!p.areas[0].variables[0].id.isEmpty());
        QVERIFY(p.areas[0].variables[0].id != p.areas[0].variables[1].id);
    }

    void tmu_without_id_gets_one()
    {
        const Proyecto p
            = parse(R"({"areas": [{"id": "a", "nombre": "X", "variables": [{"nombre": "T", "id": ""}]}]})");
        QCOMPARE(p.areas[0].variables[0].id.size(), 36);
    }

    void flat_slot_copied_to_every_route_slot()
    {
        Proyecto p = parse(with_part(R"({"a1": {"activa": true, "cantidad": 2, "vars": {"v1": {"A": 3}}}})"));
        AreaSlots &route = *p.partes[0].areas.get("a1");
        QCOMPARE(route.keys(), (std::vector<QString> { "r1", "r2" }));
        QVERIFY(route.get("r1")->activa && route.get("r2")->activa);
        QCOMPARE(
            route.get("r2")->vars.get("v1")->get("A") ? *route.get("r2")->vars.get("v1")->get("A") : -1, 3.0);
        route.get("r1")->vars.get("v1")->set("A", 7.0);
        QCOMPARE(*route.get("r2")->vars.get("v1")->get("A"), 3.0); // independent copies

        // A process that no longer exists: one slot without resource.
        const Proyecto q = parse(
            R"({"areas": [], "partes": [{"id": "p", "numero": "N", "areas": {"zz": {"activa": true}}}]})");
        QCOMPARE(q.partes[0].areas.get("zz")->keys(), std::vector<QString> { "__no_resource__" });
    }

    void slot_vars_forms_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("expected"); // "tmu:variant=count;…" in order
        QTest::newRow("string variant") << QByteArray(R"({"vars": {"v1": "B"}})") << "v1:B=1";
        QTest::newRow("empty string") << QByteArray(R"({"vars": {"v1": ""}})") << "v1:";
        QTest::newRow("text count") << QByteArray(R"({"vars": {"v1": {"A": "2.5"}}})") << "v1:A=2.5";
        QTest::newRow("name re-keyed") << QByteArray(R"({"vars": {"Weld": {"A": 1}}})") << "v1:A=1";
        QTest::newRow("last TMU of a shared name")
            << QByteArray(R"({"vars": {"Paint": {"D": 1}}})") << "v3:D=1";
        QTest::newRow("name merged into id")
            << QByteArray(R"({"vars": {"v1": {"A": 1, "B": 2}, "Weld": {"B": 5, "X": 1}}})")
            << "v1:A=1,B=5,X=1";
        QTest::newRow("unknown key kept") << QByteArray(R"({"vars": {"gone": {"A": 1}}})") << "gone:A=1";
        QTest::newRow("positional") << QByteArray(
            R"({"var_a": "B", "var_b": "", "var_c": "D", "var_d": "Z"})")
                                    << "v1:B=1;v3:D=1";
    }
    void slot_vars_forms()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, expected);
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

    void nameless_labor_records_follow_the_counter()
    {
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

    void failures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text"); // empty: any text
        QTest::newRow("no areas")
            << QByteArray(R"({"partes": []})")
            << "El archivo no tiene el formato de proyecto esperado (falta la clave 'areas').";
        QTest::newRow("not an object") << QByteArray(
            "[1, 2]") << "El archivo no tiene el formato de proyecto esperado (falta la clave 'areas').";
        QTest::newRow("process without id") << QByteArray(R"({"areas": [{"nombre": "x"}]})") << "'id'";
        QTest::newRow("TMU without nombre")
            << QByteArray(R"({"areas": [{"id": "a", "nombre": "x", "variables": [{}]}]})") << "'nombre'";
        QTest::newRow("factor without porcentaje")
            << QByteArray(R"({"areas": [], "factores": [{"id": "f", "nombre": ""}]})") << "'porcentaje'";
        QTest::newRow("labor without area_id")
            << QByteArray(R"({"areas": [], "tiempos_ciclo": [{"id": "t"}]})") << "'area_id'";
        QTest::newRow("bad count") << with_part(R"({"a1": {"r1": {"vars": {"v1": {"A": "lots"}}}}})") << "";
        QTest::newRow("wrong kind") << QByteArray(R"({"areas": [{"id": 5, "nombre": "x"}]})") << "";
        QTest::newRow("areas not a list") << QByteArray(R"({"areas": 3})") << "";
        QTest::newRow("syntax") << QByteArray(R"({"areas": [)") << "";
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"areas\": []}") << "";
        QTest::newRow("latin-1") << QByteArray("{\"areas\": [{\"id\": \"a\", \"nombre\": \"\xf1\"}]}") << "";
        QTest::newRow("NUL after the document") << QByteArray("{\"areas\": []}\0garbage", 22) << "";
        QTest::newRow("number of 600 digits") << fixture("fuzz/long-number.json") << "";
        QTest::newRow("cut UTF-8 sequence") << fixture("fuzz/cut-utf8-sequence.json") << "";
        QTest::newRow("NaN with exponent") << fixture("fuzz/nan-exponent.json") << "";
        QTest::newRow("Infinity with fraction") << QByteArray(R"({"areas": [], "x": Infinity.5})") << "";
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
            QFAIL("accepted bad input");
        } catch (const LoadError &e) {
            QVERIFY(!e.text().isEmpty());
            if (!text.isEmpty())
                QCOMPARE(e.text(), text);
        }
    }

    void non_finite_tokens_accepted()
    {
        const Proyecto p
            = parse(R"({"areas": [], "factores": [{"id": "f", "nombre": "", "porcentaje": -Infinity},
            {"id": "g", "nombre": "", "porcentaje": NaN}]})");
        QVERIFY(std::isinf(p.factores[0].porcentaje.value()));
        QVERIFY(std::isnan(p.factores[1].porcentaje.value()));
    }

    void failure_keeps_what_came_before()
    {
        Proyecto p;
        QVERIFY_THROWS_EXCEPTION(LoadError,
            read_project_json(R"({"areas": [{"id": "a", "nombre": "ok"}, {"nombre": "bad"}]})", p));
        QCOMPARE(p.areas.size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestProjectFile)
#include "test_project_file.moc"
