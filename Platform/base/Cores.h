#pragma once

namespace sonkara::platform {

// The processors this process may run on: fewer than the machine's when it is pinned to
// some, so that a pool of workers does not outnumber them.
unsigned UsableCores();

} // namespace sonkara::platform
