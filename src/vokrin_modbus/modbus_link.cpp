#include "vokrin_modbus/modbus_link.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/native_thread.h"
#include "platform/os/network.h"
#include "platform/plant/vokrin_plant_library.h"

namespace vokrin_modbus {

using modbus_rules::AddressText;
using modbus_rules::CommandVariableIndex;
using modbus_rules::IsSixteenBit;
using modbus_rules::kCommandVariables;
using modbus_rules::NextHeartbeat;
using modbus_rules::PlanScan;
using modbus_rules::Writable;

namespace {

constexpr std::int64_t kMicrosPerMs = 1000;
// Between two attempts to reach an absent or lost controller.
constexpr std::int64_t kReconnectUs = 1000 * kMicrosPerMs;
// A scan thread runs no deep code; a small stack is plenty.
constexpr std::size_t kScanStack = std::size_t{512} << 10;
// As tools that list the panel's threads show the scan and heartbeat threads.
constexpr const char* kScanThreadName = "vokrin-modbus";
constexpr const char* kBeatThreadName = "vokrin-beat";
// The close's 0 to the heartbeat register is not sent with less time than this left: it could
// not be answered in time.
constexpr std::int64_t kLeastZeroWriteUs = 2 * kMicrosPerMs;
// Values are live while the last complete scan is at most this many scan periods old.
constexpr std::int64_t kLivePeriods = 3;
// How often a write that waits for the program's confirmation looks again.
constexpr auto kServedStep = std::chrono::milliseconds(2);

ReleaseGuard::Outcome OutcomeOf(std::int32_t result) {
    if (result == 0) {
        return ReleaseGuard::Outcome::Acknowledged;
    }
    if (result > 0) {
        return ReleaseGuard::Outcome::Refused;
    }
    if (result == kModbusTimeout || result == kModbusLinkFailed) {
        return ReleaseGuard::Outcome::Failed;
    }
    return ReleaseGuard::Outcome::NotSent;
}

}  // namespace

ModbusLink::ModbusLink(ModbusSettings settings)
    : settings_(std::move(settings)),
      periodUs_(settings_.heartbeat ? settings_.heartbeatPeriodMs * kMicrosPerMs : 0),
      variables_(new Variable[kMaxVariables]),
      guard_(periodUs_) {
    cause_ = "connecting to " + Peer();
}

ModbusLink::~ModbusLink() {
    if (context_ != nullptr) {
        modbus_close(context_);
        modbus_free(context_);
    }
}

std::string ModbusLink::Peer() const {
    return settings_.host + ":" + std::to_string(settings_.port);
}

std::string ModbusLink::FailureCause(int error) const {
    return error == ETIMEDOUT ? "no answer from " + Peer() + " within " +
                                    std::to_string(settings_.timeoutMs) + " ms"
                              : "connection to " + Peer() + " lost: " + modbus_strerror(error);
}

std::int32_t ModbusLink::Start() {
    thread_ = platform::NativeThread::Start([this] { Run(); }, kScanStack, kScanThreadName);
    if (!thread_) {
        SetCause("the scan thread cannot be started");
        return kModbusNotOpen;
    }
    if (settings_.heartbeat) {
        beatThread_ =
            platform::NativeThread::Start([this] { Beat(); }, kScanStack, kBeatThreadName);
        if (!beatThread_) {
            SetCause("the heartbeat thread cannot be started");
            return kModbusNotOpen;
        }
    }
    std::unique_lock<std::mutex> lock(stopLock_);
    stopped_.wait_for(lock, std::chrono::milliseconds(settings_.timeoutMs),
                      [this] { return attempts_.load() > 0; });
    lock.unlock();
    return connected_.load() ? 0 : 1;
}

bool ModbusLink::Stop() {
    closing_.store(true);
    const std::int64_t deadline = platform::MonotonicMicroseconds() +
                                  (settings_.timeoutMs + settings_.scanPeriodMs) * kMicrosPerMs;
    const auto left = [deadline] {
        return std::chrono::milliseconds(
            std::max<std::int64_t>(0, deadline - platform::MonotonicMicroseconds()) / kMicrosPerMs);
    };
    bool ended = true;
    if (beatThread_) {
        closeDeadlineUs_.store(deadline);
        {
            const std::lock_guard<std::mutex> guard(stopLock_);
            beatStopping_.store(true);
        }
        stopped_.notify_all();
        ended = beatThread_->Join(left());
    }
    {
        const std::lock_guard<std::mutex> guard(stopLock_);
        stopping_.store(true);
    }
    stopped_.notify_all();
    // Not under io_, which a request may hold for up to Timeout. A scan that waits for writers
    // and misses this wakes when the last writer leaves.
    ioFree_.notify_all();
    if (thread_) {
        ended = thread_->Join(left()) && ended;
    }
    return ended;
}

std::string ModbusLink::CloseNote() const {
    const std::lock_guard<std::mutex> guard(causeLock_);
    return closeNote_;
}

std::int32_t ModbusLink::ConfirmAlive() {
    lastConfirmUs_.store(platform::MonotonicMicroseconds());
    return settings_.heartbeat ? settings_.heartbeatPeriodMs : 0;
}

void ModbusLink::SetCause(const std::string& cause) {
    const std::lock_guard<std::mutex> guard(causeLock_);
    cause_ = cause;
}

ModbusLink::ScanStatistics ModbusLink::Statistics() const {
    ScanStatistics statistics;
    statistics.scans = scans_.load();
    statistics.scanMicros = scanMicros_.load();
    statistics.requests = requests_.load();
    return statistics;
}

std::int64_t ModbusLink::LiveWindowUs() const {
    return kLivePeriods *
           std::max<std::int64_t>(settings_.scanPeriodMs * kMicrosPerMs, lastScanTookUs_.load());
}

bool ModbusLink::LiveNow() const {
    const std::int64_t last = lastScanUs_.load();
    return connected_.load() && last != 0 && heartbeatRefused_.load() == 0 &&
           platform::MonotonicMicroseconds() - last <= LiveWindowUs();
}

bool ModbusLink::Live(std::string* cause) const {
    if (connected_.load()) {
        const std::int64_t last = lastScanUs_.load();
        const std::int64_t age = platform::MonotonicMicroseconds() - last;
        const std::int32_t refused = heartbeatRefused_.load();
        if (refused != 0 && settings_.heartbeat) {
            // The controller's watchdog never sees the panel alive: it will not act on commands.
            *cause = "the controller at " + Peer() + " refused the heartbeat register " +
                     AddressText(*settings_.heartbeat) + ": " + ExceptionText(refused);
            return false;
        }
        if (last != 0 && age <= LiveWindowUs()) {
            cause->clear();
            return true;
        }
        if (last != 0) {
            *cause = "no complete scan of " + Peer() + " for " +
                     std::to_string(age / kMicrosPerMs) + " ms";
            return false;
        }
    }
    const std::lock_guard<std::mutex> guard(causeLock_);
    *cause = cause_;
    return false;
}

bool ModbusLink::SleepUntil(std::int64_t deadlineUs, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(stopLock_);
    const std::int64_t now = platform::MonotonicMicroseconds();
    if (deadlineUs > now) {
        stopped_.wait_for(lock, std::chrono::microseconds(deadlineUs - now),
                          [&stop] { return stop.load(); });
    }
    return !stop.load();
}

// --- Names ----------------------------------------------------------------------------------

std::int32_t ModbusLink::Resolve(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    const std::optional<ModbusAddress> address = settings_.AddressOf(name);
    if (!address) {
        return -1;
    }
    const std::lock_guard<std::mutex> guard(resolveLock_);
    const std::uint32_t count = count_.load();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (variables_[i].name == name) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    if (count == kMaxVariables) {
        return -1;
    }
    Variable& v = variables_[count];
    v.name = name;
    v.address = *address;
    v.sixteenBit = IsSixteenBit(name);
    v.command = CommandVariableIndex(name);
    count_.store(count + 1);  // publishes the entry to the readers and the scan thread
    return static_cast<std::int32_t>(count + 1);
}

const ModbusLink::Variable* ModbusLink::Find(std::int32_t ident) const {
    if (ident < 1 || static_cast<std::uint32_t>(ident) > count_.load()) {
        return nullptr;
    }
    return &variables_[static_cast<std::uint32_t>(ident) - 1];
}

// --- Requests -------------------------------------------------------------------------------

template <typename Work>
auto ModbusLink::AsWriter(Work&& work) {
    writersWaiting_.fetch_add(1);
    std::unique_lock<std::mutex> lock(io_);
    writersWaiting_.fetch_sub(1);
    struct Wake {
        std::unique_lock<std::mutex>& lock;
        std::condition_variable& free;
        ~Wake() {
            lock.unlock();
            free.notify_all();
        }
    } wake{lock, ioFree_};
    return work();
}

std::int32_t ModbusLink::RequestLocked(const ModbusRequest& request, ModbusAnswer* answer) {
    if (context_ == nullptr) {
        return kModbusNotConnected;
    }
    // Raw requests carry transaction identifier 0, so an answer left over from an earlier
    // request could pass for this one's: anything unread before a request ends the connection.
    switch (platform::PeekInput(modbus_get_socket(context_))) {
        case platform::PendingInput::None:
            break;
        case platform::PendingInput::Bytes:
            DropLocked("connection to " + Peer() + " dropped: it sent bytes that no request " +
                       "asked for");
            return kModbusNotConnected;
        case platform::PendingInput::Closed:
            DropLocked("connection to " + Peer() + " lost: closed by the controller");
            return kModbusNotConnected;
    }
    const std::vector<std::uint8_t> raw = RawRequest(request);
    if (modbus_send_raw_request(context_, raw.data(), static_cast<int>(raw.size())) == -1) {
        DropLocked(FailureCause(errno));
        return kModbusLinkFailed;
    }
    std::uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH];
    const int length = modbus_receive_confirmation(context_, adu);
    if (length == -1) {
        const int error = errno;
        DropLocked(FailureCause(error));
        return error == ETIMEDOUT ? kModbusTimeout : kModbusLinkFailed;
    }
    *answer = CheckAnswer(request, adu, length);
    switch (answer->kind) {
        case ModbusAnswer::Kind::Done:
            return 0;
        case ModbusAnswer::Kind::Exception:
            return answer->exception;
        case ModbusAnswer::Kind::Mismatch:
            break;
    }
    DropLocked("connection to " + Peer() + " dropped: " + answer->problem);
    return kModbusLinkFailed;
}

