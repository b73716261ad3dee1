// The polling thread base: hand-overs to the GUI thread, and a shutdown that never hangs on a
// worker waiting for one.

#include "platform/gui/worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qt_application.h"

namespace {

using platform::WorkerThread;

// A worker that hands a change of a label to the GUI thread as fast as it can, as the panel's
// key and LED threads do on every change they see.
class LabelWorker final : public WorkerThread {
public:
    LabelWorker(QLabel* label, int id) : label_(label), id_(id) {}

    std::atomic<int> served{0};
    std::atomic<int> refused{0};
    std::atomic<std::size_t> stackSize{0};
    std::atomic<bool> ranInGuiThread{false};

protected:
    void Execute() override {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            std::size_t size = 0;
            pthread_attr_getstacksize(&attributes, &size);
            stackSize = size;
            pthread_attr_destroy(&attributes);
        }
        int n = 0;
        while (!Terminated()) {
            const bool ran = Synchronize([this, n] {
                label_->setText(QString("%1:%2").arg(id_).arg(n));
                ranInGuiThread = QThread::currentThread() == qApp->thread();
            });
            (ran ? served : refused)++;
            ++n;
        }
    }

private:
    QLabel* label_;
    int id_;
};

VOKRIN_TEST_QAPPLICATION();

TEST(WorkerThread, WorkersMidHandOverAreJoinedAfterTheEventLoopEnds) {
    QLabel label;
    std::vector<std::unique_ptr<LabelWorker>> workers;  // joined below before they go
    std::vector<WorkerThread*> raw;
    for (int id = 0; id < 6; ++id) {
        workers.push_back(std::make_unique<LabelWorker>(&label, id));
        raw.push_back(workers.back().get());
        workers.back()->Start();
    }
    // The event loop serves them for a while, then ends as the quit file would end it: every
    // worker is then blocked in a hand-over or about to make one.
    QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    QApplication::exec();

    ASSERT_TRUE(WorkerThread::JoinAll(raw, std::chrono::seconds(10)));
    for (const auto& worker : workers) {
        EXPECT_TRUE(worker->Finished());
        EXPECT_GT(worker->served.load(), 0);
        EXPECT_EQ(worker->refused.load(), 0);  // joined while hand-overs are still served
        EXPECT_TRUE(worker->ranInGuiThread.load());
        EXPECT_GE(worker->stackSize.load(), WorkerThread::kStackSize);
    }
}

TEST(WorkerThread, AHandOverFromTheGuiThreadRunsAtOnce) {
    bool ran = false;
    EXPECT_TRUE(WorkerThread::Synchronize([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(WorkerThread, ItsOwnerStopsAndJoinsItBeforeDestroyingIt) {
    QLabel label;
    platform::WorkerPtr worker(new LabelWorker(&label, 2));
    worker->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // No event loop runs: only the deleter can serve the hand-over the worker waits in, and it
    // must, or the join would never end.
    worker.reset();
    EXPECT_FALSE(label.text().isEmpty());
}

TEST(WorkerThread, AHandOverThatThrowsFailsAloneAndTheLoopGoesOn) {
    class Thrower final : public WorkerThread {
    public:
        std::atomic<int> results{0};  // 1: the throwing one failed, 2: the next one ran too

    protected:
        void Execute() override {
            const bool first = Synchronize([] { throw std::runtime_error("no such control"); });
            const bool second = Synchronize([] {});
            results = (!first ? 1 : 0) + (second ? 1 : 0);
        }
    };
    Thrower worker;
    worker.Start();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 20) {
            QCoreApplication::quit();
        }
    });
    tick.start(10);
    QApplication::exec();  // an escaping exception would end this with the program
    EXPECT_EQ(ticks, 20);
    ASSERT_TRUE(WorkerThread::JoinAll({&worker}, std::chrono::seconds(10)));
    EXPECT_EQ(worker.results.load(), 2);
}

// Closing hand-overs is for good: this case comes last.
TEST(WorkerThread, ClosedHandOversReleaseAWaitingWorkerWithoutRunningIt) {
    QLabel label;
    LabelWorker worker(&label, 1);
    worker.Start();
    // No event loop runs: the worker blocks in its first hand-over until they are closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(worker.served.load(), 0);
    worker.Terminate();
    WorkerThread::CloseHandOvers();
    EXPECT_TRUE(worker.Join(std::chrono::seconds(10)));
    EXPECT_EQ(worker.served.load(), 0);
    EXPECT_GE(worker.refused.load(), 1);
    EXPECT_TRUE(label.text().isEmpty());
    // Once closed, even the GUI thread's own hand-over runs nothing.
    bool ran = false;
    EXPECT_FALSE(WorkerThread::Synchronize([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
