// Records, ids, text helpers, grouping and store lookups.
#include "data_store.h"
#include "grouping.h"
#include "json_writer.h"
#include "records.h"
#include "support/records_builder.h"
#include "support/store_access.h"
#include "text.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace tmu;

// The slots are independent: each builds its own values, and those that need a store make one in a
// fresh temporary directory. A slot ending in _data supplies the rows for its namesake.
class TestModelBasics : public QObject {
    Q_OBJECT

    static DataStore empty_store(QTemporaryDir &dir) { return DataStore(dir.filePath("none.tmu")); }

private slots:
    void make_id_is_canonical_v4()
    {
        // The fixed 4 is the UUID version digit and [89ab] the variant digit. The pattern is
        // case-sensitive and anchored, so upper case or surrounding braces would fail.
        const QRegularExpression re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        const QString a = make_id(), b = make_id();
        QVERIFY2(re.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
        QVERIFY(re.match(VarDef {}.id).hasMatch()); // a new TMU gets its own id
    }

    void route_slots()
    {
        Area a;
        // An area without resources still gets one placeholder slot, so its labor has a key to be
        // stored under.
        QCOMPARE(detail::area_route_slots(a), QStringList { "__no_resource__" });
        a.recurso_ids = { "r2", "r1" };
        // The resource order is kept as given, not sorted.
        QCOMPARE(detail::area_route_slots(a), (QStringList { "r2", "r1" }));
    }

    void key_label()
    {
        NumeroParte p;
        p.numero = "P-100";
        p.revision = "B";
        QCOMPARE(parte_key_label(p), QString("P-100  (Rev B)"));
        // A blank revision drops the whole suffix, including the two spaces before it.
        p.revision.clear();
        QCOMPARE(parte_key_label(p), QString("P-100"));
    }

    void factor_arithmetic()
    {
        Factor f;
        f.porcentaje = Num::integer(-10);
        // The percentage is a change relative to 1: 1 + -10 / 100 = 0.9.
        QCOMPARE(f.multiplicador(), 0.9);
        // With no area ids the factor is global and does not check that the area exists. Adding
        // the first id narrows it to the listed areas.
        QVERIFY(f.applies_to("does-not-exist"));
        f.area_ids = { "a1" };
        QVERIFY(f.applies_to("a1"));
        QVERIFY(!f.applies_to("a2"));
    }

    void fold_key_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        // Needs full case folding, where one letter can become two; lowering the case would leave
        // the sharp s unequal to SS.
        QTest::newRow("sharp s") << "Straße"
                                 << "STRASSE" << true;
        QTest::newRow("trailing blank") << "p-001 "
                                        << "P-001" << true;
        // An ideographic space in front and a no-break space behind are trimmed too, not just
        // ASCII blanks.
        QTest::newRow("unicode blanks") << "\u3000P-1\u00a0"
                                        << "p-1" << true;
        // The last letter of the second word is the final form of sigma, which must fold to the
        // same letter as the ordinary one.
        QTest::newRow("greek sigma") << "ΣΑΣ"
                                     << "σας" << true;
        QTest::newRow("different") << "P-001"
                                   << "P-002" << false;
        QTest::newRow("inner blank kept") << "P 1"
                                          << "P1" << false;
    }
    void fold_key()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        // Only equality of the two keys is checked, so the form of the key itself may change.
        QCOMPARE(tmu::fold_key(a) == tmu::fold_key(b), equal);
    }

    void float_repr_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("text");
        // A whole value keeps ".0", so that it reads back as a float and not as an integer.
        QTest::newRow("whole") << 5.0 << "5.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        // The sign of zero survives here, while fixed_decimals_buf drops it.
        QTest::newRow("neg zero") << -0.0 << "-0.0";
        QTest::newRow("negative whole") << -42.0 << "-42.0";
        QTest::newRow("whole at 1e15 edge") << 999999999999999.0 << "999999999999999.0";
        QTest::newRow("whole 1e15") << 1e15 << "1000000000000000.0";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("1e-4 fixed") << 0.0001 << "0.0001";
        // Below 1e-4 the text switches to an exponent, padded to at least two digits.
        QTest::newRow("1e-5 exp") << 0.00001 << "1e-05";
        QTest::newRow("1.5e-7") << 1.5e-7 << "1.5e-07";
        // Doubles are 2 apart at this size, so this is the last one before 1e16, where the
        // exponent form begins.
        QTest::newRow("below 1e16") << 9999999999999998.0 << "9999999999999998.0";
        QTest::newRow("1e16") << 1e16 << "1e+16";
        QTest::newRow("1.5e300") << 1.5e300 << "1.5e+300";
        // The text is the shortest that reads back as the same double. This sum is not the double
        // nearest 0.3, so it needs 17 digits.
        QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("tiny") << 2.7715077941825975e-163 << "2.7715077941825975e-163";
        // The non-finite words are those of Python's json module, not the nan and inf of Python's
        // repr.
        QTest::newRow("nan") << double(NAN) << "NaN";
        QTest::newRow("inf") << double(INFINITY) << "Infinity";
        QTest::newRow("-inf") << -double(INFINITY) << "-Infinity";
    }
    void float_repr()
    {
        QFETCH(double, v);
        QFETCH(QString, text);
        QCOMPARE(py_float_repr(v), text);
    }

    // Rounding at output: correctly rounded from the exact binary value; only a value exactly
    // halfway differs between the summary's ties to even and the routings' away from zero.
    void fixed_decimals_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("even");
        QTest::addColumn<QString>("away");
        // Exactly halfway between 0 and 1: ties to even picks 0, away from zero picks 1.
        QTest::newRow("half to whole") << 0.5 << 0 << "0"
                                       << "1";
        QTest::newRow("two and a half") << 2.5 << 0 << "2"
                                        << "3";
        // Away from zero means the larger magnitude, so -2.5 goes down to -3 and not up to -2.
        QTest::newRow("negative half") << -2.5 << 0 << "-2"
                                       << "-3";
        // Both rules agree because 99 is odd. The carry runs through all the digits and makes the
        // text one digit longer.
        QTest::newRow("carry through nines") << 99.5 << 0 << "100"
                                             << "100";
        QTest::newRow("carry into the point") << 9.95 << 1 << "9.9"
                                              << "9.9"; // 9.9499... in binary
        // 0.125 is a power of two and so an exact tie: 2 is even and stays, or goes up to 3.
        QTest::newRow("exact eighth") << 0.125 << 2 << "0.12"
                                      << "0.13";
        QTest::newRow("exact, carried") << 0.995 << 2 << "0.99"
                                        << "0.99"; // 0.99499... in binary
        // 2 to the power -7 has exactly seven decimals, so cutting at six leaves a true half
        // behind an even 2.
        QTest::newRow("six decimals tie") << 0.0078125 << 6 << "0.007812"
                                          << "0.007813";
        // The cut leaves 9.9687 and an exact half; 7 is odd, so both rules go up to 8.
        QTest::newRow("carry to a new digit") << 9.96875 << 4 << "9.9688"
                                              << "9.9688";
        QTest::newRow("all nines tie") << 9.9990234375 << 9 << "9.999023438"
                                       << "9.999023438";
        QTest::newRow("nines to ten") << 99.998046875 << 2 << "100.00"
                                      << "100.00";
        QTest::newRow("nines tie to ten") << 9.5 << 0 << "10"
                                          << "10";
        QTest::newRow("not a tie in binary") << 0.145 << 2 << "0.14"
                                             << "0.14";
        // The first dropped digit is 5, but more digits follow it, so the value is above half and
        // goes up under either rule.
        QTest::newRow("more places than a tie") << 0.1259765625 << 2 << "0.13"
                                                << "0.13";
        // A negative value that rounds to zero loses its minus sign.
        QTest::newRow("negative to zero") << -0.004 << 2 << "0.00"
                                          << "0.00";
        QTest::newRow("negative zero") << -0.0 << 3 << "0.000"
                                       << "0.000";
        // Far below the last place shown, yet all nine decimals are still written.
        QTest::newRow("tiny") << 1e-300 << 9 << "0.000000000"
                              << "0.000000000";
        QTest::newRow("large") << 12345678.5 << 0 << "12345678"
                               << "12345679";
    }
    void fixed_decimals()
    {
        QFETCH(double, v);
        QFETCH(int, decimals);
        QFETCH(QString, even);
        QFETCH(QString, away);
        // A finite double can have 309 digits before the point. With a sign, the point, nine
        // decimals and the terminator, that still fits in 420 bytes.
        char buf[420];
        int n = tmu::fixed_decimals_buf(v, decimals, tmu::Ties::ToEven, buf);
        QCOMPARE(QString::fromLatin1(buf, n), even);
        n = tmu::fixed_decimals_buf(v, decimals, tmu::Ties::AwayFromZero, buf);
        QCOMPARE(QString::fromLatin1(buf, n), away);
        // The returned length leaves out the terminating NUL, which is written as well.
        QCOMPARE(int(std::strlen(buf)), n);
    }

    void user_numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // Comma and point both serve as the decimal mark, whatever the locale of the machine.
        QTest::newRow("comma") << "1,5" << true << 1.5;
        QTest::newRow("point") << " 2.25 " << true << 2.25;
        QTest::newRow("negative") << "-3" << true << -3.0;
        QTest::newRow("exponent") << "1e-3" << true << 0.001;
        QTest::newRow("junk") << "abc" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        // The whole text has to be a number; a valid start such as 12 is not enough.
        QTest::newRow("trailing junk") << "12kg" << false << 0.0;
    }
    void user_numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double v = 0;
        QCOMPARE(parse_user_number(text, &v), ok);
        // The output value is checked only after success; what it holds after a failure is left
        // open.
        if (ok)
            QCOMPARE(v, value);
    }

    void codepoint_order()
    {
        // QString holds UTF-16. U+1F3ED starts with the surrogate D83C, which is below FF21, so
        // comparing code units would put it before U+FF21. Comparing code points puts it last.
        QStringList l { "b", "a", "B", "\U0001F3ED", "\uFF21" };
        std::sort(l.begin(), l.end(), codepoint_less);
        // Upper case before lower case; a character above U+FFFF after every BMP one.
        QCOMPARE(l, (QStringList { "B", "a", "b", "\uFF21", "\U0001F3ED" }));
    }

    void writer_layout()
    {
        // The default style indents by two spaces, ends lines with CRLF and writes empty
        // containers on one line.
        JsonWriter w;
        w.begin_object();
        w.key("a");
        w.begin_array();
        w.end_array();
        w.key("o");
        w.begin_object();
        w.end_object();
        w.member("n", Num::integer(10));
        w.member("s", QString("é\"\\\b\f\n\r\t\x01"));
        w.end_object();
        QCOMPARE(w.bytes(),
            QByteArray("{\r\n  \"a\": [],\r\n  \"o\": {},\r\n  \"n\": 10,\r\n"
                       "  \"s\": \"\xc3\xa9\\\"\\\\\\b\\f\\n\\r\\t\\u0001\"\r\n}"));

        JsonWriter c(JsonWriter::Style { -1, "", true });
        c.begin_object();
        c.member("open", QString("C:/Año/🏭.tmu"));
        c.member("x", 1.0);
        c.end_object();
        QCOMPARE(c.bytes(), QByteArray("{\"open\": \"C:/A\\u00f1o/\\ud83c\\udfed.tmu\", \"x\": 1.0}"));

        // Escapes inside and after runs of plain text, in a value and in a source-written name.
        JsonWriter r(JsonWriter::Style { -1, "", false });
        r.begin_object();
        // Text before, between and after the escapes must come through whole. 7F is passed on as
        // it is, since JSON requires escapes only below 20 hex, and names are escaped like values.
        r.member("k\"ey", QString::fromUtf8("abcdefgh\"ijklmnop\xc3\xa9\x7fqrstuvwxyz0123456789\n"));
        r.end_object();
        QCOMPARE(r.bytes(),
            QByteArray("{\"k\\\"ey\": \"abcdefgh\\\"ijklmnop\xc3\xa9\x7fqrstuvwxyz0123456789\\n\"}"));
    }

    void lookups()
    {
        QTemporaryDir dir;
        DataStore s = empty_store(dir);
        // All parts are added before any lookup, because the lookups return pointers into this
        // vector and a later push_back could move its elements.
        test::records(s).partes.push_back(test::part(make_id(), "P-001", "A"));
        test::records(s).partes.push_back(test::part(make_id(), "P-001", ""));
        test::records(s).partes.push_back(test::part(make_id(), "STRASSE", ""));
        // An empty revision matches the part whose revision is blank; it is not a wildcard, or the
        // first part would be found. Number and revision are both folded before comparing.
        QCOMPARE(s.get_parte_by_key("p-001 ", ""), &s.partes()[1]);
        QCOMPARE(s.get_parte_by_key("p-001", " a"), &s.partes()[0]);
        QCOMPARE(s.get_parte_by_key("Straße", {}), &s.partes()[2]);
        // A known number with an unknown revision gives null, with no fallback to another
        // revision.
        QCOMPARE(s.get_parte_by_key("P-001", "B"), nullptr);

        Area a;
        a.id = "a1";
        for (const char *u : { "kg", "KG", "kg", "" }) {
            VarDef v;
            v.unidad = u;
            a.variables.push_back(v);
        }
        test::records(s).areas.push_back(a);
        // Units are compared exactly, so KG and kg both remain; the repeat and the blank are
        // dropped. Upper case comes first, as in codepoint order.
        QCOMPARE(s.get_unidades(), (QStringList { "KG", "kg" }));
        QCOMPARE(s.get_area("a1"), &s.areas()[0]);
        QCOMPARE(s.get_area("zz"), nullptr);
    }

    void grouping()
    {
        QTemporaryDir dir;
        DataStore s = empty_store(dir);
        const std::vector<Area> areas { test::area("a1", {}), test::area("a2", {}, {}, { "r2", "r1" }),
            test::area("a3", {}, {}, { "gone" }), test::area("a4", {}) };
        // Gives the resource ids of an item. An item is placed once under each id the store knows,
        // so it can appear in several groups.
        const std::function<QStringList(const Area &)> key = [](const Area &a) { return a.recurso_ids; };

        auto g0 = detail::group_by_recurso<Area>(s, areas, key);
        QCOMPARE(g0.size(), std::size_t(1));
        QCOMPARE(g0[0].nombre, QString("(No Resource)"));
        // The store has no resources yet. Only a1 and a4, which name none, are grouped; a2 and a3
        // name unknown ids and are left out.
        QCOMPARE(g0[0].items.size(), std::size_t(2));

        test::records(s).recursos.push_back({ "r1", "R1", "" });
        test::records(s).recursos.push_back({ "r2", "R2", "" });
        // No area uses r3, so it must not produce an empty group: the size below is 3, not 4.
        test::records(s).recursos.push_back({ "r3", "Unused", "" });
        auto g = detail::group_by_recurso<Area>(s, areas, key);
        QCOMPARE(g.size(), std::size_t(3));
        // Groups follow the store's resource order r1, r2, not the order r2, r1 in which a2 lists
        // them.
        QCOMPARE(g[0].recurso_key, QString("r1"));
        QCOMPARE(g[1].recurso_key, QString("r2"));
        QCOMPARE(g[0].items[0].id, QString("a2")); // in both groups
        QCOMPARE(g[1].items[0].id, QString("a2"));
        // The group without a resource comes last, after the real ones.
        QCOMPARE(g[2].recurso_key, QString("__no_resource__"));
        QCOMPARE(g[2].items[0].id, QString("a1"));
        QCOMPARE(g[2].items[1].id, QString("a4")); // a3 names only a vanished resource: no group

        // An id that is no longer in the store gets the same label as the placeholder key, not its
        // raw id.
        QCOMPARE(detail::recurso_label(s, "gone"), QString("(No Resource)"));
        QCOMPARE(detail::recurso_label(s, "__no_resource__"), QString("(No Resource)"));
        QCOMPARE(detail::recurso_label(s, "r2"), QString("R2"));
    }
};

// No window system is needed to run these tests, since none of them creates a widget.
QTEST_GUILESS_MAIN(TestModelBasics)
#include "test_model_basics.moc"
