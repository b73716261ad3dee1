#pragma once

// The plant variable library as the panel calls it: seven C-style functions over named
// variables. Names are resolved once to 32-bit identifiers; reads and writes go through the
// identifier and a buffer that is the caller's own variable: one unsigned byte for memory
// variables and binary signals, a 16-bit signed integer for analog inputs ("AI_...").
//
// Two implementations sit behind the functions, chosen once at start-up with
// SelectPlantLibrary():
//  - the built-in plant bus (platform/plant/plant_bus.h), the default;
//  - an external shared library that exports the seven functions with C linkage, as
//    platform/plant/vokrin_plant_library.h declares them.
//
// Between LibShOpen and LibShClose every function may be called from any thread at once. While
// no link is attached (before LibShOpen, after LibShClose, or when attaching failed) every
// function returns kPlantNotAttached and touches neither the library nor the buffer.
// SelectPlantLibrary, LibShOpen and LibShClose belong to the main thread; no other call may
// overlap SelectPlantLibrary.

#include <cstdint>
#include <string>

#include "platform/plant/vokrin_plant_library.h"

namespace platform {

// Result of any function while no link is attached.
using ::kPlantNotAttached;

// Result codes of the built-in plant bus (an external library has codes of its own):
//   LibShOpen:   0 attached; -1 the segment cannot be created or opened; -2 it exists but was
//                refused (another layout or version, another owner, open to other users).
//   LibShClose:  0 detached; -1 nothing was attached.
//   ...GetIdentVarName: the identifier (1 or more); 0 when the name is invalid (empty, longer
//                than 47 bytes, blanks or control characters) or the variable table is full.
//   ...ReadVar:  0 read; -1 not attached; -2 no variable has this identifier, or this process
//                never resolved it (buffer untouched).
//   MemShWriteVar: 0 written; -1 not attached; -2 no variable has this identifier, or this
//                process never resolved it; -3 not written because the segment is damaged
//                (PlantLinkProblem() says how).
// The width of a buffer is that of the name resolved (one byte, or 16 bits for "AI_..."); it
// is never taken from the shared segment, so no other process can make a call overrun it.
using ::kPlantBusDamaged;
using ::kPlantBusRefused;
using ::kPlantUnknownIdentifier;

// Selects the implementation that LibShOpen attaches. An empty `path` selects the built-in
// plant bus, named by PlantBus::SegmentName(). Otherwise loads the shared library at `path` and
// checks that it exports all seven functions. Returns false when it cannot, with a one-line
// reason in `*error` that names the path and what is missing; the built-in bus then stays
// unselected and LibShOpen attaches nothing. Call from the main thread while no link is
// attached.
bool SelectPlantLibrary(const std::string& path, std::string* error);

// Why the last LibShOpen of the built-in bus failed (empty after a success or for an external
// library).
std::string PlantLinkError();

// Whether the built-in bus that is attached is still sound: empty when it is, else one line
// that says what happened to it, worded as `vokrin-plant` words it (PlantBus::Problem): removed
// or replaced, truncated, or overwritten, including a sequence number that went back or leapt
// ahead since the previous call. Once a problem is found it is reported at every call, for the
// segment stays spoiled for this process. Empty while nothing is attached and for an external
// library, which has no such check. A few system calls; meant to be called about once a second
// from the main thread, and safe while other threads use the link.
std::string PlantLinkProblem();

// The optional export of a plant library that can tell whether its values are live
// (VokrinLinkStateFn). A library without it (a station's) is always live.
using ::kLinkStateFunction;

// Why the last LibShClose of a library that exports kLinkStateFunction did not end in order: the
// library's own one-line reason (its state after the close) when the close returned anything but
// 0; empty otherwise, and for the built-in bus and a library without the export. Main thread.
std::string PlantLinkCloseNote();

// Whether the values of the attached link are live; when not, why in `*cause` (one line). The
// built-in bus and a library without kLinkStateFunction are always live; nothing attached is
// not. Safe from any thread; cheap enough for every poll.
bool PlantValuesLive(std::string* cause);

// Whether a read that returned `readResult` gave a live value: with a library that exports
// kLinkStateFunction, only a result of 0 does; otherwise (the built-in bus, a station's library,
// which gives its read results no agreed meaning, or nothing attached) every read counts as
// live, as it always has. Safe from any thread.
bool ReadIsLive(std::int32_t readResult);

// The optional export of a plant library that keeps a heartbeat for the controller's watchdog
// (VokrinPanelAliveFn).
using ::kPanelAliveFunction;

// Confirms to the attached link that the program is alive and served (kPanelAliveFunction).
// Returns the link's heartbeat period in ms (confirm once per period), or 0 when the
// link keeps no heartbeat: the built-in bus, a library without the export, nothing attached, or
// a library whose answer was not above 0. Safe from any thread; one call into the library.
std::int32_t ConfirmPanelAlive();

// Whether the key with virtual-key code `code` is held on the simulated keyboard of the attached
// built-in plant bus. False for codes outside 0..255, for an external library (it has no such
// keyboard) and while nothing is attached. One atomic load; safe from any thread.
bool SimulatedKeyHeld(int code);

std::int32_t LibShOpen();
std::int32_t LibShClose();
std::int32_t MemShGetIdentVarName(const char* name);
std::int32_t MemShReadVar(std::int32_t ident, void* buffer);
std::int32_t MemShWriteVar(std::int32_t ident, void* buffer);
std::int32_t IORShGetIdentVarName(const char* name);
std::int32_t IORShReadVar(std::int32_t ident, void* buffer);

}  // namespace platform
