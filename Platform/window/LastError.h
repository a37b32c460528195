#pragma once

#include <cstdint>

namespace sonkara::platform {

// The calling thread's last-error value, as the platform calls leave it.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t dwErrCode);

} // namespace sonkara::platform