std::int32_t ModbusLink::WriteLocked(const ModbusAddress& at, std::uint16_t value) {
    ModbusRequest request;
    request.unit = settings_.unit;
    request.write = true;
    request.table = at.table;
    request.address = at.address;
    request.value = value;
    ModbusAnswer answer;
    return RequestLocked(request, &answer);
}

// --- Reads and writes -----------------------------------------------------------------------

std::int32_t ModbusLink::Read(std::int32_t ident, void* buffer) const {
    const Variable* v = Find(ident);
    if (v == nullptr) {
        return kModbusUnknownIdentifier;
    }
    const std::int32_t status = v->status.load();
    const std::int32_t value = v->value.load();
    if (v->sixteenBit) {
        const auto narrow = static_cast<std::int16_t>(value);
        std::memcpy(buffer, &narrow, sizeof narrow);
    } else {
        const auto narrow = static_cast<std::uint8_t>(value);
        std::memcpy(buffer, &narrow, sizeof narrow);
    }
    return status == 0 && LiveNow() ? 0 : kModbusNotLive;
}

std::int32_t ModbusLink::Write(std::int32_t ident, const void* buffer) {
    const Variable* v = Find(ident);
    if (v == nullptr) {
        return kModbusUnknownIdentifier;
    }
    if (!Writable(v->address.table)) {
        return kModbusReadOnly;
    }
    std::uint16_t value = 0;
    if (v->sixteenBit) {
        std::int16_t wide = 0;
        std::memcpy(&wide, buffer, sizeof wide);
        value = static_cast<std::uint16_t>(wide);
    } else {
        std::uint8_t byte = 0;
        std::memcpy(&byte, buffer, sizeof byte);
        value = byte;
    }
    AwaitServedBeat();
    return AsWriter([&] { return ProgramWriteLocked(*v, value); });
}

