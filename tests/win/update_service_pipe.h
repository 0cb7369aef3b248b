// A client's end of the update service's pipe, for the test client program and the tests.
#pragma once

#include <windows.h>

#include "system/handles.h"

namespace vrq {
namespace test {

// The pipe opened with the rights a client is granted, in message read mode. All instances busy is waited
// for (up to 20 s), and so is no instance for a moment between one connection and the service's
// next; a service that is not there at all fails in about 2 s. Empty with the error otherwise.
ScopedHandle OpenUpdateServicePipe(DWORD* error);

}  // namespace test
}  // namespace vrq
