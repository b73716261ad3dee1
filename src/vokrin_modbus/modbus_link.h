#pragma once

// One connection to a controller, as the exported functions of vokrin_modbus.h use it: the
// variables resolved, their cache, the scan thread, the writes and the link's state. The result
// codes are those of vokrin_modbus.h.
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

#include "vokrin_modbus/modbus_settings.h"
#include "vokrin_modbus/scan_plan.h"

namespace platform {
class NativeThread;
}

extern "C" {
struct _modbus;
}

namespace vokrin_modbus {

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
    // waits until the first attempt ends (a scan completed, or the controller could not be
    // reached) or Timeout passes. Returns 0 when values are live, 1 when not yet,
    // kModbusNotOpen when a thread cannot start.
    std::int32_t Start();
    // Ends the heartbeat (writing 0 to its register when connected), then the scan thread and
    // the connection; waits at most Timeout plus one ScanPeriod in all. Returns whether both
    // threads ended in that time.
    bool Stop();

    // The program that uses the link says that it is alive and served. The heartbeat is written
    // only while the last confirmation is at most one and a half HeartbeatPeriods old. Returns
    // the HeartbeatPeriod in ms (confirm at least once per period), or 0 when there is no
    // heartbeat.
    // One atomic store and a clock read; any thread.
    std::int32_t ConfirmAlive();

    std::int32_t Resolve(const char* name);
    std::int32_t Read(std::int32_t ident, void* buffer) const;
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
    // One write request now, ahead of the scan's next request: 0 acknowledged, else a result
    // code of vokrin_modbus.h. A `timeoutUs` above 0 replaces Timeout for this and every later
    // request (only the close uses it). A `program` write (not the heartbeat's) is refused with
    // kModbusNotConnected once Stop() has begun.
    std::int32_t WriteNow(ModbusTable table, std::uint16_t address, std::uint16_t value,
                          std::int64_t timeoutUs = 0, bool program = false);
    bool Connect();
    void Plan(std::uint32_t count);
    ScanOutcome ScanOnce();
    // Under io_: closes the connection and records why.
    void DropLocked(const std::string& cause);
    void SetCause(const std::string& cause);
    // How old the last complete scan may be for the values to be live: three ScanPeriods, or
    // three times the last scan's length when a slow controller makes scans longer.
    std::int64_t LiveWindowUs() const;
    // Sleeps until `deadlineUs` (MonotonicMicroseconds) or until `stop` is set by Stop();
    // false when it is.
    bool SleepUntil(std::int64_t deadlineUs, const std::atomic<bool>& stop);
    std::string Peer() const;
    // Why a request that failed with `error` (errno, not an exception) ended the connection.
    std::string FailureCause(int error) const;
    const Variable* Find(std::int32_t ident) const;

    const ModbusSettings settings_;
    std::unique_ptr<Variable[]> variables_;
    std::atomic<std::uint32_t> count_{0};  // variables_[0, count_) are published
    std::mutex resolveLock_;               // serialises Resolve's additions

    // The connection, guarded by io_. A writer announces itself in writersWaiting_ before it
    // takes io_, and the scan thread lets it go first at its next request.
    mutable std::mutex io_;
    std::condition_variable ioFree_;
    _modbus* context_ = nullptr;  // guarded by io_
    std::atomic<int> writersWaiting_{0};

    // The link's state.
    std::atomic<bool> connected_{false};
    std::atomic<std::int64_t> lastScanUs_{0};      // end of the last complete scan; 0 never
    std::atomic<std::int64_t> lastScanTookUs_{0};  // how long it took
    std::atomic<std::uint64_t> scans_{0};
    std::atomic<std::uint64_t> scanMicros_{0};
    std::atomic<std::uint32_t> requests_{0};
    mutable std::mutex causeLock_;
    std::string cause_;  // guarded by causeLock_

    // The scan thread and its stop request.
    std::unique_ptr<platform::NativeThread> thread_;
    std::mutex stopLock_;
    std::condition_variable stopped_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closing_{false};  // Stop() has begun: the program's writes are refused
    std::atomic<int> attempts_{0};      // first attempts ended; Start() waits for one

    // The heartbeat: its thread, its stop request (before the scan's: the last write of the
    // close is the heartbeat's 0), the program's last confirmation (MonotonicMicroseconds, 0
    // never), and the exception the controller last answered to a heartbeat write (0 none).
    std::unique_ptr<platform::NativeThread> beatThread_;
    std::atomic<bool> beatStopping_{false};
    std::atomic<std::int64_t> lastConfirmUs_{0};
    std::atomic<std::int32_t> heartbeatRefused_{0};
    std::atomic<std::int64_t> closeDeadlineUs_{0};  // set by Stop() before it stops the beat

    // Scan thread only.
    std::vector<PlannedRequest> plan_;
    std::uint32_t planned_ = 0;         // variables the plan covers
    std::vector<ModbusAddress> alone_;  // addresses read alone since they answered an exception
    std::int64_t lastAttemptUs_ = 0;
};

}  // namespace vokrin_modbus
