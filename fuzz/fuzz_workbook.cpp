// Builds a workbook from mutated XML parts (a sheet, the shared texts, the styles, more
// of the workbook part) and reads it: both scanners must agree on every sheet, and the
// rows read go through both imports. The quick scan cut into pieces (where the input's
// hash says) must read every sheet as the one pass does, refusals word for word. With the
// first byte's bit 7 set the rest is taken as the whole archive instead.
#include "exchange/attributes_sheet.h"
#include "exchange/parts_sheet.h"
#include "model/atomic_write.h"
#include "model/data_store.h"
#include "model/project_file.h"
#include "xlsx/xlsx_reader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

using namespace tmu;

namespace {

// Writes the low byte first, as zip fields require, and drops whatever lies above bit 15. put32
// relies on that order: 0x04034b50 goes out as 50 4B 03 04.
void put16(QByteArray &b, unsigned v)
{
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A zip archive of stored (uncompressed) entries.
QByteArray zip_of(const QList<std::pair<QByteArray, QByteArray>> &parts)
{
    // Both halves of the archive grow in one loop: out takes each entry's header and data, dir the
    // matching directory record. dir is appended last, because its position is known only when all
    // the data is in place.
    QByteArray out, dir;
    for (const auto &[name, data] : parts) {
        const quint32 crc
            = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // Must be taken before the entry's header is appended: the directory record has to point
        // at the start of that header, not at the data behind it.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, crc);
        // The same length goes in twice, as packed and as unpacked size, because a stored entry's
        // bytes are its data. The directory record below has to repeat these values.
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, unsigned(name.size()));
        put16(out, 0);
        out += name;
        out += data;
        put32(dir, 0x02014b50);
        put16(dir, 20);
        put16(dir, 20);
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put32(dir, crc);
        put32(dir, quint32(data.size()));
        put32(dir, quint32(data.size()));
        put16(dir, unsigned(name.size()));
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put32(dir, 0);
        put32(dir, offset);
        dir += name;
    }
    // Must be read before dir is appended, or the closing record would give the end of the
    // directory as its start.
    const quint32 dir_at = quint32(out.size());
    out += dir;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(parts.size()));
    put16(out, unsigned(parts.size()));
    put32(out, quint32(dir.size()));
    put32(out, dir_at);
    put16(out, 0);
    return out;
}

const QByteArray k_main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray k_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A segment that brings its own XML declaration or root element passes through untouched, so an
// input can shape the whole part. Anything else becomes the body of a well-formed shell: a bare
// row element lands inside sheetData, and an empty segment gives an empty sheet.
QByteArray wrap(const QByteArray &seg, const QByteArray &root, const QByteArray &inner_open,
    const QByteArray &inner_close)
{
    if (seg.startsWith("<?xml") || seg.startsWith("<" + root))
        return seg;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + k_main + "\" xmlns:r=\""
        + k_rel + "\">" + inner_open + seg + inner_close + "</" + root + ">";
}

