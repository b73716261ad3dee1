#pragma once

// The base of every polling worker of the panel.
//
// A worker runs Execute() in a thread of its own with a 4 MiB stack. It polls in a loop, sleeps
// between cycles (Sleep), tests Terminated() once per cycle and leaves when it is set. A worker
// never touches a widget itself: it hands a function to the GUI thread with Synchronize() and
// blocks until the GUI thread has run it.
//
// Shutdown contract: the GUI thread asks every worker to terminate, then joins them with
// JoinAll(), which keeps serving hand-overs while it waits, so a worker blocked in Synchronize()
// is released and can reach the end of Execute(). After CloseHandOvers() no hand-over runs any
// more: Synchronize() returns false at once. No worker is ever destroyed while it runs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/os/native_thread.h"

namespace platform {

class WorkerThread {
public:
    static constexpr std::size_t kStackSize = std::size_t{4} << 20;  // 4 MiB

    WorkerThread();
    // A worker must have ended before it is destroyed: Execute() uses the derived object, which
    // is gone by the time this base destructor runs. Own workers through WorkerPtr, whose
    // deleter stops and joins them first; destroying a worker that still runs is a programming
    // error and aborts.
    virtual ~WorkerThread();

    // Deletes a worker after asking it to terminate and joining it, serving hand-overs meanwhile
    // when called in the GUI thread (so a worker waiting in one can end).
    struct Deleter {
        void operator()(WorkerThread* worker) const;
    };
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts Execute() in the worker's own thread. Call once, after construction (a thread
    // started by the base constructor could run Execute() before the derived object exists).
    void Start();

    // Asks the worker to leave its loop; it notices at its next Terminated() test.
    void Terminate() { terminated_.store(true, std::memory_order_release); }
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

    // Whether Execute() has returned (the thread may still be winding down; Join() waits).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // Waits up to `timeout` for the thread to end; true when it has.
    bool Join(std::chrono::milliseconds timeout);

    // Runs `function` in the GUI thread and waits until it has run. Called in the GUI thread
    // itself, it runs at once. Returns false, without running it, once hand-overs are closed,
    // and false when it threw (the exception stays in the GUI thread, reported on stderr).
    static bool Synchronize(const std::function<void()>& function);

    // Runs every hand-over waiting for the GUI thread. Call only in the GUI thread.
    static void ServeHandOvers();

    // Ends all hand-overs: those waiting are released without running, later ones return false
    // at once. Call only in the GUI thread, during shutdown.
    static void CloseHandOvers();

    // Asks every worker in `workers` to terminate and waits up to `timeout` for all of them to
    // end, serving hand-overs meanwhile. Returns false when some did not end in time. Call only
    // in the GUI thread.
    static bool JoinAll(const std::vector<WorkerThread*>& workers,
                        std::chrono::milliseconds timeout);

    // Sleeps the calling thread.
    static void Sleep(std::chrono::milliseconds duration);

protected:
    // The worker's body. It should return soon after Terminated() becomes true.
    virtual void Execute() = 0;

private:
    std::unique_ptr<NativeThread> thread_;  // null until Start()
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

// Ownership of a worker: it is stopped and joined before it is destroyed.
using WorkerPtr = std::unique_ptr<WorkerThread, WorkerThread::Deleter>;

}  // namespace platform
