#include "shell/worker_pool.h"

#include "base/fatal.h"

namespace brintle::shell {

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void WorkerPool::spawn(base::UniqueFunction<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void WorkerPool::work() {
    base::set_thread_name("brintle worker");
    while (true) {
        base::UniqueFunction<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            task();
        } catch (const base::FatalStop&) {
            // The report is written; the stop ends only this task.
        }
    }
}

}  // namespace brintle::shell
