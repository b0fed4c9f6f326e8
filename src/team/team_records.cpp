/*
 * Turns each list of a project into uniform rows for the server and turns record texts from the
 * server back into typed records. The work is generic over the record type: with_list picks the
 * list for a kind, and the label, ukey and id_of overloads supply what differs between types.
 * Going out, record_row builds a row, record_rows gives it an order key and insert_records writes
 * the rows in one statement. Coming back, read_bodies wraps the texts in a small project document,
 * has the ordinary reader parse it and moves the checked records out. Nothing here opens a
 * transaction or keeps state between calls.
 */
#include "team_records.h"

#include "model/errors.h"
#include "model/grouping.h"
#include "model/project_file.h"
#include "model/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tmu::team {

// push_project numbers the project's members by walking this order, so reordering it changes the
// positions of newly pushed projects. The array is static, so the reference stays valid.
const std::array<RecordKind, 7> &record_kinds()
{
    static const std::array<RecordKind, 7> kinds { RecordKind::Process, RecordKind::Part, RecordKind::Factor,
        RecordKind::LaborRecord, RecordKind::Resource, RecordKind::Line, RecordKind::RoutingSettings };
    return kinds;
}

// These strings are stored data: they are written to tmu.project_members and compared with the
// names read back when a document is put together. A renamed one would no longer match existing
// projects.
const char *member_name(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Process:
        return "areas";
    case RecordKind::Part:
        return "partes";
    case RecordKind::Factor:
        return "factores";
    case RecordKind::LaborRecord:
        return "tiempos_ciclo";
    case RecordKind::Resource:
        return "recursos";
    case RecordKind::Line:
        return "lineas";
    case RecordKind::RoutingSettings:
        return "rutas_erp";
    }
    return "";
}

// Goes through member_name, so the two directions cannot disagree. A member that is no list, such
// as "pt_migrated", gives nullopt.
std::optional<RecordKind> kind_of_member(const QString &name)
{
    for (RecordKind k : record_kinds())
        if (name == QLatin1String(member_name(k)))
            return k;
    return std::nullopt;
}

QString kind_word(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Process:
        return QStringLiteral("Process");
    case RecordKind::Part:
        return QStringLiteral("Part");
    case RecordKind::Factor:
        return QStringLiteral("Factor");
    case RecordKind::LaborRecord:
        return QStringLiteral("Labor value");
    case RecordKind::Resource:
        return QStringLiteral("Resource");
    case RecordKind::Line:
        return QStringLiteral("Line");
    case RecordKind::RoutingSettings:
        return QStringLiteral("Routing settings");
    }
    return {};
}

// read_journal looks for the literals "part" and "process" in the journal's entries, so a changed
// word here would stop its filters from matching.
QString kind_key(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Process:
        return QStringLiteral("process");
    case RecordKind::Part:
        return QStringLiteral("part");
    case RecordKind::Factor:
        return QStringLiteral("factor");
    case RecordKind::LaborRecord:
        return QStringLiteral("labor");
    case RecordKind::Resource:
        return QStringLiteral("resource");
    case RecordKind::Line:
        return QStringLiteral("line");
    case RecordKind::RoutingSettings:
        return QStringLiteral("routing");
    }
    return {};
}

namespace {

    QString label(const Area &a)
    {
        return a.nombre;
    }
    QString label(const NumeroParte &p)
    {
        return parte_key_label(p);
    }
    QString label(const Factor &f)
    {
        return f.nombre;
    }
    QString label(const TiempoCiclo &t)
    {
        return t.var_nombre.isEmpty() ? t.variante : t.var_nombre + QStringLiteral(": ") + t.variante;
    }
    QString label(const Recurso &r)
    {
        return r.nombre;
    }
    QString label(const Linea &l)
    {
        return l.nombre;
    }
    // What the texts that name the settings show of them: "sap, hours per 100".
    QString label(const RutasErp &s)
    {
        return QStringLiteral("%1, %2 per %3").arg(s.perfil, s.unidad).arg(s.base);
    }

    QString ukey(const Area &a)
    {
        return fold_key(a.nombre);
    }
    QString ukey(const NumeroParte &p)
    {
        // The line break keeps the two fields apart: number "A1" with revision "2" and number "A"
        // with revision "12" would otherwise both read "A12".
        return fold_key(p.numero) + u'\n' + fold_key(p.revision);
    }
    // Factors have no unique key; insert_records turns the empty text into NULL, which keeps them
    // out of the partial index on ukey.
    QString ukey(const Factor &)
    {
        return {};
    }
    QString ukey(const TiempoCiclo &t)
    {
        // Joined as they stand, without fold_key: variants that differ only in case are different
        // keys here.
        return t.area_id + u'\n' + t.var_id + u'\n' + t.variante;
    }
    QString ukey(const Recurso &r)
    {
        return fold_key(r.nombre);
    }
    QString ukey(const Linea &l)
    {
        return fold_key(l.nombre);
    }
    QString ukey(const RutasErp &)
    {
        return {};
    }

