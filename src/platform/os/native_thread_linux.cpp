#include "platform/os/native_thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace platform {

struct NativeThread::State {
    std::function<void()> body;
    pthread_t handle{};
    bool joined = false;  // used by the owning thread only
};

namespace {

extern "C" void* RunBody(void* argument) {
    static_cast<NativeThread::State*>(argument)->body();
    return nullptr;
}

}  // namespace

std::unique_ptr<NativeThread> NativeThread::Start(std::function<void()> body, std::size_t stackSize,
                                                  const char* name) {
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return nullptr;
    }
    const bool sized = pthread_attr_setstacksize(&attributes, stackSize) == 0;
    const bool created =
        sized && pthread_create(&state->handle, &attributes, RunBody, state.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return nullptr;
    }
    if (name != nullptr) {
        pthread_setname_np(state->handle, name);  // a longer name is refused and changes nothing
    }
    return std::unique_ptr<NativeThread>(new NativeThread(std::move(state)));
}

NativeThread::NativeThread(std::unique_ptr<State> state) : state_(std::move(state)) {}

bool NativeThread::Join(std::chrono::milliseconds timeout) {
    if (state_->joined) {
        return true;
    }
    // pthread_timedjoin_np takes a wall-clock deadline; the monotonic pthread_clockjoin_np is
    // not seen by ThreadSanitizer, which then reports every joined thread as leaked. The waits
    // are short (milliseconds), so a step of the wall clock only lengthens one of them.
    struct timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const auto ms = timeout.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    const int result = pthread_timedjoin_np(state_->handle, nullptr, &deadline);
    state_->joined = result == 0;
    return state_->joined;
}

NativeThread::~NativeThread() {
    if (!state_->joined) {
        pthread_detach(state_->handle);
        // The body still uses the state: leave it to the thread (a leak, never a dangling use).
        (void)state_.release();
    }
}

}  // namespace platform
