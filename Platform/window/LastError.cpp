/*
 * Keeps one error value per thread, zero until that thread first stores one.
 */
#include "Platform/window/LastError.h"

namespace sonkara::platform {

namespace {
thread_local std::uint32_t lastError = 0;
}

std::uint32_t GetLastError() {
    return lastError;
}
void SetLastError(std::uint32_t dwErrCode) {
    lastError = dwErrCode;
}

} // namespace sonkara::platform
