#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvanta {

// A fixed set of worker threads for the sidebar's git reads, so that a reading of many repositories
// and rows never runs more than a bounded number of git processes at once. Batches may nest: the
// caller of `map` works on its own batch while it waits, so a nested batch always finishes even
// when every worker is busy.
class ReadPool {
public:
    // A few times the core count: the work mostly waits for git.
    static std::size_t defaultWorkers();

    explicit ReadPool(std::size_t workers = defaultWorkers());
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    std::size_t workers() const { return workers_; }

    // Runs `work(0)` … `work(count - 1)` on the pool and the calling thread; the results come back in
    // index order. The first failure is rethrown once every call has ended.
    template <class Work>
    auto map(std::size_t count, Work&& work) -> std::vector<decltype(work(std::size_t{}))> {
        using Result = decltype(work(std::size_t{}));
        std::vector<std::optional<Result>> results(count);
        run(count, [&](std::size_t index) { results[index].emplace(work(index)); });
        std::vector<Result> ordered;
        ordered.reserve(count);
        for (auto& result : results)
            ordered.push_back(std::move(*result));
        return ordered;
    }

    // Runs both at once and answers their results.
    template <class First, class Second> auto both(First&& first, Second&& second) {
        std::optional<decltype(first())> a;
        std::optional<decltype(second())> b;
        run(2, [&](std::size_t index) {
            if (index == 0)
                a.emplace(first());
            else
                b.emplace(second());
        });
        return std::pair(std::move(*a), std::move(*b));
    }

    void run(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    struct Batch;
    void workerLoop();
    void startWorkers();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Batch>> queue_;
    bool stopping_ = false;
    std::size_t workers_;
    // Started with the first batch, not with the pool: the pool is made while the application starts.
    std::vector<std::thread> threads_;
};

} // namespace corvanta
