#pragma once

// libvokrin-modbus.so: the plant variable library that reaches a plant's controller over
// Modbus TCP. The panel loads it through "PlantLibrary" like any station library; any program
// may load it the same way. Configuration: modbus.ini (see modbus_rules/modbus_settings.h), in
// the working directory or where $VOKRIN_MODBUS_INI names it, read once by LibShOpen.
//
// How it works. LibShOpen starts one scan thread that connects in the background (again about
// once a second while the controller is absent or lost) and, every ScanPeriod, reads every
// resolved variable in as few requests as the protocol allows into a cache. Reads copy from the
// cache and never wait for the network. A write sends one request at once, from the calling
// thread, and returns when the controller answered or Timeout passed; a write of the program's
// is never queued, repeated or sent later. Writes from several threads go out one at a time in
// the order they got the connection; a write waits at most for the one scan request under way.
// Every answer is checked against its request (transaction and protocol identifiers, length,
// unit, function, data): one that does not match ends the connection, which is opened anew.
//
// A release always ends what a press started. The command variables are M_Component, M_Bin and
// M_Silo; a non-zero value written to one is part of a command, a 0 part of a release. When a
// write to one of them fails (whatever the fault: no connection, no answer, an exception, a
// malformed answer), the link can no longer vouch that the controller holds no command:
//  - with a heartbeat, the counter stands still from that moment for four HeartbeatPeriods, so
//    that the controller's watchdog (three periods) drops the command however soon the
//    connection comes back; then the counter moves again and the link itself writes 0 to the
//    three variables, again and again after another stand-still, until all three are
//    acknowledged;
//  - without a heartbeat, the link writes the zeros at its next chance, until acknowledged;
//  - until then every command (a non-zero write to a command variable) is refused with
//    kModbusReleasePending: never sent, now or later. A zero is always sent: it is safe.
// After any gap in the counter (a new connection, a stall of the program) the counter moves
// before the program's next write, so that a controller that ignores writes while the counter
// stands does not ignore that one.
//
// Every function may be called from any thread at any time; before LibShOpen and after
// LibShClose each returns kModbusNotOpen without touching a buffer.

#include <stdint.h>

#include <type_traits>

#include "platform/plant/vokrin_plant_library.h"

#define VOKRIN_MODBUS_EXPORT extern "C" __attribute__((visibility("default")))

// The result codes (kModbusNotOpen, kModbusTimeout, ...) and what each means are those of the
// plant-library contract, platform/plant/vokrin_plant_library.h.

// 0: open, and the controller was reached within Timeout (values are live once a scan has read
//   them: VokrinLinkState).
// 1: open; the controller was not reached within Timeout, and the scan thread goes on trying.
// kModbusNotOpen: modbus.ini cannot be used (VokrinLinkState says why) or the thread cannot
//   start; the library stays closed and every other function returns kModbusNotOpen.
// Returns within Timeout plus a few milliseconds. Called while open, returns 0 at once.
VOKRIN_MODBUS_EXPORT int32_t LibShOpen(void);
// Ends the scan thread and closes the connection within Timeout plus one ScanPeriod, however the
// controller behaves. 0 when closed; kModbusNotOpen when it was not open; 1 when the scan thread
// was still inside a request at the bound: it is left to end by itself, the library closed all
// the same; 2 when closed, but the orderly end could not be told although the heartbeat ran (the
// release after the last command was not acknowledged, so the counter is left standing for the
// controller's watchdog; or the 0 could not be written): VokrinLinkState then says why.
VOKRIN_MODBUS_EXPORT int32_t LibShClose(void);
// Resolve a variable name to an identifier (1 or more). The same name gives the same
// identifier; memory variables and signals share one set of identifiers. -1 for a name with no
// address (no Map key and no default, or a Map key whose value does not parse), for a null
// name, and when 4096 names are resolved already: such an identifier's reads and writes fail.
VOKRIN_MODBUS_EXPORT int32_t MemShGetIdentVarName(const char* name);
VOKRIN_MODBUS_EXPORT int32_t IORShGetIdentVarName(const char* name);
// Copy the cached value into `buffer`: a 16-bit signed integer for "AI_..." names (the register
// as a signed value), one unsigned byte for every other name (a bit as 0 or 1, a register's low
// byte). 0 live; kModbusNotLive; kModbusUnknownIdentifier (buffer untouched); kModbusNotOpen.
VOKRIN_MODBUS_EXPORT int32_t MemShReadVar(int32_t ident, void* buffer);
VOKRIN_MODBUS_EXPORT int32_t IORShReadVar(int32_t ident, void* buffer);
// Write the value in `buffer` (as wide as for a read) to the variable's coil (0 off, anything
// else on) or holding register (the byte's value, or the 16-bit value for "AI_..." names), now.
// 0 only when the controller acknowledged it; otherwise one of the codes above.
VOKRIN_MODBUS_EXPORT int32_t MemShWriteVar(int32_t ident, void* buffer);

