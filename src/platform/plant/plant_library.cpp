#include "platform/plant/plant_library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/os/dynamic_library.h"
#include "platform/plant/plant_bus.h"

namespace platform {
namespace {

// One implementation of the seven functions. Open and Close run in the main thread only; the
// others may run in any thread between them.
class PlantBackend {
public:
    virtual ~PlantBackend() = default;
    virtual std::int32_t Open() = 0;
    virtual std::int32_t Close() = 0;
    virtual std::int32_t MemResolve(const char* name) = 0;
    virtual std::int32_t MemRead(std::int32_t ident, void* buffer) = 0;
    virtual std::int32_t MemWrite(std::int32_t ident, void* buffer) = 0;
    virtual std::int32_t IoResolve(const char* name) = 0;
    virtual std::int32_t IoRead(std::int32_t ident, void* buffer) = 0;
    // Whether Open's result leaves the link attached.
    virtual bool Attached(std::int32_t openResult) const = 0;
    // Why the last Open failed, when the backend can tell.
    virtual std::string Error() const { return {}; }
    // What is wrong with the attached link, when the backend can tell (see PlantLinkProblem).
    virtual std::string Problem() { return {}; }
    // Whether the key is held on the link's simulated keyboard; only the built-in bus has one.
    virtual bool SimulatedKeyHeld(int /*code*/) const { return false; }
    // Whether its values are live (see PlantValuesLive), and whether its reads say so.
    virtual bool Live(std::string* cause) const {
        cause->clear();
        return true;
    }
    virtual bool ReportsLiveness() const { return false; }
    // The heartbeat period after a confirmation that the program is alive; 0 without heartbeat.
    virtual std::int32_t ConfirmAlive() { return 0; }
};

class BusBackend final : public PlantBackend {
public:
    std::int32_t Open() override {
        if (bus_) {
            return 0;  // still mapped from an earlier attach
        }
        bool refused = false;
        bus_ = PlantBus::Attach(PlantBus::SegmentName(), &error_, &refused);
        if (!bus_) {
            return refused ? kPlantBusRefused : kPlantNotAttached;
        }
        error_.clear();
        return 0;
    }
    // The mapping stays until the process ends: a call that raced with the close still finds
    // it mapped, and it is detached all the same (the dispatcher stops calling in).
    std::int32_t Close() override { return 0; }
    std::int32_t MemResolve(const char* name) override { return Resolve(name); }
    std::int32_t IoResolve(const char* name) override { return Resolve(name); }
    std::int32_t MemRead(std::int32_t ident, void* buffer) override { return Read(ident, buffer); }
    std::int32_t IoRead(std::int32_t ident, void* buffer) override { return Read(ident, buffer); }
    std::int32_t MemWrite(std::int32_t ident, void* buffer) override {
        std::int32_t value = 0;
        switch (WidthOf(ident)) {
            case kUnresolved:
                return kPlantUnknownIdentifier;
            case static_cast<std::uint8_t>(VariableWidth::Int16): {
                std::int16_t v = 0;
                std::memcpy(&v, buffer, sizeof v);
                value = v;
                break;
            }
            default: {
                std::uint8_t v = 0;
                std::memcpy(&v, buffer, sizeof v);
                value = v;
            }
        }
        switch (bus_->Write(ident, value)) {
            case BusStatus::Ok:
                return 0;
            case BusStatus::Damaged:
                return kPlantBusDamaged;
            default:
                return kPlantUnknownIdentifier;
        }
    }

    bool Attached(std::int32_t openResult) const override { return openResult == 0; }
    std::string Error() const override { return error_; }

    std::string Problem() override {
        const std::lock_guard<std::mutex> guard(problemLock_);
        if (problem_.empty()) {
            problem_ = bus_->Problem(&history_);
        }
        return problem_;
    }

    bool SimulatedKeyHeld(int code) const override { return bus_->KeyHeld(code); }

private:
    static constexpr std::uint8_t kUnresolved = 0;

    // The caller's buffer is as wide as the name it resolved says (a byte, or 16 bits for
    // "AI_..."). That width is kept here, per identifier, and never taken from the segment,
    // which another process could change under us: a copy sized by it could overrun the
    // caller's variable.
    std::uint8_t WidthOf(std::int32_t ident) const {
        if (ident < 1 || static_cast<std::uint32_t>(ident) > PlantBus::kCapacity) {
            return kUnresolved;
        }
        return widths_[static_cast<std::size_t>(ident - 1)].load(std::memory_order_acquire);
    }

