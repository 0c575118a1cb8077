#include "CorvantaData/Sessions/Overview/ReadPool.h"

#include <algorithm>
#include <atomic>
#include <sched.h>

namespace corvanta {

struct ReadPool::Batch {
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    std::size_t finished = 0;
    std::exception_ptr failure;

    // Claims and runs indexes until none is left; answers whether this call ran the last one.
    void drain() {
        while (true) {
            auto index = next.fetch_add(1);
            if (index >= count)
                return;
            std::exception_ptr caught;
            try {
                (*work)(index);
            } catch (...) {
                caught = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (caught && !failure)
                failure = caught;
            if (++finished == count)
                done.notify_all();
        }
    }
};

std::size_t ReadPool::defaultWorkers() {
    // The processors this process may run on, which may be fewer than the machine has.
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = std::max(1, CPU_COUNT(&allowed));
    return 4 * cores;
}

ReadPool::ReadPool(std::size_t workers) : workers_(std::max<std::size_t>(1, workers)) {}

// Called with mutex_ held.
void ReadPool::startWorkers() {
    if (!threads_.empty())
        return;
    threads_.reserve(workers_);
    for (std::size_t i = 0; i < workers_; ++i)
        threads_.emplace_back([this] { workerLoop(); });
}

ReadPool::~ReadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void ReadPool::workerLoop() {
    while (true) {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            batch = queue_.front();
            // A batch stays queued while it has unclaimed work, so idle workers join it.
            if (batch->next.load() >= batch->count)
                queue_.pop_front();
        }
        batch->drain();
        std::lock_guard lock(mutex_);
        std::erase(queue_, batch);
    }
}

void ReadPool::run(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0)
        return;
    auto batch = std::make_shared<Batch>();
    batch->work = &work;
    batch->count = count;
    if (count > 1) {
        {
            std::lock_guard lock(mutex_);
            startWorkers();
            queue_.push_back(batch);
        }
        wake_.notify_all();
    }
    batch->drain();
    {
        std::unique_lock lock(batch->mutex);
        batch->done.wait(lock, [&] { return batch->finished == count; });
    }
    {
        std::lock_guard lock(mutex_);
        std::erase(queue_, batch);
    }
    if (batch->failure)
        std::rethrow_exception(batch->failure);
}

} // namespace corvanta
