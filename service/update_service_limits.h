// How much the update service gives its clients: requests served at once and how long it waits
// for each. Any local user may connect, so nothing a client does or fails to do holds the
// service's threads for longer than these.
#pragma once

namespace vrq {

// Requests served at once, each on a thread of its own. The product's own clients send one
// request per user at a time and the engine they run takes a single-instance lock, so a handful
// are ever under way; 16 leaves room for a terminal server's users while a flood of connections
// costs at most 16 threads (a 32-bit process reserves 2 MB of address space for each stack).
// A client beyond them is not refused: the pipe has no free instance, and it waits for one
// (WaitNamedPipe) as it waits while the service is busy.
constexpr unsigned kMaxRequestsAtOnce = 16;

// A client writes its request at once after connecting; one that has sent nothing complete by
// then is disconnected, its place freed for the next.
constexpr unsigned long kRequestReadTimeoutMs = 5000;
// After the reply, how long the service waits for the client to read it and close its end
// (disconnecting earlier would throw the unread reply away). Shorter than kRequestsEndTimeoutMs,
// so that the replies of a stop reach their clients before the service ends.
constexpr unsigned long kReplyTakenTimeoutMs = 5000;
// How long the stop waits for the requests under way to answer (the manager's hint is 10 s).
constexpr unsigned long kRequestsEndTimeoutMs = 8000;

// The pipe's default time-out, for clients that call WaitNamedPipe with NMPWAIT_USE_DEFAULT_WAIT.
constexpr unsigned long kPipeDefaultTimeoutMs = 60000;
// An instance of the pipe that cannot be made is tried again, but never in a tight loop.
constexpr unsigned long kPipeRetryMs = 100;

}  // namespace vrq
