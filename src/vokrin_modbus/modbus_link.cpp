#include "vokrin_modbus/modbus_link.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/native_thread.h"
#include "vokrin_modbus/vokrin_modbus.h"

namespace vokrin_modbus {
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

// The exception code a failed call of libmodbus reports in errno (1 to 255), or 0 when the
// call failed for another reason.
std::int32_t ExceptionCode(int error) {
    const int code = error - MODBUS_ENOBASE;
    return code >= MODBUS_EXCEPTION_ILLEGAL_FUNCTION && code <= MODBUS_EXCEPTION_GATEWAY_TARGET
               ? code
               : 0;
}

}  // namespace

ModbusLink::ModbusLink(ModbusSettings settings)
    : settings_(std::move(settings)), variables_(new Variable[kMaxVariables]) {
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
    return LiveNow() ? 0 : 1;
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
                     AddressText(*settings_.heartbeat) + ": " +
                     modbus_strerror(MODBUS_ENOBASE + refused);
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
    count_.store(count + 1);  // publishes the entry to the readers and the scan thread
    return static_cast<std::int32_t>(count + 1);
}

const ModbusLink::Variable* ModbusLink::Find(std::int32_t ident) const {
    if (ident < 1 || static_cast<std::uint32_t>(ident) > count_.load()) {
        return nullptr;
    }
    return &variables_[static_cast<std::uint32_t>(ident) - 1];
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

    return WriteNow(v->address.table, v->address.address, value, 0, true);
}

std::int32_t ModbusLink::WriteNow(ModbusTable table, std::uint16_t address, std::uint16_t value,
                                  std::int64_t timeoutUs, bool program) {
    std::int32_t result = 0;
    writersWaiting_.fetch_add(1);
    {
        const std::lock_guard<std::mutex> guard(io_);
        writersWaiting_.fetch_sub(1);
        if (context_ == nullptr || (program && closing_.load())) {
            result = kModbusNotConnected;  // closing: nothing of the program's after the last 0
        } else {
            if (timeoutUs > 0) {
                modbus_set_response_timeout(context_,
                                            static_cast<std::uint32_t>(timeoutUs / 1000000),
                                            static_cast<std::uint32_t>(timeoutUs % 1000000));
            }
            const int sent = table == ModbusTable::Coil
                                 ? modbus_write_bit(context_, address, value != 0)
                                 : modbus_write_register(context_, address, value);
            if (sent != 1) {
                const int error = errno;
                result = ExceptionCode(error);
                if (result == 0) {
                    result = error == ETIMEDOUT ? kModbusTimeout : kModbusLinkFailed;
                    DropLocked(FailureCause(error));
                }
            }
        }
    }
    ioFree_.notify_all();
    return result;
}

// --- The heartbeat --------------------------------------------------------------------------

void ModbusLink::Beat() {
    const std::int64_t period = settings_.heartbeatPeriodMs * kMicrosPerMs;
    const std::uint16_t address = settings_.heartbeat->address;
    std::uint16_t counter = 0;
    std::int64_t next = platform::MonotonicMicroseconds() + period;
    while (SleepUntil(next, beatStopping_)) {
        const std::int64_t now = platform::MonotonicMicroseconds();
        // A late tick is not made up for: two writes are never closer than the period.
        next += period;
        if (next <= now) {
            next = now + period;
        }
        const std::int64_t confirmed = lastConfirmUs_.load();
        // A confirmation is fresh for one and a half periods: the program confirms once per
        // period, with room for its timer's slack, and a lost program stops the counter within
        // two periods.
        if (!connected_.load() || confirmed == 0 || now - confirmed > period + period / 2) {
            continue;  // no connection, or the program is not served: the counter stands still
        }
        counter = NextHeartbeat(counter);
        const std::int32_t result = WriteNow(ModbusTable::HoldingRegister, address, counter);
        if (result >= 0) {
            heartbeatRefused_.store(result);  // 0 acknowledged, 1 to 255 the exception
        }
    }
    // The close: after the program's last write, 0 says that it ended in order.
    const std::int64_t left = closeDeadlineUs_.load() - platform::MonotonicMicroseconds();
    if (connected_.load() && left >= kLeastZeroWriteUs) {
        WriteNow(ModbusTable::HoldingRegister, address, 0,
                 std::min(left - kLeastZeroWriteUs / 2, settings_.timeoutMs * kMicrosPerMs));
    }
}

