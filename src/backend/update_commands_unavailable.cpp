// Stand-in until the updater is built: the four commands exist and answer one clear text.
#include "backend/update_commands.h"

namespace backend {
namespace {

void answer_unavailable(Call& call) {
  call.reply(fail("The updater is not available in this build"));
}

}  // namespace

void check_for_update(Call call) { answer_unavailable(call); }
void download_update(Call call) { answer_unavailable(call); }
void install_update(Call call) { answer_unavailable(call); }
void open_update_download(Call call) { answer_unavailable(call); }

}  // namespace backend