bool ModbusLink::Served(std::int64_t nowUs) const {
    const std::int64_t confirmed = lastConfirmUs_.load();
    // A confirmation is fresh for one and a half periods: the program confirms once per period,
    // with room for its timer's slack, and a lost program stops the counter within two periods.
    return confirmed != 0 && nowUs - confirmed <= periodUs_ + periodUs_ / 2;
}

bool ModbusLink::BeatDue(std::int64_t nowUs) const {
    return !connectionBeat_.load() || nowUs - lastBeatUs_.load() > periodUs_ + periodUs_ / 2;
}

void ModbusLink::AwaitServedBeat() const {
    if (periodUs_ == 0 || !counterRan_.load()) {
        return;  // no heartbeat, or none that a controller could be waiting for
    }
    const std::int64_t deadline = platform::MonotonicMicroseconds() + periodUs_ + periodUs_ / 2;
    for (std::int64_t now = platform::MonotonicMicroseconds();
         now < deadline && connected_.load() && !closing_.load() && BeatDue(now) && !Served(now);
         now = platform::MonotonicMicroseconds()) {
        std::this_thread::sleep_for(kServedStep);
    }
}

std::int32_t ModbusLink::ProgramWriteLocked(const Variable& v, std::uint16_t value) {
    const std::int64_t now = platform::MonotonicMicroseconds();
    std::int32_t result = kModbusNotConnected;
    if (v.command >= 0 && !guard_.MaySend(value)) {
        result = kModbusReleasePending;
    } else if (!closing_.load() && context_ != nullptr) {
        // After a gap the counter moves first: a controller whose watchdog dropped the program
        // ignores its writes until the counter changes again.
        if (periodUs_ != 0 && BeatDue(now)) {
            BeatLocked(now);
        }
        result = WriteLocked(v.address, value);
    }
    // A command the guard itself refused went nowhere: it neither stands nor lengthens the
    // stand-still, however often the operator presses meanwhile.
    if (v.command >= 0 && result != kModbusReleasePending) {
        guard_.Written(static_cast<std::size_t>(v.command), value, OutcomeOf(result),
                       platform::MonotonicMicroseconds());
    }
    return result;
}