// --- The scan thread ------------------------------------------------------------------------

void ModbusLink::DropLocked(const std::string& cause) {
    if (context_ != nullptr) {
        modbus_close(context_);
        modbus_free(context_);
        context_ = nullptr;
    }
    connected_.store(false);
    SetCause(cause);
}

bool ModbusLink::Connect() {
    lastAttemptUs_ = platform::MonotonicMicroseconds();
    const std::string service = std::to_string(settings_.port);
    modbus_t* context = modbus_new_tcp_pi(settings_.host.c_str(), service.c_str());
    if (context == nullptr) {
        SetCause("cannot reach " + Peer() + ": " + modbus_strerror(errno));
        return false;
    }
    const auto seconds = static_cast<std::uint32_t>(settings_.timeoutMs / 1000);
    const auto micros = static_cast<std::uint32_t>(settings_.timeoutMs % 1000) * 1000u;
    if (modbus_set_slave(context, settings_.unit) == -1) {
        SetCause("unit " + std::to_string(settings_.unit) +
                 " cannot be used: " + modbus_strerror(errno));
        modbus_free(context);
        return false;
    }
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
    std::uint16_t registers[kMaxRegistersPerRead];
    std::uint8_t bits[kMaxBitsPerRead];
    bool replan = false;
    for (const PlannedRequest& planned : plan_) {
        const ScanRequest& r = planned.request;
        std::unique_lock<std::mutex> lock(io_);
        ioFree_.wait(lock, [this] { return writersWaiting_.load() == 0 || stopping_.load(); });
        if (stopping_.load()) {
            return ScanOutcome::Stopped;
        }
        if (context_ == nullptr) {
            return ScanOutcome::LinkFailed;  // a write lost the connection meanwhile
        }
        int got = -1;
        switch (r.table) {
            case ModbusTable::Coil:
                got = modbus_read_bits(context_, r.start, r.count, bits);
                break;
            case ModbusTable::DiscreteInput:
                got = modbus_read_input_bits(context_, r.start, r.count, bits);
                break;
            case ModbusTable::InputRegister:
                got = modbus_read_input_registers(context_, r.start, r.count, registers);
                break;
            case ModbusTable::HoldingRegister:
                got = modbus_read_registers(context_, r.start, r.count, registers);
                break;
        }
        const int error = errno;
        if (got == r.count) {
            lock.unlock();
            for (const std::uint32_t i : planned.variables) {
                Variable& v = variables_[i];
                const std::size_t at = v.address.address - r.start;
                std::int32_t value = 0;
                if (r.table == ModbusTable::Coil || r.table == ModbusTable::DiscreteInput) {
                    value = bits[at] != 0 ? 1 : 0;
                } else if (v.sixteenBit) {
                    value = static_cast<std::int16_t>(registers[at]);
                } else {
                    value = registers[at] & 0xFF;
                }
                v.value.store(value);
                v.status.store(0);
            }
            continue;
        }
        const std::int32_t exception = ExceptionCode(error);
        if (exception == 0) {
            DropLocked(FailureCause(error));
            return ScanOutcome::LinkFailed;
        }
        lock.unlock();
        // The controller refused the request: none of its values is live now. When it named an
        // address it does not have, read longer requests address by address from the next scan
        // on, to find the one refused; any other exception (busy, a gateway's) may pass.
        const bool split = r.count > 1 && exception == MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        for (const std::uint32_t i : planned.variables) {
            variables_[i].status.store(exception);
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
            if (!Connect()) {
                attempted();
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
        if (outcome == ScanOutcome::Completed) {
            const std::int64_t end = platform::MonotonicMicroseconds();
            lastScanUs_.store(end);
            lastScanTookUs_.store(end - start);
            scanMicros_.fetch_add(static_cast<std::uint64_t>(end - start));
            requests_.store(static_cast<std::uint32_t>(plan_.size()));
            scans_.fetch_add(1);
        }
        attempted();
        if (outcome == ScanOutcome::Completed &&
            !SleepUntil(start + settings_.scanPeriodMs * kMicrosPerMs, stopping_)) {
            break;
        }
    }
    const std::lock_guard<std::mutex> guard(io_);
    DropLocked("closed");
}

}  // namespace vokrin_modbus