// The link's state, for a program that shows its operator whether the values are live.
// Returns 1 when they are (connected, and the last complete scan ended within three
// ScanPeriods, or three times the last scan's length when scans take longer), 0 when they are not,
// kModbusNotOpen when the library is not open (then `cause` says why LibShOpen failed, or why the
// last LibShClose returned 2).
// Unless `cause` is null or `size` is below 1, copies a one-line reason into `cause`,
// NUL-terminated and cut to `size` - 1 bytes: empty when live, else why not ("cannot connect to
// 192.0.2.10:502: Connection refused"). Never waits for the network; cheap enough to call at every
// poll.
VOKRIN_MODBUS_EXPORT int32_t VokrinLinkState(char* cause, int32_t size);

// The heartbeat (modbus.ini: Heartbeat=holding:N). While connected, a thread of the library's
// own writes a counter into that register every HeartbeatPeriod ms: 1, 2, ... 65535, then 1
// again; it changes at every write. It writes only while the program's last call of this
// function is at most one and a half HeartbeatPeriods old, so a program that is killed, stopped
// or whose main loop hangs stops the counter within two periods. LibShClose writes 0 there after
// the program's last write, an orderly end, only when the counter ran and no command of the
// program's may stand (its last release was acknowledged after its last command); a program
// that never called this function never has its register written. The controller treats a
// counter that has not changed for three periods as a lost program, and drops every command the
// program wrote. Each program needs a register of its own: another program's counter would keep
// a lost one's command alive.
// Call it from the loop that serves the program's user (the panel: its GUI event loop) once per
// HeartbeatPeriod. Returns the HeartbeatPeriod in ms; 0 when modbus.ini names no
// heartbeat (there is no need to call again); kModbusNotOpen when the library is not open.
// A controller that refuses the heartbeat's writes makes the link not live (VokrinLinkState
// says so). One clock read; never waits.
VOKRIN_MODBUS_EXPORT int32_t VokrinPanelAlive(void);

// The exports keep to the types the loader calls them through.
static_assert(std::is_same_v<decltype(&LibShOpen), LibShOpenFn>);
static_assert(std::is_same_v<decltype(&LibShClose), LibShCloseFn>);
static_assert(std::is_same_v<decltype(&MemShGetIdentVarName), MemShGetIdentVarNameFn>);
static_assert(std::is_same_v<decltype(&IORShGetIdentVarName), IORShGetIdentVarNameFn>);
static_assert(std::is_same_v<decltype(&MemShReadVar), MemShReadVarFn>);
static_assert(std::is_same_v<decltype(&IORShReadVar), IORShReadVarFn>);
static_assert(std::is_same_v<decltype(&MemShWriteVar), MemShWriteVarFn>);
static_assert(std::is_same_v<decltype(&VokrinLinkState), VokrinLinkStateFn>);
static_assert(std::is_same_v<decltype(&VokrinPanelAlive), VokrinPanelAliveFn>);
