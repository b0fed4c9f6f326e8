#include "handoff_seam.h"

namespace tmu::seam {

bool try_send_to_existing(const QString &)
{
    return false;
}

void register_file_association() { }

std::shared_ptr<void> start_ipc_server(std::function<void(const QString &)>)
{
    return {};
}

} // namespace tmu::seam