// Segments by position: 0 is the first sheet, 1 the shared texts, 2 the styles, 3 extra workbook
// XML, 4 the second sheet. value() gives an empty array past the end, so a short input still makes
// an archive. Flag bit 0 sets the 1904 date system, bit 1 writes one part name with backslashes,
// bit 2 leaves out the shared texts.
QByteArray workbook_of(const QList<QByteArray> &seg, quint8 flags)
{
    const QByteArray rels_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    QByteArray wb = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + k_main + "\" xmlns:r=\""
        + k_rel + "\">";
    if (flags & 1)
        wb += "<workbookPr date1904=\"1\"/>";
    wb += "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"T\" sheetId=\"2\" "
          "r:id=\"rId2\"/></sheets>"
        + seg.value(3) + "</workbook>";
    // One sheet target is relative and the other starts at the archive root, so both ways of
    // resolving a path are used. The entries for shared texts and styles stay even when those
    // parts are left out below, which gives the readers links that lead nowhere.
    QByteArray wb_rels = rels_head + "<Relationship Id=\"rId1\" Type=\"" + k_rel
        + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + k_rel
        + "/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/><Relationship Id=\"rId3\" Type=\"" + k_rel
        + "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId4\" Type=\"" + k_rel
        + "/styles\" Target=\"styles.xml\"/></Relationships>";
    QList<std::pair<QByteArray, QByteArray>> parts {
        { "[Content_Types].xml", "<Types/>" },
        { "_rels/.rels",
            rels_head + "<Relationship Id=\"rId1\" Type=\"" + k_rel
                + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>" },
        { "xl/workbook.xml", wb },
        { (flags & 2) ? "xl\\_rels\\workbook.xml.rels" : "xl/_rels/workbook.xml.rels", wb_rels },
        { "xl/worksheets/sheet1.xml", wrap(seg.value(0), "worksheet", "<sheetData>", "</sheetData>") },
        { "xl/worksheets/sheet2.xml", wrap(seg.value(4), "worksheet", "<sheetData>", "</sheetData>") },
    };
    if (!(flags & 4))
        parts.append({ "xl/sharedStrings.xml", wrap(seg.value(1), "sst", "", "") });
    if (!seg.value(2).isEmpty())
        parts.append({ "xl/styles.xml", wrap(seg.value(2), "styleSheet", "", "") });
    return zip_of(parts);
}

// The project the imports are planned against: one part, P-1, with an active slot in the one
// process, Weld, whose only TMU is Spot with the variant S. Rows that use these names can match
// existing records instead of being unknown throughout.
struct Fixture {
    std::unique_ptr<DataStore> store;
    Fixture()
    {
        Proyecto p;
        NumeroParte parte;
        parte.id = make_id();
        parte.numero = QStringLiteral("P-1");
        Area a;
        a.id = make_id();
        a.nombre = QStringLiteral("Weld");
        VarDef v;
        v.id = make_id();
        v.nombre = QStringLiteral("Spot");
        v.variantes = { QStringLiteral("S") };
        a.variables.push_back(v);
        ParteAreaAtrib slot;
        slot.activa = true;
        parte.areas[a.id][NO_RESOURCE_KEY] = slot;
        p.partes.push_back(parte);
        p.areas.push_back(a);
        // The process id keeps fuzzers running side by side from writing each other's file. The
        // file is removed once the store has been built from it.
        const QString path = QDir::tempPath() + QStringLiteral("/fuzz_workbook_%1.tmu").arg(getpid());
        atomic_write_file(path, write_project_pieces(p));
        store = std::make_unique<DataStore>(path, true);
        QFile::remove(path);
    }
};

// Up to three cuts somewhere in a sheet part about as large as the input, from its hash.
std::vector<qint64> cuts_of(const uint8_t *data, size_t size)
{
    // The cuts depend on nothing but the input bytes, so a failing input fails again with the same
    // cuts when it is replayed.
    quint64 h = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    std::vector<qint64> cuts;
    // The extra 400 leaves room for the XML that wrap adds around a segment. For 100 input bytes
    // the cuts fall in 0 to 499, so some may lie past the sheet's end; they are neither sorted nor
    // kept distinct.
    const quint64 span = quint64(size) + 400;
    for (int k = 0, n = 1 + int(h % 3); k < n; ++k) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        cuts.push_back(qint64((h >> 20) % span));
    }
    return cuts;
}

// The rows read, or the refusal's text.
QString outcome(const XlsxReader &reader, int sheet, SheetRows *rows)
{
    // An empty result means the sheet was read. The prefix keeps a refusal from looking like
    // success even if its own text were empty. On a refusal *rows is not assigned, and any
    // exception other than XlsxError escapes and ends the run.
    try {
        *rows = reader.read_sheet(sheet, 2);
        return QString();
    } catch (const XlsxError &e) {
        return QStringLiteral("refused: ") + e.text();
    }
}

[[noreturn]] void disagree(const char *what)
{
    fprintf(stderr, "readers disagree: %s\n", what);
    std::abort();
}