    std::int32_t Resolve(const char* name) {
        if (name == nullptr) {
            return 0;
        }
        const std::int32_t ident = bus_->FindOrCreate(name);
        if (ident > 0) {
            widths_[static_cast<std::size_t>(ident - 1)].store(
                static_cast<std::uint8_t>(PlantBus::WidthForName(name)), std::memory_order_release);
        }
        return ident;
    }

    std::int32_t Read(std::int32_t ident, void* buffer) {
        const std::uint8_t width = WidthOf(ident);
        std::int32_t value = 0;
        if (width == kUnresolved || bus_->Read(ident, &value) != BusStatus::Ok) {
            return kPlantUnknownIdentifier;
        }
        if (width == static_cast<std::uint8_t>(VariableWidth::Int16)) {
            const auto v = static_cast<std::int16_t>(value);
            std::memcpy(buffer, &v, sizeof v);
        } else {
            const auto v = static_cast<std::uint8_t>(value);
            std::memcpy(buffer, &v, sizeof v);
        }
        return 0;
    }

    std::unique_ptr<PlantBus> bus_;
    std::string error_;
    std::mutex problemLock_;
    SequenceHistory history_;  // guarded by problemLock_
    std::string problem_;      // guarded by problemLock_; once set, it stays
    std::array<std::atomic<std::uint8_t>, PlantBus::kCapacity> widths_{};
};

class ExternalBackend final : public PlantBackend {
public:
    // Loads `path` and looks up the seven functions; null with `*error` set when it cannot.
    static std::unique_ptr<ExternalBackend> Load(const std::string& path, std::string* error) {
        std::string reason;
        auto library = DynamicLibrary::Load(path, &reason);
        if (!library) {
            *error = "PlantLibrary <" + path + "> cannot be loaded: " + reason;
            return nullptr;
        }
        std::unique_ptr<ExternalBackend> backend(new ExternalBackend(std::move(library)));
        std::string missing;
        auto find = [&](const char* name, auto* slot) {
            void* address = backend->library_->Symbol(name);
            if (address == nullptr) {
                missing += missing.empty() ? name : std::string(", ") + name;
            }
            *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(address);
        };
        find(kLibShOpenFunction, &backend->open_);
        find(kLibShCloseFunction, &backend->close_);
        find(kMemShGetIdentVarNameFunction, &backend->memResolve_);
        find(kMemShReadVarFunction, &backend->memRead_);
        find(kMemShWriteVarFunction, &backend->memWrite_);
        find(kIORShGetIdentVarNameFunction, &backend->ioResolve_);
        find(kIORShReadVarFunction, &backend->ioRead_);
        if (!missing.empty()) {
            *error = "PlantLibrary <" + path + "> lacks " + missing;
            return nullptr;
        }
        backend->state_ =
            reinterpret_cast<VokrinLinkStateFn>(backend->library_->Symbol(kLinkStateFunction));
        backend->alive_ =
            reinterpret_cast<VokrinPanelAliveFn>(backend->library_->Symbol(kPanelAliveFunction));
        return backend;
    }

    std::int32_t Open() override { return open_(); }
    std::int32_t Close() override { return close_(); }
    std::int32_t MemResolve(const char* name) override { return memResolve_(name); }
    std::int32_t MemRead(std::int32_t ident, void* buffer) override {
        return memRead_(ident, buffer);
    }
    std::int32_t MemWrite(std::int32_t ident, void* buffer) override {
        return memWrite_(ident, buffer);
    }
    std::int32_t IoResolve(const char* name) override { return ioResolve_(name); }
    std::int32_t IoRead(std::int32_t ident, void* buffer) override {
        return ioRead_(ident, buffer);
    }
    // The library decides for itself what its result means; it is attached whatever it said.
    bool Attached(std::int32_t) const override { return true; }

    bool Live(std::string* cause) const override {
        if (state_ == nullptr) {
            cause->clear();
            return true;
        }
        char text[512] = {};
        const bool live = state_(text, static_cast<std::int32_t>(sizeof text)) == 1;
        text[sizeof text - 1] = '\0';  // whatever the library did with the buffer
        cause->assign(text);
        return live;
    }
    bool ReportsLiveness() const override { return state_ != nullptr; }
    std::int32_t ConfirmAlive() override {
        return alive_ != nullptr ? std::max<std::int32_t>(alive_(), 0) : 0;
    }

private:
    explicit ExternalBackend(std::unique_ptr<DynamicLibrary> library)
        : library_(std::move(library)) {}

