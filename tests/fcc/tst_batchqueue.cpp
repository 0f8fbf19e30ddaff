#include "fcc/batchqueue.h"

#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The queue between the FCC import's reading thread and its writing one:
// batches arrive whole and in order, a full queue holds the reader back
// without losing anything, and giving the import up wakes whichever side
// is waiting.

namespace {

std::unique_ptr<Uls::Batch> batch(Uls::BatchQueue& queue, std::int64_t line)
{
    std::unique_ptr<Uls::Batch> b = queue.fresh();
    b->lines.push_back(line);
    b->bytes = "row " + std::to_string(line);
    b->linesRead = line;
    return b;
}

// Runs work in a thread of its own and waits until it has finished; a
// thread that never finishes fails the test (and is left behind, with the
// queue it waits on).
class Worker
{
public:
    template <typename Work>
    explicit Worker(Work work)
        : m_thread([this, work] {
              work();
              m_done = true;
          })
    {
    }
    ~Worker()
    {
        if (m_done)
            m_thread.join();
        else
            m_thread.detach();
    }
    bool done() const { return m_done; }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

class TestBatchQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The writer takes every batch in the order the reader gave them, also
    // when the reader gives more than the queue holds at once, and learns
    // the end once the reader has closed the queue.
    void inOrderThroughAFullQueue_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("batches");
        QTest::newRow("fewer than it holds") << 8 << 3;
        QTest::newRow("as many as it holds") << 2 << 2;
        QTest::newRow("many more than it holds") << 2 << 200;
        QTest::newRow("none") << 4 << 0;
    }
    void inOrderThroughAFullQueue()
    {
        QFETCH(int, capacity);
        QFETCH(int, batches);
        auto queue = std::make_unique<Uls::BatchQueue>(std::size_t(capacity));
        Uls::BatchQueue* q = queue.get();
        std::atomic<int> refused{0};
        Worker reader([q, batches, &refused] {
            for (int i = 1; i <= batches; ++i) {
                if (!q->push(batch(*q, i)))
                    ++refused;
            }
            q->close();
        });
        const auto leak = qScopeGuard([&] {
            if (!reader.done())
                queue.release();
        });
        std::vector<std::int64_t> seen;
        while (std::unique_ptr<Uls::Batch> b = q->pop()) {
            QCOMPARE(b->rows(), std::size_t(1));
            QCOMPARE(b->bytes, "row " + std::to_string(b->lines.front()));
            seen.push_back(b->lines.front());
            q->recycle(std::move(b));
        }
        QTRY_VERIFY(reader.done());
        QCOMPARE(refused.load(), 0);
        std::vector<std::int64_t> expected;
        for (int i = 1; i <= batches; ++i)
            expected.push_back(i);
        QCOMPARE(seen, expected);
    }

    // Giving up wakes a reader held back by a full queue (its batch is
    // refused) and a writer waiting for a batch (it gets none); batches
    // still waiting are dropped, not written.
    void abortWakesBothSides()
    {
        auto queue = std::make_unique<Uls::BatchQueue>(1);
        Uls::BatchQueue* q = queue.get();
        QVERIFY(q->push(batch(*q, 1)));
        std::atomic<bool> accepted{true};
        {
            Worker reader([q, &accepted] { accepted = q->push(batch(*q, 2)); });
            const auto leak = qScopeGuard([&] {
                if (!reader.done())
                    queue.release();
            });
            QTRY_COMPARE(q->waiting(), 1); // held back by the full queue
            q->abort();
            QTRY_VERIFY(reader.done());
        }
        QVERIFY(!accepted);
        QVERIFY(!q->pop());
        QVERIFY(!q->push(batch(*q, 3)));

        auto empty = std::make_unique<Uls::BatchQueue>();
        Uls::BatchQueue* e = empty.get();
        bool gotNone = false;
        {
            Worker writer([e, &gotNone] { gotNone = e->pop() == nullptr; });
            const auto leak = qScopeGuard([&] {
                if (!writer.done())
                    empty.release();
            });
            QTRY_COMPARE(e->waiting(), 1); // waiting for a batch
            e->abort();
            QTRY_VERIFY(writer.done());
        }
        QVERIFY(gotNone);
    }

    // A written batch comes back empty for the reader to fill again.
    void recycledBatchesComeBackEmpty()
    {
        Uls::BatchQueue q;
        std::unique_ptr<Uls::Batch> b = batch(q, 7);
        b->fields.push_back(Uls::Span{0, 3});
        b->hdFields.push_back(Uls::Span{0, 3});
        b->leftOut.push_back(Uls::LeftOut{"1", "L", 7});
        b->linesTotal = 9;
        const Uls::Batch* used = b.get();
        q.recycle(std::move(b));
        const std::unique_ptr<Uls::Batch> again = q.fresh();
        QCOMPARE(again.get(), used);
        QCOMPARE(again->rows(), std::size_t(0));
        QVERIFY(again->bytes.empty() && again->fields.empty() && again->hdFields.empty() && again->leftOut.empty());
        QCOMPARE(again->linesRead, std::int64_t(0));
        QCOMPARE(again->linesTotal, std::int64_t(0));
        QVERIFY(q.fresh().get() != used);
    }
};

QTEST_GUILESS_MAIN(TestBatchQueue)
#include "tst_batchqueue.moc"