// --- The heartbeat --------------------------------------------------------------------------

bool ModbusLink::BeatLocked(std::int64_t nowUs) {
    if (context_ == nullptr || !Served(nowUs) || guard_.StandingStill(nowUs)) {
        return false;
    }
    counter_ = NextHeartbeat(counter_);
    const std::int32_t result = WriteLocked(*settings_.heartbeat, counter_);
    if (result >= 0) {
        heartbeatRefused_.store(result);  // 0 acknowledged, 1 to 255 the exception
    }
    if (result != 0) {
        return false;
    }
    lastBeatUs_.store(nowUs);
    connectionBeat_.store(true);
    counterRan_.store(true);
    return true;
}

void ModbusLink::ResendLocked(std::int64_t nowUs) {
    bool acknowledged = true;
    for (const char* name : kCommandVariables) {
        // Every zero is attempted, also after one failed: what arrives stops what it can.
        const std::optional<ModbusAddress> at = settings_.AddressOf(name);
        acknowledged = at && WriteLocked(*at, 0) == 0 && acknowledged;
    }
    guard_.Resent(acknowledged, acknowledged ? nowUs : platform::MonotonicMicroseconds());
}

void ModbusLink::Beat() {
    std::int64_t due = platform::MonotonicMicroseconds() + periodUs_;
    while (SleepUntil(due, beatStopping_)) {
        const std::int64_t now = platform::MonotonicMicroseconds();
        // A write of the program's may have moved the counter meanwhile: two counts are never
        // closer than the period, and a late tick is not made up for.
        const std::int64_t last = lastBeatUs_.load();
        if (last != 0 && now < last + periodUs_) {
            due = last + periodUs_;
            continue;
        }
        due = now + periodUs_;
        if (!connected_.load() || !Served(now)) {
            continue;  // no connection, or the program is not served: the counter stands still
        }
        AsWriter([&] {
            if (BeatLocked(now) && guard_.ReleaseOwed()) {
                ResendLocked(now);
            }
        });
    }
    AsWriter([&] { EndLocked(); });
}

