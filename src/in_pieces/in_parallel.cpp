#include "in_pieces/in_parallel.hpp"

#include "io/processors.hpp"
#include "io/signal_mask.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace optswap {

namespace {

// Hands out the tasks one at a time, and keeps the first failure.
class Tasks {
public:
    Tasks(std::size_t count, const std::function<void(std::size_t)>& task) : count_(count), task_(task) {}

    void work() {
        for (std::size_t i; (i = next_.fetch_add(1)) < count_;) {
            try {
                task_(i);
            } catch (...) {
                const std::lock_guard lock(failure_mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
                next_ = count_;  // what is left is not worth doing
            }
        }
    }

    void throw_failure() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    const std::size_t count_;
    const std::function<void(std::size_t)>& task_;
    std::atomic<std::size_t> next_{0};
    std::mutex failure_mutex_;
    std::exception_ptr failure_;
};

}  // namespace

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& task) {
    Tasks tasks(count, task);
    std::vector<std::thread> threads;
    {
        // Signals reach the calling thread only, where the program handles them.
        [[maybe_unused]] const AllSignalsBlocked blocked;
        const std::size_t helpers = std::min<std::size_t>(count, usable_processors()) - (count != 0);
        try {
            threads.reserve(helpers);
            for (std::size_t i = 0; i < helpers; ++i)
                threads.emplace_back([&tasks] { tasks.work(); });
        } catch (const std::exception&) {
            // No more threads or memory: those there are do the work.
        }
    }
    tasks.work();
    for (std::thread& thread : threads)
        thread.join();
    tasks.throw_failure();
}

}  // namespace optswap
