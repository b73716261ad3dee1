/*
 * Runs a callable on a Win32 thread and waits for it with a timeout. Start passes the new thread a
 * raw pointer to the State that the NativeThread object owns, so the State must outlive the body.
 * Join closes the handle once the thread has ended; otherwise the destructor closes it and gives
 * up the State.
 */
#include "platform/os/native_thread.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>

namespace platform {

struct NativeThread::State {
    std::function<void()> body;
    HANDLE handle = nullptr;
    bool joined = false;  // used by the owning thread only
};

namespace {

unsigned __stdcall RunBody(void* argument) {
    static_cast<NativeThread::State*>(argument)->body();
    return 0;
}

}  // namespace

std::unique_ptr<NativeThread> NativeThread::Start(std::function<void()> body, std::size_t stackSize,
                                                  const char* /*name*/) {
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    // The flag makes stackSize the reserved size; without it, the value would set the initially
    // committed size.
    const uintptr_t handle =
        _beginthreadex(nullptr, static_cast<unsigned>(stackSize), RunBody, state.get(),
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        return nullptr;
    }
    state->handle = reinterpret_cast<HANDLE>(handle);
    return std::unique_ptr<NativeThread>(new NativeThread(std::move(state)));
}

NativeThread::NativeThread(std::unique_ptr<State> state) : state_(std::move(state)) {}

bool NativeThread::Join(std::chrono::milliseconds timeout) {
    if (state_->joined) {
        return true;
    }
    if (::WaitForSingleObject(state_->handle, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return false;
    }
    ::CloseHandle(state_->handle);
    // Keeps later Joins and the destructor off the closed handle.
    state_->joined = true;
    return true;
}

NativeThread::~NativeThread() {
    if (!state_->joined) {
        ::CloseHandle(state_->handle);
        (void)state_.release();  // the body still uses it
    }
}

}  // namespace platform