void ModbusLink::EndLocked() {
    const std::string where = AddressText(*settings_.heartbeat);
    std::string note;
    const std::int64_t left = closeDeadlineUs_.load() - platform::MonotonicMicroseconds();
    if (!counterRan_.load()) {
        return;  // nothing to end: the program never kept the counter running
    }
    if (!guard_.MayEndInOrder()) {
        note = "the heartbeat " + where +
               " was left standing: the release after the last command was not acknowledged; "
               "the controller's watchdog drops the command";
    } else if (context_ == nullptr) {
        note = "the orderly end (0 in " + where + ") was not written: no connection to " + Peer();
    } else if (left < kLeastZeroWriteUs) {
        note = "the orderly end (0 in " + where + ") was not written: no time was left to close";
    } else {
        const std::int64_t timeoutUs =
            std::min(left - kLeastZeroWriteUs / 2, settings_.timeoutMs * kMicrosPerMs);
        modbus_set_response_timeout(context_, static_cast<std::uint32_t>(timeoutUs / 1000000),
                                    static_cast<std::uint32_t>(timeoutUs % 1000000));
        const std::int32_t result = WriteLocked(*settings_.heartbeat, 0);
        if (result > 0) {
            note = "the orderly end (0 in " + where + ") was refused: " + ExceptionText(result);
        } else if (result < 0) {
            note =
                "the orderly end (0 in " + where + ") was not acknowledged: " +
                (result == kModbusTimeout ? "no answer from " + Peer() : "the connection failed");
        }
    }
    const std::lock_guard<std::mutex> guard(causeLock_);
    closeNote_ = note;
}

// --- The scan thread ------------------------------------------------------------------------

void ModbusLink::DropLocked(const std::string& cause) {
    if (context_ != nullptr) {
        modbus_close(context_);
        modbus_free(context_);
        context_ = nullptr;
    }
    connectionBeat_.store(false);
    connected_.store(false);
    SetCause(cause);
}

bool ModbusLink::Connect() {
    lastAttemptUs_ = platform::MonotonicMicroseconds();
    const std::string service = std::to_string(settings_.port);
    // libmodbus reports a name that does not resolve as a refused connection.
    const std::string unresolved = platform::HostLookupProblem(settings_.host, service);
    if (!unresolved.empty()) {
        SetCause("cannot resolve " + settings_.host + ": " + unresolved);
        return false;
    }
    modbus_t* context = modbus_new_tcp_pi(settings_.host.c_str(), service.c_str());
    if (context == nullptr) {
        SetCause("cannot reach " + Peer() + ": " + modbus_strerror(errno));
        return false;
    }
    const auto seconds = static_cast<std::uint32_t>(settings_.timeoutMs / 1000);
    const auto micros = static_cast<std::uint32_t>(settings_.timeoutMs % 1000) * 1000u;
    modbus_set_response_timeout(context, seconds, micros);  // also bounds the connect
    // No timeout between the bytes of an answer: Timeout alone bounds the whole answer, which a
    // controller that drips it out byte by byte would otherwise stretch without end.
    modbus_set_byte_timeout(context, 0, 0);
    if (modbus_connect(context) == -1) {
        SetCause("cannot connect to " + Peer() + ": " + modbus_strerror(errno));
        modbus_free(context);
        return false;
    }
    const std::lock_guard<std::mutex> guard(io_);
    context_ = context;
    connected_.store(true);
    SetCause("connected to " + Peer() + "; no scan has read the values yet");
    alone_.clear();  // the controller may have been set up anew
    planned_ = 0;
    return true;
}