    template <class T> const QString &id_of(const T &record)
    {
        return record.id;
    }
    // Chosen over the template because a non-template overload wins on an equal match. The
    // settings go by one fixed id, the same in each project.
    const QString &id_of(const RutasErp &)
    {
        return routing_settings_id();
    }

    // The settings as a list of none or one.
    template <class O> struct OneOrNone {
        O &value;
        std::size_t size() const { return value ? 1 : 0; }
        // The index is ignored and an empty value is dereferenced unchecked, so callers must stay
        // below size(), as with a vector.
        auto &operator[](std::size_t) const { return *value; }
    };
    // Deduces O with its constness, so a const project gives read-only access and read_bodies,
    // with its own project, can move the record out.
    template <class O> OneOrNone(O &) -> OneOrNone<O>;

    // Calls f with the list of kind in p.
    template <class P, class F> decltype(auto) with_list(P &p, RecordKind kind, F &&f)
    {
        // The return type is deduced from all these calls together, so f must return the same type
        // for each list.
        switch (kind) {
        case RecordKind::Process:
            return f(p.areas);
        case RecordKind::Part:
            return f(p.partes);
        case RecordKind::Factor:
            return f(p.factores);
        case RecordKind::LaborRecord:
            return f(p.tiempos_ciclo);
        case RecordKind::Line:
            return f(p.lineas);
        case RecordKind::RoutingSettings: {
            // The wrapper dies on return, but it only refers to p's member: a reference to the
            // record itself outlives it, one to the wrapper would not.
            OneOrNone one { p.rutas_erp };
            return f(one);
        }
        case RecordKind::Resource:
            break;
        }
        return f(p.recursos);
    }

} // namespace

RecordRow record_row(const Proyecto &p, RecordKind kind, std::size_t at)
{
    return with_list(p, kind, [&](const auto &list) {
        const auto &r = list[at];
        // The position stays 0 here, since a single record's key depends on its neighbours;
        // record_rows fills it in for a whole list.
        return RecordRow { id_of(r), record_json(r), label(r), 0, ukey(r) };
    });
}

RecordRows record_rows(const Proyecto &p, RecordKind kind)
{
    RecordRows rows;
    const std::size_t n = record_count(p, kind);
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(record_row(p, kind, i));
        // The first record gets 1024, the second 2048, so a later insertion between them can take
        // 1536 without rewriting either. Counting from i + 1 leaves room before the first as well.
        rows.back().pos = double(i + 1) * kKeyStep;
    }
    return rows;
}

int record_index(const Proyecto &p, RecordKind kind, const QString &id)
{
    return with_list(p, kind, [&](const auto &list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (id_of(list[i]) == id)
                return int(i);
        return -1;
    });
}

const QString &record_id(const Proyecto &p, RecordKind kind, std::size_t at)
{
    // The explicit return type matters: without it the lambda would return a copy, and the caller
    // would get a reference to a destroyed temporary.
    return with_list(p, kind, [&](const auto &list) -> const QString & { return id_of(list[at]); });
}

std::size_t record_count(const Proyecto &p, RecordKind kind)
{
    return with_list(p, kind, [](const auto &list) { return list.size(); });
}

QString part_number_of(const Proyecto &p, RecordKind kind, std::size_t at)
{
    // For other kinds `at` indexes a different list, so partes must not be touched.
    return kind == RecordKind::Part ? p.partes[at].numero : QString();
}

// Targets come out as they are met, repeats included: a line with two tasks in one process lists
// that process at least twice.
std::vector<std::pair<RecordKind, QString>> references(const Proyecto &p, RecordKind kind, std::size_t at)
{
    std::vector<std::pair<RecordKind, QString>> out;
    switch (kind) {
    case RecordKind::Part:
        for (const auto &[aid, area_slots] : p.partes[at].areas) {
            out.emplace_back(RecordKind::Process, aid);
            for (const auto &slot : area_slots)
                for (const QString &rid : slot_recurso_ids(slot.first))
                    out.emplace_back(RecordKind::Resource, rid);
        }
        break;
    case RecordKind::Factor:
        for (const QString &aid : p.factores[at].area_ids)
            out.emplace_back(RecordKind::Process, aid);
        break;
    case RecordKind::LaborRecord:
        out.emplace_back(RecordKind::Process, p.tiempos_ciclo[at].area_id);
        break;
    case RecordKind::Process:
        for (const QString &rid : p.areas[at].recurso_ids)
            out.emplace_back(RecordKind::Resource, rid);
        break;
    case RecordKind::Line: {
        // Its parts, and the processes its relations and stations name: a balance or a relation
        // made on a part or process that went meanwhile is stale. What went before the edit was
        // made is the line's to tell, not this edit's fault (see TeamProject::commit).
        const Linea &l = p.lineas[at];
        for (const LineaParte &part : l.partes)
            out.emplace_back(RecordKind::Part, part.parte_id);
        const auto process = [&](const LineaTarea &t) { out.emplace_back(RecordKind::Process, t.area_id); };
        // The four lists share one type, so one loop covers them; both ends of a pair count as
        // references.
        for (const auto *pairs :
            { &l.precedencias_extra, &l.precedencias_quitadas, &l.compartir, &l.separar })
            for (const LineaPar &pair : *pairs) {
                process(pair.a);
                process(pair.b);
            }
        for (const auto &station : l.asignacion)
            for (const LineaTarea &t : station)
                process(t);
        break;
    }
    case RecordKind::Resource:
    case RecordKind::RoutingSettings:
        // A work centre mapped to a resource that went meanwhile is left unused, not wrong.
        break;
    }
    return out;
}

