#include "xlsx_reader_impl.h"

#include <QXmlStreamReader>

namespace tmu {

using xlsx_detail::Shown;

namespace {

    Shown builtin_format(int id)
    {
        if (id == 46)
            return Shown::Duration; // [h]:mm:ss
        // Western dates and times, then the East Asian ones.
        if ((id >= 14 && id <= 22) || id == 45 || id == 47 || (id >= 27 && id <= 36)
            || (id >= 50 && id <= 58))
            return Shown::Date;
        return Shown::Number;
    }

    // A custom format shows a length of time when it holds an elapsed-time part
    // ([h], [mm], [ss]), and a date when it holds d, m, y, h or s outside quoted
    // text, bracketed parts ([Red], [$-409]) and escaped characters.
    Shown custom_format(const QString &code)
    {
        bool in_quotes = false;
        bool date = false;
        for (qsizetype i = 0; i < code.size(); ++i) {
            const QChar c = code[i];
            if (in_quotes) {
                if (c == u'"')
                    in_quotes = false;
                continue;
            }
            switch (c.unicode()) {
            case u'"':
                in_quotes = true;
                break;
            case u'[': {
                const qsizetype close = code.indexOf(u']', i + 1);
                if (close < 0)
                    return date ? Shown::Date : Shown::Number;
                const QString inside = code.mid(i + 1, close - i - 1).toLower();
                if (!inside.isEmpty()
                    && (inside.count(u'h') == inside.size() || inside.count(u'm') == inside.size()
                        || inside.count(u's') == inside.size()))
                    return Shown::Duration;
                i = close;
                break;
            }
            case u'\\':
            case u'_':
            case u'*':
                ++i; // the next character is literal (or padding)
                break;
            default:
                switch (c.toLower().unicode()) {
                case u'd':
                case u'm':
                case u'y':
                case u'h':
                case u's':
                    date = true;
                    break;
                default:
                    break;
                }
            }
        }
        return date ? Shown::Date : Shown::Number;
    }

} // namespace

void XlsxReader::Impl::parse_styles(const QString &part, const QByteArray &data)
{
    if (data.isNull())
        return; // without styles every number is a plain number
    QHash<int, Shown> custom;
    std::vector<int> xf_formats;
    QXmlStreamReader xml(data);
    // Only the number formats of the list the cell formats use: differential
    // formats (of conditional formatting) carry their own under <dxf>.
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (!path.isEmpty())
                path.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        path.append(xml.name().toString());
        if (path.size() != 3)
            continue;
        const auto a = xml.attributes();
        if (path[1] == u"numFmts" && xml.name() == u"numFmt") {
            custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                custom_format(a.value(QLatin1String("formatCode")).toString()));
        } else if (path[1] == u"cellXfs" && xml.name() == u"xf") {
            xf_formats.push_back(a.value(QLatin1String("numFmtId")).toInt());
        }
    }
    if (xml.hasError())
        xml_failed(part, xml);
    xf_shown.reserve(xf_formats.size());
    for (int id : xf_formats) {
        const auto it = custom.constFind(id);
        xf_shown.push_back(it != custom.constEnd() ? it.value() : builtin_format(id));
    }
}

} // namespace tmu
