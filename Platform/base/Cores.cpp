/*
 * Counts the processors in the calling thread's affinity mask, or the hardware's when that fails,
 * and returns at least 1.
 */
#include "Platform/base/Cores.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace sonkara::platform {

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace sonkara::platform
