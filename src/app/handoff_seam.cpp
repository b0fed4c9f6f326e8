/*
 * Forwards three start-up calls to the platform layer, so that the caller sees only strings, a
 * callback and an opaque handle; it keeps no state between calls.
 */
#include "handoff_seam.h"

#include "diag/app_logging.h"
#include "platform/file_association.h"
#include "platform/ipc.h"

#include <QCoreApplication>

namespace tmu::seam {

bool try_send_to_existing(const QString &path)
{
    return tmu::try_send_to_existing(path);
}

void register_file_association()
{
    FileAssociation assoc;
    assoc.executable = QCoreApplication::applicationFilePath();
    // A run from the build tree must not make itself the handler of every project.
    assoc.development_run = is_build_tree_executable(assoc.executable);
    const AssociationResult r = tmu::register_file_association(assoc);
    if (r == AssociationResult::Failed)
        get_logger().warning(QStringLiteral("Could not register the .tmu and .tmulink file associations"));
}

std::shared_ptr<void> start_ipc_server(std::function<void(const QString &path)> on_open_request)
{
    // The shared_ptr<void> takes over the unique_ptr's deleter, so dropping its last copy still
    // destroys a complete IpcServer.
    std::unique_ptr<IpcServer> server = tmu::start_ipc_server(std::move(on_open_request));
    return std::shared_ptr<void>(std::move(server));
}

} // namespace tmu::seam
