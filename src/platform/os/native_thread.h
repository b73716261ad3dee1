#pragma once

// A thread of the operating system with a stack of a chosen size, joined with a timeout. One
// implementation per operating system (native_thread_linux.cpp, native_thread_windows.cpp).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class NativeThread {
public:
    // Starts `body` in a new thread whose stack is `stackSize` bytes. `name` (at most 15
    // characters; null for none) is what tools listing the process's threads show for it, on
    // Linux; elsewhere it is not set. Returns null when the thread cannot be created.
    static std::unique_ptr<NativeThread> Start(std::function<void()> body, std::size_t stackSize,
                                               const char* name = nullptr);

    // Joins the thread (once it has ended, the object may be destroyed) if it ends within
    // `timeout`; returns whether it has. A joined thread answers true at once.
    bool Join(std::chrono::milliseconds timeout);

    // Destroying a thread that was not joined detaches it.
    ~NativeThread();
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    struct State;  // the body and the operating system's handle; private to the implementation

private:
    explicit NativeThread(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
