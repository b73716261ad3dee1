#pragma once

// One connection to a controller, as the exported functions of vokrin_modbus.h use it: the
// variables resolved, their cache, the scan thread, the writes, the heartbeat and the link's
// state. The result codes are those of vokrin_modbus.h.
//
// Every request is sent raw and its answer checked field by field against it
// (modbus_exchange.h): an answer that does not match ends the connection, which the scan thread
// opens anew (about once a second at most).
//
// The command path fails safe (release_guard.h): a failed write to a command variable makes the
// heartbeat stand still long enough for the controller's watchdog to drop the command, then the
// link moves the counter and sends the zeros itself until they are acknowledged; commands are
// refused meanwhile. After any gap in the counter (a new connection, a stall of the program) the
// counter moves before the program's next write, so that a controller that ignores writes while
// the counter stands takes it.
//
// Lifetime: Start() once, Stop() once; a link is never destroyed while its scan thread may run
// (the exports keep every link they started until the process ends), so a thread that Stop()
// had to leave behind never touches freed memory.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modbus_rules/modbus_settings.h"
#include "modbus_rules/scan_plan.h"
#include "vokrin_modbus/modbus_exchange.h"
#include "vokrin_modbus/release_guard.h"

namespace platform {
class NativeThread;
}

extern "C" {
struct _modbus;
}

namespace vokrin_modbus {

using modbus_rules::ModbusAddress;
using modbus_rules::ModbusSettings;
using modbus_rules::ScanRequest;

class ModbusLink {
public:
    // Most names one link resolves.
    static constexpr std::uint32_t kMaxVariables = 4096;

    // `settings` must be Usable().
    explicit ModbusLink(ModbusSettings settings);
    ~ModbusLink();
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // Starts the scan thread (and the heartbeat's, when the settings name a heartbeat) and
    // waits until the first attempt to connect ends, or Timeout passes. Returns 0 when the
    // controller was reached, 1 when not yet, kModbusNotOpen when a thread cannot start.
    std::int32_t Start();
    // Refuses the program's further writes, ends the heartbeat (writing 0 to its register only
    // when the orderly end may be told: see CloseNote()), then the scan thread and the
    // connection; waits at most Timeout plus one ScanPeriod in all. Returns whether both threads
    // ended in that time.
    bool Stop();
    // After Stop(): why the orderly end was not written although the heartbeat ran (a release
    // not acknowledged, no connection at the close, the 0 not acknowledged); empty when it was
    // written, or when the counter never ran (a program that kept no heartbeat).
    std::string CloseNote() const;

    // The program that uses the link says that it is alive and served. The heartbeat is written
    // only while the last confirmation is at most one and a half HeartbeatPeriods old. Returns
    // the HeartbeatPeriod in ms (confirm at least once per period), or 0 when there is no
    // heartbeat.
    // One atomic store and a clock read; any thread.
    std::int32_t ConfirmAlive();

    std::int32_t Resolve(const char* name);
    std::int32_t Read(std::int32_t ident, void* buffer) const;
    // Sends the write now, from the calling thread, and returns when the controller answered or
    // Timeout passed (plus, after a gap in the heartbeat, one counter write first, and at most
    // one and a half HeartbeatPeriods of waiting for the program's confirmation that allows it).
    std::int32_t Write(std::int32_t ident, const void* buffer);
    // What the scans have cost so far: for a bench, or a diagnosis.
    struct ScanStatistics {
        std::uint64_t scans = 0;       // completed scans
        std::uint64_t scanMicros = 0;  // their time in all, from the first request's start
        std::uint32_t requests = 0;    // requests in the last completed scan
    };
    ScanStatistics Statistics() const;

    // Whether the values are live; when not, why into `*cause`.
    bool Live(std::string* cause) const;
    // The same without the reason: a few atomic loads and a clock read.
    bool LiveNow() const;

private:
    struct Variable {
        std::string name;
        ModbusAddress address;
        bool sixteenBit = false;
        int command = -1;  // its index among kCommandVariables, or -1
        std::atomic<std::int32_t> value{0};
        // 0: read at the last scan that reached it; 1 to 255: the exception the controller
        // answered for it; kNeverRead.
        std::atomic<std::int32_t> status{kNeverRead};
    };
    static constexpr std::int32_t kNeverRead = -1;

    struct PlannedRequest {
        ScanRequest request;
        std::vector<std::uint32_t> variables;  // indices into variables_
    };
    enum class ScanOutcome { Completed, LinkFailed, Stopped };

    void Run();
    void Beat();
    // Runs `work` holding io_, ahead of the scan's next request.
    template <typename Work>
    auto AsWriter(Work&& work);

