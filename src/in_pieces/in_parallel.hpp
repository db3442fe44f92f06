// Independent tasks run at once on the usable processors.
#pragma once

#include <cstddef>
#include <functional>

namespace optswap {

// Runs task(i) for every i below count, on as many threads as there are
// usable processors, the calling thread among them, and returns when all
// are done. The first exception a task throws is thrown again here, once
// every thread has stopped.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace optswap
