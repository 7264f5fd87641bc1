// The updater's four commands as the dispatcher calls them: each takes the whole call, reads
// its own arguments and answers it exactly once (the two network commands from a task of
// the async runtime).
#pragma once

#include "backend/command_channel.h"

namespace tarnwick::backend {

void check_for_update(Call call);
void download_update(Call call);
void install_update(Call call);
void open_update_download(Call call);

}  // namespace tarnwick::backend
