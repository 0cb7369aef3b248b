// The point of a request between the check of its program and the start: the program's file
// and folders are held there. The product does nothing at that point; a test build links a
// version that can stop there until a test has tried to change what is held
// (tests/hooks/request_pause_hook_win.cpp).
#pragma once

namespace vrq {

void PauseBetweenCheckAndStart();

}  // namespace vrq