std::vector<SharedRecord> read_bodies(RecordKind kind, const QStringList &rids, const QByteArrayList &bodies)
{
    // Inside a document of their own list, read as a file is: the same checks, the same words.
    QByteArray doc = "{";
    // For Process the list below is itself "areas", and writing it here too would give the
    // document that member twice.
    if (kind != RecordKind::Process)
        doc += "\"areas\":[],";
    if (kind == RecordKind::RoutingSettings) {
        // The member's value itself, not an array: one record at most.
        if (bodies.size() > 1)
            throw TeamError(
                QStringLiteral("The server sent %1 records of routing settings; a project has one.")
                    .arg(bodies.size()));
        doc += "\"pt_migrated\":true";
        if (!bodies.isEmpty())
            doc += ",\"rutas_erp\":" + bodies.front();
        doc += '}';
    } else {
        // Two parts give {"areas":[],"partes":[b1,b2],"pt_migrated":true}, with b1 and b2 the
        // bodies unchanged.
        doc += '"';
        doc += member_name(kind);
        doc += "\":[";
        doc += bodies.join(',');
        doc += "],\"pt_migrated\":true}";
    }
    Proyecto p;
    try {
        read_project_json(doc, p);
    } catch (const LoadError &e) {
        throw TeamError(QStringLiteral("The server sent a %1 record this program cannot read: %2")
                            .arg(kind_word(kind).toLower(), e.text()));
    }
    std::vector<SharedRecord> out;
    const std::size_t n = record_count(p, kind);
    // One text holding two records separated by a comma would still parse as an array, and each
    // later record would then be paired with the wrong id. Equal counts are needed before the
    // comparison by position below.
    if (n != std::size_t(bodies.size()))
        throw TeamError(
            QStringLiteral("The server sent %1 records where it named %2.").arg(n).arg(bodies.size()));
    out.reserve(n);
    with_list(p, kind, [&](auto &list) {
        for (std::size_t i = 0; i < n; ++i) {
            // Ids are matched by position, so rids must be in the order of bodies and hold an id
            // for each.
            if (id_of(list[i]) != rids[qsizetype(i)])
                throw TeamError(QStringLiteral("The server sent a %1 record under another record's id.")
                                    .arg(kind_word(kind).toLower()));
            // Copied first, because id_of may refer into the record that the next line moves from.
            QString id = id_of(list[i]);
            out.push_back(SharedRecord { kind, std::move(id), std::move(list[i]) });
        }
        return 0;
    });
    return out;
}

QString key_text(double pos)
{
    // Seventeen significant digits are enough to restore any finite double exactly; 1024 is still
    // written as "1024".
    return QString::number(pos, 'g', 17);
}

// The row of tmu.project_members for member_pos must exist first, as the records' foreign key
// points at it; push_project inserts it just before. An empty list sends "[]" and inserts nothing.
void insert_records(const PgConnection &c, const QString &project_id, int member_pos, const RecordRows &rows)
{
    // In one statement, however many: one parameter holds them all, so no value becomes SQL.
    QJsonArray a;
    for (const RecordRow &r : rows)
        a.append(
            QJsonObject { { "rid", r.rid }, { "pos", key_text(r.pos) }, { "body", QString::fromUtf8(r.body) },
                { "label", r.label }, { "ukey", r.ukey.isEmpty() ? QJsonValue() : QJsonValue(r.ukey) } });
    // The position travels as text and is cast by the server, so its digits are exactly those of
    // key_text. Each row starts at version 1, matching the first journal entry, which push_project
    // writes with seq 1.
    c.exec("INSERT INTO tmu.records (project_id, member_pos, pos, rid, body, label, ukey, version) "
           "SELECT $1, $2, x.pos::double precision, x.rid, x.body, x.label, x.ukey, 1 "
           "FROM json_to_recordset($3::json) AS x(rid text, pos text, body text, label text, ukey text)",
        { project_id, QString::number(member_pos),
            QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)) });
}

} // namespace tmu::team
