/*
 * Makes record ids, labels parts by number and revision, and gives a process its route slot keys,
 * never an empty list.
 */
#include "records.h"

#include <QUuid>

namespace tmu {

QString make_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QStringList detail::area_route_slots(const Area &area)
{
    if (!area.recurso_ids.isEmpty())
        return area.recurso_ids;
    return { NO_RESOURCE_KEY };
}

QString parte_key_label(const NumeroParte &p)
{
    if (p.revision.isEmpty())
        return p.numero;
    return p.numero + QStringLiteral("  (Rev ") + p.revision + QLatin1Char(')');
}

} // namespace tmu
