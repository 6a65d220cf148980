// Threads for asynchronous command work. Workers reach the loop only by posting.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unique_function.h"

namespace brintle::shell {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads = std::max(1u, std::thread::hardware_concurrency()));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Move-only, so a task may own what it answers (a scheme responder).
    void spawn(base::UniqueFunction<void()> task);

private:
    void work();
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<base::UniqueFunction<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace brintle::shell
