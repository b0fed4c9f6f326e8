/*
 * Looks a key up in the store and falls through to one fixed label otherwise.
 */
#include "grouping.h"

namespace tmu {

QString detail::recurso_label(const DataStore &store, const QString &recurso_key)
{
    if (recurso_key != NO_RESOURCE_KEY)
        if (const Recurso *r = store.get_recurso(recurso_key))
            return r->nombre;
    return QStringLiteral("(No Resource)");
}

} // namespace tmu
