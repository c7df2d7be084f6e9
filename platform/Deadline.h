#pragma once

#include <chrono>

namespace platform {

// The moment a blocking call must have returned by: every call to a display server or a bus
// that another program answers carries one, so that no program can hold Vireot's threads.
using Deadline = std::chrono::steady_clock::time_point;

} // namespace platform
