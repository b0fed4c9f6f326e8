#pragma once

#include "data_store.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tmu {

template <class T> struct RecursoGroup {
    QString recurso_key;
    QString nombre;
    std::vector<T> items;
};

namespace detail {
    // Display name of a resource key; "(No Resource)" for the sentinel or a gone resource.
    QString recurso_label(const DataStore &store, const QString &recurso_key);

    // Groups items by resource, in the store's resource order, then "(No Resource)"
    // for items that name no resource. key_fn gives an item's resource ids.
    template <class T>
    std::vector<RecursoGroup<T>> group_by_recurso(const DataStore &store, const std::vector<T> &items,
        const std::function<QStringList(const T &)> &key_fn)
    {
        std::vector<QStringList> keys;
        keys.reserve(items.size());
        for (const auto &it : items)
            keys.push_back(key_fn(it));
        std::vector<RecursoGroup<T>> groups;
        for (const auto &r : store.recursos()) {
            RecursoGroup<T> g { r.id, r.nombre, {} };
            for (std::size_t i = 0; i < items.size(); ++i)
                if (keys[i].contains(r.id))
                    g.items.push_back(items[i]);
            if (!g.items.empty())
                groups.push_back(std::move(g));
        }
        RecursoGroup<T> none { NO_RESOURCE_KEY, QStringLiteral("(No Resource)"), {} };
        for (std::size_t i = 0; i < items.size(); ++i)
            if (keys[i].isEmpty())
                none.items.push_back(items[i]);
        if (!none.items.empty())
            groups.push_back(std::move(none));
        return groups;
    }
} // namespace detail

// Resource ids of a route slot's key: the key itself, or none for the sentinel.
inline QStringList slot_recurso_ids(const QString &recurso_key)
{
    return recurso_key == NO_RESOURCE_KEY ? QStringList {} : QStringList { recurso_key };
}

} // namespace tmu