    std::unique_ptr<DynamicLibrary> library_;
    LibShOpenFn open_ = nullptr;
    LibShCloseFn close_ = nullptr;
    MemShGetIdentVarNameFn memResolve_ = nullptr;
    MemShReadVarFn memRead_ = nullptr;
    MemShWriteVarFn memWrite_ = nullptr;
    IORShGetIdentVarNameFn ioResolve_ = nullptr;
    IORShReadVarFn ioRead_ = nullptr;
    VokrinLinkStateFn state_ = nullptr;   // optional
    VokrinPanelAliveFn alive_ = nullptr;  // optional
};

// Selection, open and close are serialised by the mutex. The other functions only load
// `g_attached`: a backend stays alive (and a bus mapped) after LibShClose, so a call that
// overlaps the close still finds valid memory. Only a new selection frees a backend, which is
// why SelectPlantLibrary refuses while a link is attached.
std::mutex g_lock;
std::unique_ptr<PlantBackend> g_selected;  // guarded by g_lock
bool g_selectionFailed = false;            // guarded by g_lock
std::string g_closeNote;                   // guarded by g_lock
std::atomic<PlantBackend*> g_attached{nullptr};

}  // namespace

bool SelectPlantLibrary(const std::string& path, std::string* error) {
    const std::lock_guard<std::mutex> guard(g_lock);
    if (g_attached.load() != nullptr) {
        *error = "a plant link is attached; it cannot be changed now";
        return false;
    }
    g_selected.reset();
    g_selectionFailed = false;
    if (path.empty()) {
        g_selected = std::make_unique<BusBackend>();
        return true;
    }
    g_selected = ExternalBackend::Load(path, error);
    g_selectionFailed = !g_selected;
    return !g_selectionFailed;
}

std::string PlantLinkError() {
    const std::lock_guard<std::mutex> guard(g_lock);
    return g_selected ? g_selected->Error() : std::string();
}

std::string PlantLinkProblem() {
    // Not under g_lock: the check makes system calls, and an attached backend is never freed.
    PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr ? backend->Problem() : std::string();
}

bool PlantValuesLive(std::string* cause) {
    const PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    if (backend == nullptr) {
        *cause = "no plant link is attached";
        return false;
    }
    return backend->Live(cause);
}

bool ReadIsLive(std::int32_t readResult) {
    const PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend == nullptr || !backend->ReportsLiveness() || readResult == 0;
}

std::int32_t ConfirmPanelAlive() {
    PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr ? backend->ConfirmAlive() : 0;
}

bool SimulatedKeyHeld(int code) {
    const PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr && backend->SimulatedKeyHeld(code);
}

std::int32_t LibShOpen() {
    const std::lock_guard<std::mutex> guard(g_lock);
    if (g_attached.load() != nullptr) {
        return 0;
    }
    if (!g_selected) {
        if (g_selectionFailed) {
            return kPlantNotAttached;
        }
        g_selected = std::make_unique<BusBackend>();
    }
    const std::int32_t result = g_selected->Open();
    if (g_selected->Attached(result)) {
        g_attached.store(g_selected.get());
    }
    return result;
}

std::int32_t LibShClose() {
    const std::lock_guard<std::mutex> guard(g_lock);
    PlantBackend* backend = g_attached.exchange(nullptr);
    if (backend == nullptr) {
        return kPlantNotAttached;
    }
    const std::int32_t result = backend->Close();
    g_closeNote.clear();
    if (result != 0 && backend->ReportsLiveness()) {
        backend->Live(&g_closeNote);
    }
    return result;
}

std::string PlantLinkCloseNote() {
    const std::lock_guard<std::mutex> guard(g_lock);
    return g_closeNote;
}

std::int32_t MemShGetIdentVarName(const char* name) {
    PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr ? backend->MemResolve(name) : kPlantNotAttached;
}

std::int32_t MemShReadVar(std::int32_t ident, void* buffer) {
    PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr ? backend->MemRead(ident, buffer) : kPlantNotAttached;
}

std::int32_t MemShWriteVar(std::int32_t ident, void* buffer) {
    PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr ? backend->MemWrite(ident, buffer) : kPlantNotAttached;
}

std::int32_t IORShGetIdentVarName(const char* name) {
    PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr ? backend->IoResolve(name) : kPlantNotAttached;
}

std::int32_t IORShReadVar(std::int32_t ident, void* buffer) {
    PlantBackend* backend = g_attached.load(std::memory_order_acquire);
    return backend != nullptr ? backend->IoRead(ident, buffer) : kPlantNotAttached;
}

}  // namespace platform
