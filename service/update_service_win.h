// The update service: a pipe thread that accepts connections, one thread per request, and the
// stop routine that ends both. One service per process.
#pragma once

namespace vrq {

// Creates the stop event and the pipe thread; false when either cannot be made.
bool StartUpdateService();
// Returns once the pipe thread has ended and the requests under way have been answered.
void RunUpdateService();
// Tells the threads to end; may be called from any thread, and again.
void StopUpdateService();

}  // namespace vrq
