// The desktop program's shell: one GTK window "main" whose WebKit web view shows the embedded
// page and carries its calls to the backend's command handler.
#pragma once

namespace tarnwick::shell {

// Builds the application and runs its event loop on the calling (main) thread, the backend's
// commands on a command thread of their own, one at a time in the order of the calls; ends the
// process
// when the loop ends: status 0 when the window closes, the status that App::exit asks for, or 101
// after a start-up failure, whose message goes to standard error.
int run(int argc, char** argv);

}  // namespace tarnwick::shell
