#include "platform/gui/worker_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// One function handed to the GUI thread, and the worker waiting for it.
struct HandOver {
    const std::function<void()>* function;
    bool done = false;  // guarded by g_lock: served, or released by CloseHandOvers()
    bool ran = false;   // guarded by g_lock
};

std::mutex g_lock;
std::condition_variable g_done;
std::deque<HandOver*> g_queue;  // guarded by g_lock
bool g_closed = false;          // guarded by g_lock

bool InGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
    if (thread_ && !thread_->Join(std::chrono::milliseconds(0))) {
        std::fprintf(stderr, "vokrin: a worker thread was destroyed while it ran\n");
        std::abort();
    }
}

void WorkerThread::Deleter::operator()(WorkerThread* worker) const {
    worker->Terminate();
    // A worker blocked in a hand-over needs the GUI thread to serve it before it can end.
    while (!worker->Join(std::chrono::milliseconds(5))) {
        if (InGuiThread()) {
            ServeHandOvers();
        }
    }
    delete worker;  // NOLINT(cppcoreguidelines-owning-memory): the deleter of WorkerPtr
}

void WorkerThread::Start() {
    thread_ = NativeThread::Start(
        [this] {
            Execute();
            finished_.store(true, std::memory_order_release);
        },
        kStackSize);
    if (!thread_) {
        // Without its thread the worker has ended before it began; its owner sees it finished.
        finished_.store(true, std::memory_order_release);
    }
}

bool WorkerThread::Join(std::chrono::milliseconds timeout) {
    return !thread_ || thread_->Join(timeout);
}

bool WorkerThread::Synchronize(const std::function<void()>& function) {
    if (InGuiThread()) {
        {
            const std::lock_guard<std::mutex> guard(g_lock);
            if (g_closed) {
                return false;
            }
        }
        function();
        return true;
    }
    HandOver handOver{&function};
    {
        const std::lock_guard<std::mutex> guard(g_lock);
        if (g_closed) {
            return false;
        }
        g_queue.push_back(&handOver);
    }
    // Wake the GUI thread's event loop; while it is not running, JoinAll() serves the queue.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [] { ServeHandOvers(); }, Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(g_lock);
    g_done.wait(lock, [&] { return handOver.done; });
    return handOver.ran;
}

void WorkerThread::ServeHandOvers() {
    for (;;) {
        HandOver* next = nullptr;
        {
            const std::lock_guard<std::mutex> guard(g_lock);
            if (g_queue.empty()) {
                return;
            }
            next = g_queue.front();
            g_queue.pop_front();
        }
        // A hand-over that throws must neither unwind the GUI thread's event loop nor leave its
        // worker waiting for ever: it counts as not run.
        bool ran = true;
        try {
            (*next->function)();
        } catch (const std::exception& error) {
            ran = false;
            std::fprintf(stderr, "vokrin: a change handed to the GUI thread failed: %s\n",
                         error.what());
        } catch (...) {
            ran = false;
            std::fprintf(stderr, "vokrin: a change handed to the GUI thread failed\n");
        }
        {
            const std::lock_guard<std::mutex> guard(g_lock);
            next->ran = ran;
            next->done = true;
        }
        g_done.notify_all();
    }
}

void WorkerThread::CloseHandOvers() {
    {
        const std::lock_guard<std::mutex> guard(g_lock);
        g_closed = true;
        for (HandOver* waiting : g_queue) {
            waiting->done = true;
        }
        g_queue.clear();
    }
    g_done.notify_all();
}

bool WorkerThread::JoinAll(const std::vector<WorkerThread*>& workers,
                           std::chrono::milliseconds timeout) {
    for (WorkerThread* worker : workers) {
        worker->Terminate();
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        ServeHandOvers();
        bool all = true;
        for (WorkerThread* worker : workers) {
            all = all && worker->Join(std::chrono::milliseconds(0));
        }
        if (all) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void WorkerThread::Sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace platform
