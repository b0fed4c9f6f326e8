/*
 * Screens a registration request, completes the program path in a copy and hands that to the
 * platform's register_native. The build tree test is not run from here: the caller must put its
 * answer in development_run.
 */
#include "file_association.h"

#include "file_association_impl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tmu {

#ifdef Q_OS_DARWIN
// Launch Services reads the bundle's own declaration; nothing to write here.
AssociationResult detail::register_native(const FileAssociation &)
{
    return AssociationResult::Skipped;
}
#endif

QList<FileType> default_file_types()
{
    return {
        { QStringLiteral(".tmu"), QStringLiteral("NorvantaTMU.Document"),
            QStringLiteral("Norvanta TMU Project"), QStringLiteral("application/x-norvanta-tmu") },
        { QStringLiteral(".tmulink"), QStringLiteral("NorvantaTMU.TeamLink"),
            QStringLiteral("Norvanta TMU Team Project Link"),
            QStringLiteral("application/x-norvanta-tmulink") },
    };
}

bool is_build_tree_executable(const QString &executable)
{
    QDir dir = QFileInfo(executable).absoluteDir();
    // Three looks, nearest first: for /b/src/app/tmu they are /b/src/app, /b/src and /b.
    for (int up = 0; up < 3; ++up) {
        if (dir.exists(QStringLiteral("CMakeCache.txt")))
            return true;
        if (!dir.cdUp())
            break;
    }
    return false;
}

AssociationResult register_file_association(const FileAssociation &assoc)
{
    if (assoc.development_run)
        return AssociationResult::Skipped;
    // With no types, the Windows check would find every command current and report Unchanged, and
    // the XDG code would take first() of an empty list.
    if (assoc.types.isEmpty())
        return AssociationResult::Failed;
    FileAssociation resolved = assoc;
    if (resolved.executable.isEmpty())
        resolved.executable = QCoreApplication::applicationFilePath();
    if (resolved.executable.isEmpty())
        return AssociationResult::Failed;
    // The path goes into the stored open command, so a relative one is resolved against the
    // current folder now.
    resolved.executable = QFileInfo(resolved.executable).absoluteFilePath();
    // This also covers a throwing notify_changed, which Windows calls after writing, so Failed can
    // follow a complete write.
    try {
        return detail::register_native(resolved);
    } catch (...) {
        return AssociationResult::Failed;
    }
}

} // namespace tmu
