#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tmu::seam {

// The calls main makes into the platform layer (hand-off and file association),
// kept behind one small interface so the shell does not depend on its details.

// True when a running instance took the file.
bool try_send_to_existing(const QString &path);
void register_file_association();
// on_open_request runs on the listener thread and must only queue work. The
// returned handle keeps the listener alive; drop it before the window dies.
std::shared_ptr<void> start_ipc_server(std::function<void(const QString &path)> on_open_request);

} // namespace tmu::seam
