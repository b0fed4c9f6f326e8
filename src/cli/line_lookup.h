#pragma once
// A project's line by the name a command is given: compared as line names are (trimmed, in any
// case), and the refusal that names the lines there are.

#include "model/data_store.h"
#include "model/text.h"

#include <QStringList>

namespace tmu::cli {

inline const Linea *find_line(const DataStore &store, const QString &name)
{
    // The name as written first: a file edited by hand may hold names that differ in case alone.
    for (const Linea &l : store.lineas())
        if (l.nombre == name)
            return &l;
    const QString key = fold_key(name);
    for (const Linea &l : store.lineas())
        if (fold_key(l.nombre) == key)
            return &l;
    return nullptr;
}

inline QString no_such_line_text(const DataStore &store, const QString &name)
{
    QStringList names;
    for (const Linea &l : store.lineas())
        names << u'"' + l.nombre + u'"';
    return QStringLiteral("The project has no line named \"%1\". %2")
        .arg(name,
            names.isEmpty() ? QStringLiteral("It has no lines.")
                            : QStringLiteral("Its lines: %1.").arg(names.join(QStringLiteral(", "))));
}

} // namespace tmu::cli
