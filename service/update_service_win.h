// The update service: a pipe thread that accepts connections, a thread for each request (at
// most kMaxRequestsAtOnce at once), and the stop routine that ends both. One service per process.
#pragma once

namespace vrq {

// Creates the stop event, the pipe's first instance and the pipe thread; false when any cannot be
// made, the pipe's first instance above all when someone else made the pipe already.
bool StartUpdateService();
// Returns once the pipe thread has ended and the requests under way have been answered.
void RunUpdateService();
// Tells the threads to end; may be called from any thread, and again.
void StopUpdateService();

}  // namespace vrq