    // --- Under io_ ---
    // One request and its checked answer: 0 done (a read's values in `*answer`), 1 to 255 the
    // controller's exception, kModbusNotConnected (nothing sent), kModbusTimeout or
    // kModbusLinkFailed (the connection is closed, with the cause recorded).
    std::int32_t RequestLocked(const ModbusRequest& request, ModbusAnswer* answer);
    std::int32_t WriteLocked(const ModbusAddress& at, std::uint16_t value);
    // The program's write of `value` to `v`: through the release guard for a command variable,
    // and after a counter write when the counter has a gap.
    std::int32_t ProgramWriteLocked(const Variable& v, std::uint16_t value);
    // Moves the counter when it may (connected, the program's confirmation fresh, no
    // stand-still); whether the controller acknowledged it.
    bool BeatLocked(std::int64_t nowUs);
    // Sends the zeros that the release guard says are owed.
    void ResendLocked(std::int64_t nowUs);
    // The close's 0 in the heartbeat register, when the orderly end may be told; else the note.
    void EndLocked();
    // Closes the connection and records why.
    void DropLocked(const std::string& cause);

    bool Connect();
    void Plan(std::uint32_t count);
    ScanOutcome ScanOnce();
    void SetCause(const std::string& cause);
    // How old the last complete scan may be for the values to be live: three ScanPeriods, or
    // three times the last scan's length when a slow controller makes scans longer.
    std::int64_t LiveWindowUs() const;
    // Whether the program's last confirmation is fresh at `nowUs`.
    bool Served(std::int64_t nowUs) const;
    // Whether the counter has a gap at `nowUs`: it has not moved on this connection, or not for
    // one and a half periods.
    bool BeatDue(std::int64_t nowUs) const;
    // Before a program write: waits (at most one and a half periods) while the counter has a
    // gap that it may close once the program confirms again, as after a stall of the program.
    void AwaitServedBeat() const;
    // Sleeps until `deadlineUs` (MonotonicMicroseconds) or until `stop` is set by Stop();
    // false when it is.
    bool SleepUntil(std::int64_t deadlineUs, const std::atomic<bool>& stop);
    std::string Peer() const;
    // Why a request that failed with `error` (errno, not an exception) ended the connection.
    std::string FailureCause(int error) const;
    const Variable* Find(std::int32_t ident) const;

    const ModbusSettings settings_;
    const std::int64_t periodUs_;  // HeartbeatPeriod; 0 without a heartbeat
    std::unique_ptr<Variable[]> variables_;
    std::atomic<std::uint32_t> count_{0};  // variables_[0, count_) are published
    std::mutex resolveLock_;               // serialises Resolve's additions

    // The connection, guarded by io_. A writer announces itself in writersWaiting_ before it
    // takes io_, and the scan thread lets it go first at its next request.
    mutable std::mutex io_;
    std::condition_variable ioFree_;
    _modbus* context_ = nullptr;  // guarded by io_
    std::atomic<int> writersWaiting_{0};
    ReleaseGuard guard_;         // guarded by io_
    std::uint16_t counter_ = 0;  // guarded by io_: the last count written
    // The counter moved on the connection now open (set and cleared under io_; read without it
    // by AwaitServedBeat).
    std::atomic<bool> connectionBeat_{false};

    // The link's state.
    std::atomic<bool> connected_{false};
    std::atomic<std::int64_t> lastScanUs_{0};      // end of the last complete scan; 0 never
    std::atomic<std::int64_t> lastScanTookUs_{0};  // how long it took
    std::atomic<std::uint64_t> scans_{0};
    std::atomic<std::uint64_t> scanMicros_{0};
    std::atomic<std::uint32_t> requests_{0};
    mutable std::mutex causeLock_;
    std::string cause_;      // guarded by causeLock_
    std::string closeNote_;  // guarded by causeLock_

    // The scan thread and its stop request.
    std::unique_ptr<platform::NativeThread> thread_;
    std::mutex stopLock_;
    std::condition_variable stopped_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closing_{false};  // Stop() has begun: the program's writes are refused
    std::atomic<int> attempts_{0};      // first attempts ended; Start() waits for one

    // The heartbeat: its thread, its stop request (before the scan's: the last write of the
    // close is the heartbeat's 0), the program's last confirmation (MonotonicMicroseconds, 0
    // never), when the counter last moved (the acknowledged write's start, 0 never), whether it
    // ever ran, and the exception the controller last answered to a heartbeat write (0 none).
    std::unique_ptr<platform::NativeThread> beatThread_;
    std::atomic<bool> beatStopping_{false};
    std::atomic<std::int64_t> lastConfirmUs_{0};
    std::atomic<std::int64_t> lastBeatUs_{0};
    std::atomic<bool> counterRan_{false};
    std::atomic<std::int32_t> heartbeatRefused_{0};
    std::atomic<std::int64_t> closeDeadlineUs_{0};  // set by Stop() before it stops the beat

    // Scan thread only.
    std::vector<PlannedRequest> plan_;
    std::uint32_t planned_ = 0;         // variables the plan covers
    std::vector<ModbusAddress> alone_;  // addresses read alone since they answered an exception
    std::int64_t lastAttemptUs_ = 0;
};

}  // namespace vokrin_modbus