// The same extent and the same rows, in order, as `expected`.
void same_rows(const SheetRows &expected, const SheetRows &got, const char *reader)
{
    // The counts are compared first so that the loop below can step through both row lists
    // together without running past the end of got.
    if (expected.column_count != got.column_count || expected.rows.size() != got.rows.size()
        || expected.rows.filled_rows().size() != got.rows.filled_rows().size()) {
        fprintf(stderr, "%s: ", reader);
        disagree("extent");
    }
    auto it = got.rows.filled_rows().begin();
    for (const SheetRow row : expected.rows.filled_rows()) {
        // The index is compared as well as the row, so equal contents that stand at another row
        // number count as a difference.
        if (!(row == *it) || row.index() != (*it).index()) {
            fprintf(stderr, "%s: ", reader);
            disagree("a row");
        }
        ++it;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first call and shared by all later inputs, which saves writing and loading a
    // project for each one.
    static Fixture fx;
    if (size == 0)
        return 0;
    const quint8 flags = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray zip;
    // NUL can separate the segments because it is not a legal character in XML. Segments after the
    // fifth are ignored.
    if (flags & 0x80)
        zip = rest;
    else
        zip = workbook_of(rest.split('\0'), flags);

    XlsxReadLimits limits;
    limits.max_part_bytes = 4 << 20;
    limits.max_cells = 200000;
    XlsxReadOptions quick_options, full_options;
    full_options.fast_sheet_scan = false;
    // With the limit at its maximum the quick reader keeps to one pass; 0 together with explicit
    // cuts makes the split reader work in pieces even on tiny sheets.
    quick_options.split_scan_bytes = std::numeric_limits<qint64>::max();
    XlsxReadOptions split_options = quick_options;
    split_options.split_scan_bytes = 0;
    split_options.split_scan_cuts = cuts_of(data, size);
    // A QBuffer has a single read position, so each reader gets its own over the same bytes. They
    // are declared before the readers and so outlive them.
    QBuffer b1(&zip), b2(&zip), b3(&zip);
    b1.open(QIODevice::ReadOnly);
    b2.open(QIODevice::ReadOnly);
    b3.open(QIODevice::ReadOnly);
    std::unique_ptr<XlsxReader> quick, full, split;
    try {
        quick = std::make_unique<XlsxReader>(&b1, limits, Progress {}, quick_options);
    } catch (const XlsxError &) {
    }
    try {
        full = std::make_unique<XlsxReader>(&b2, limits, Progress {}, full_options);
    } catch (const XlsxError &) {
    }
    try {
        split = std::make_unique<XlsxReader>(&b3, limits, Progress {}, split_options);
    } catch (const XlsxError &) {
    }
    // A reader that refused the archive is a null pointer here. Only whether each one opened is
    // compared, not the text of the refusal.
    if (bool(quick) != bool(full) || bool(quick) != bool(split))
        disagree("opening");
    if (!quick)
        return 0;
    if (quick->sheet_names() != full->sheet_names() || quick->uses_1904_dates() != full->uses_1904_dates())
        disagree("workbook");
    for (int i = 0; i < quick->sheet_names().size(); ++i) {
        SheetRows a, b, pieces;
        const QString quick_outcome = outcome(*quick, i, &a);
        if (quick_outcome != outcome(*split, i, &pieces))
            disagree("the split scan refused otherwise");
        // Also holds after a refusal: both row sets are then still empty and compare equal.
        same_rows(a, pieces, "the split scan");
        // The two readers word some refusals apart: only whether they read the sheet must agree.
        const bool a_ok = quick_outcome.isEmpty();
        const bool b_ok = outcome(*full, i, &b).isEmpty();
        if (a_ok != b_ok)
            disagree(a_ok ? "only the quick scanner read a sheet" : "only the XML reader read a sheet");
        if (!a_ok)
            continue;
        same_rows(a, b, "the XML reader");
        // The plans themselves are dropped; the calls are made so that a crash or an escaping
        // exception in either import shows up.
        plan_parts_import(*fx.store, a);
        plan_attributes_import(*fx.store, a);
    }
    return 0;
}
