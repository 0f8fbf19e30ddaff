/*
 * Passes batches between two threads under one mutex and one condition variable. A batch goes
 * round from fresh() through push() and pop() to recycle(), which makes it available to fresh()
 * again. close() lets the queued batches drain, while abort() drops them and ends both waits.
 */
#include "fcc/batchqueue.h"

namespace Uls {

void Batch::clear()
{
    bytes.clear();
    fields.clear();
    hdFields.clear();
    amFields.clear();
    lines.clear();
    leftOut.clear();
    linesRead = 0;
    linesTotal = 0;
}

std::unique_ptr<Batch> BatchQueue::fresh()
{
    std::lock_guard lock(m_mutex);
    if (m_free.empty())
        return std::make_unique<Batch>();
    std::unique_ptr<Batch> b = std::move(m_free.back());
    m_free.pop_back();
    // Emptied here rather than in recycle(); the vectors keep their capacity, so refilling them
    // seldom allocates.
    b->clear();
    return b;
}

bool BatchQueue::push(std::unique_ptr<Batch> batch)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.wait(lock, [this] { return m_aborted || m_full.size() < m_capacity; });
    --m_waiting;
    // A refused batch is destroyed with the parameter; the caller does not get it back.
    if (m_aborted)
        return false;
    m_full.push_back(std::move(batch));
    m_changed.notify_all();
    return true;
}

std::unique_ptr<Batch> BatchQueue::pop()
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.wait(lock, [this] { return m_aborted || m_closed || !m_full.empty(); });
    --m_waiting;
    // After close() the remaining batches are still handed out, and null comes only when none is
    // left; after abort() it comes at once.
    if (m_aborted || m_full.empty())
        return nullptr;
    std::unique_ptr<Batch> b = std::move(m_full.front());
    m_full.pop_front();
    // Both sides wait on the same condition variable, so all are woken and each checks its own
    // condition again.
    m_changed.notify_all();
    return b;
}

void BatchQueue::recycle(std::unique_ptr<Batch> batch)
{
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(batch));
}

void BatchQueue::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void BatchQueue::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_full.clear();
    m_changed.notify_all();
}

int BatchQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

} // namespace Uls