void ModbusLink::Plan(std::uint32_t count) {
    std::vector<ModbusAddress> wanted;
    wanted.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        wanted.push_back(variables_[i].address);
    }
    plan_.clear();
    for (const ScanRequest& request : PlanScan(wanted, alone_)) {
        PlannedRequest planned{request, {}};
        for (std::uint32_t i = 0; i < count; ++i) {
            const ModbusAddress& a = variables_[i].address;
            if (a.table == request.table && a.address >= request.start &&
                a.address < request.start + request.count) {
                planned.variables.push_back(i);
            }
        }
        plan_.push_back(std::move(planned));
    }
    planned_ = count;
}

ModbusLink::ScanOutcome ModbusLink::ScanOnce() {
    bool replan = false;
    ModbusAnswer answer;
    for (const PlannedRequest& planned : plan_) {
        const ScanRequest& r = planned.request;
        std::unique_lock<std::mutex> lock(io_);
        ioFree_.wait(lock, [this] { return writersWaiting_.load() == 0 || stopping_.load(); });
        if (stopping_.load()) {
            return ScanOutcome::Stopped;
        }
        ModbusRequest request;
        request.unit = settings_.unit;
        request.table = r.table;
        request.address = r.start;
        request.count = r.count;
        const std::int32_t result = RequestLocked(request, &answer);
        lock.unlock();
        if (result < 0) {
            return ScanOutcome::LinkFailed;  // the connection is closed, or a write closed it
        }
        if (result == 0) {
            for (const std::uint32_t i : planned.variables) {
                Variable& v = variables_[i];
                const std::uint16_t word = answer.values[v.address.address - r.start];
                v.value.store(v.sixteenBit ? static_cast<std::int16_t>(word) : word & 0xFF);
                v.status.store(0);
            }
            continue;
        }
        // The controller refused the request: none of its values is live now. When it named an
        // address it does not have, read longer requests address by address from the next scan
        // on, to find the one refused; any other exception (busy, a gateway's) may pass.
        const bool split = r.count > 1 && result == MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        for (const std::uint32_t i : planned.variables) {
            variables_[i].status.store(result);
            if (split) {
                alone_.push_back(variables_[i].address);
            }
        }
        replan = replan || split;
    }
    if (replan) {
        planned_ = 0;
    }
    return ScanOutcome::Completed;
}

void ModbusLink::Run() {
    bool first = true;
    auto attempted = [&] {
        if (first) {
            first = false;
            {
                const std::lock_guard<std::mutex> guard(stopLock_);
                attempts_.fetch_add(1);
            }
            stopped_.notify_all();
        }
    };
    while (!stopping_.load()) {
        if (!connected_.load()) {
            if (!SleepUntil(lastAttemptUs_ == 0 ? 0 : lastAttemptUs_ + kReconnectUs, stopping_)) {
                break;
            }
            const bool reached = Connect();
            attempted();
            if (!reached) {
                continue;
            }
        }
        const std::int64_t start = platform::MonotonicMicroseconds();
        const std::uint32_t count = count_.load();
        if (count != planned_) {
            Plan(count);
        }
        const ScanOutcome outcome = ScanOnce();
        if (outcome == ScanOutcome::Stopped) {
            break;
        }
        // A scan counts when it read something: one that had nothing to read vouches for no
        // value, nor for a controller that answers.
        if (outcome == ScanOutcome::Completed && !plan_.empty()) {
            const std::int64_t end = platform::MonotonicMicroseconds();
            lastScanUs_.store(end);
            lastScanTookUs_.store(end - start);
            scanMicros_.fetch_add(static_cast<std::uint64_t>(end - start));
            requests_.store(static_cast<std::uint32_t>(plan_.size()));
            scans_.fetch_add(1);
        }
        if (periodUs_ == 0 && outcome == ScanOutcome::Completed) {
            // Without a heartbeat the zeros owed go out at the first chance.
            AsWriter([&] {
                if (guard_.ReleaseOwed()) {
                    ResendLocked(platform::MonotonicMicroseconds());
                }
            });
        }
        if (outcome == ScanOutcome::Completed &&
            !SleepUntil(start + settings_.scanPeriodMs * kMicrosPerMs, stopping_)) {
            break;
        }
    }
    const std::lock_guard<std::mutex> guard(io_);
    DropLocked("closed");
}

}  // namespace vokrin_modbus
