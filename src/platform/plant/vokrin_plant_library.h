#pragma once

/* The plant library: what a shared library must export for the panel to load it as its plant
 * link ("PlantLibrary"), and the result codes of the links Vokrin itself provides. Valid C99/C11
 * and C++; a library written in either includes it, and the panel's loader looks the functions
 * up by the names below and calls them through the types below.
 *
 * Seven functions over named plant variables, all with C linkage, are required:
 *   LibShOpen, LibShClose, MemShGetIdentVarName, MemShReadVar, MemShWriteVar,
 *   IORShGetIdentVarName, IORShReadVar.
 * Two are optional: VokrinLinkState (whether the values are live) and VokrinPanelAlive (a
 * heartbeat for the controller's watchdog). A library that lacks one of the seven is refused.
 *
 * A name is resolved once to a 32-bit identifier; reads and writes go through the identifier
 * and a buffer that is the caller's own variable: one unsigned byte for memory variables and
 * binary signals, a 16-bit signed integer for analog inputs (names beginning "AI_"). A library
 * never copies more than that width into or out of the buffer.
 *
 * Threads: LibShOpen and LibShClose are called from one thread (the panel's main thread), never
 * at once. Between them every other function may be called from any thread at once, and must
 * return without waiting for more than the library's own bounded timeout. Before LibShOpen and
 * after LibShClose a library must answer every call without touching the buffer. Each library
 * gives its own meaning to its result codes, except where a function below says otherwise; the
 * loader passes them on unchanged. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- The functions ------------------------------------------------------------------------ */

/* Attaches the link. Returns the library's code, which the panel logs; the panel counts the
 * link attached whatever it returned (the built-in bus: only after 0). */
typedef int32_t (*LibShOpenFn)(void);
static const char kLibShOpenFunction[] = "LibShOpen";

/* Detaches the link. Returns the library's code; 0 means it ended in order. */
typedef int32_t (*LibShCloseFn)(void);
static const char kLibShCloseFunction[] = "LibShClose";

/* Resolves a memory variable's name (NUL-terminated, may be null) to its identifier: 1 or more,
 * the same for the same name. Anything below 1 means the name cannot be used. */
typedef int32_t (*MemShGetIdentVarNameFn)(const char* name);
static const char kMemShGetIdentVarNameFunction[] = "MemShGetIdentVarName";

/* Copies the memory variable `ident` into `buffer` (one byte, or 16 bits for "AI_" names).
 * 0 read; what other results mean is the library's own (but see VokrinLinkState). */
typedef int32_t (*MemShReadVarFn)(int32_t ident, void* buffer);
static const char kMemShReadVarFunction[] = "MemShReadVar";

/* Writes the value in `buffer` (as wide as for a read) to the memory variable `ident`. 0 only
 * when it was written; anything else means it was not, or not for certain. */
typedef int32_t (*MemShWriteVarFn)(int32_t ident, void* buffer);
static const char kMemShWriteVarFunction[] = "MemShWriteVar";

/* Resolves the name of an input or output signal, as MemShGetIdentVarName does. */
typedef int32_t (*IORShGetIdentVarNameFn)(const char* name);
static const char kIORShGetIdentVarNameFunction[] = "IORShGetIdentVarName";

/* Copies the signal `ident` into `buffer`, as MemShReadVar does. */
typedef int32_t (*IORShReadVarFn)(int32_t ident, void* buffer);
static const char kIORShReadVarFunction[] = "IORShReadVar";

/* Optional: whether the link's values are live. Returns 1 when they are, anything else when
 * not. Unless `cause` is null or `size` is below 1, copies a one-line reason into `cause`
 * (empty when live), NUL-terminated within `size` bytes. Never waits for the network; cheap
 * enough for every poll. A library that exports it also says so at every read: MemShReadVar and
 * IORShReadVar return 0 for a live value and anything else for one that is not. A library
 * without it is always live, and its read results carry no such meaning. */
typedef int32_t (*VokrinLinkStateFn)(char* cause, int32_t size);
static const char kLinkStateFunction[] = "VokrinLinkState";

/* Optional: confirms that the program is alive and served, for a library that keeps a
 * heartbeat for the controller's watchdog and writes it only while the confirmation is fresh.
 * Returns the period in ms at which the program confirms, or 0 (or less) when the library keeps
 * no heartbeat. Never waits. */
typedef int32_t (*VokrinPanelAliveFn)(void);
static const char kPanelAliveFunction[] = "VokrinPanelAlive";

/* --- The built-in plant bus and the loader ------------------------------------------------ */

/* Every function, while no link is attached (before LibShOpen, after LibShClose, or when
 * attaching failed); LibShOpen of the built-in bus: the segment cannot be created or opened;
 * LibShClose: nothing was attached. The buffer is untouched. */
static const int32_t kPlantNotAttached = -1;
/* LibShOpen of the built-in bus: the segment exists but was refused (another layout or version,
 * another owner, open to other users). */
static const int32_t kPlantBusRefused = -2;
/* ...ReadVar and MemShWriteVar of the built-in bus: no variable has this identifier, or this
 * process never resolved it. The buffer is untouched. */
static const int32_t kPlantUnknownIdentifier = -2;
/* MemShWriteVar of the built-in bus: not written because the segment is damaged. */
static const int32_t kPlantBusDamaged = -3;

/* --- The Modbus TCP link (libvokrin-modbus.so) -------------------------------------------- */

/* Every function: the library is not open. LibShOpen: modbus.ini cannot be used or the scan
 * thread cannot start (VokrinLinkState says why). */
static const int32_t kModbusNotOpen = -1;
/* Read and write: no variable has this identifier. */
static const int32_t kModbusUnknownIdentifier = -2;
/* Write: the variable is a discrete input or an input register, which the protocol cannot
 * write. */
static const int32_t kModbusReadOnly = -3;
/* Write: no connection to the controller now. The value was not sent. */
static const int32_t kModbusNotConnected = -4;
/* Write: the controller did not answer within Timeout (modbus.ini, ms). The request was sent:
 * the controller may have received it, or may still act on it when it recovers (no protocol can
 * take a sent request back); the connection is closed and opened anew, and the request is never
 * sent again. For a command variable, the release that follows (libvokrin-modbus.so always ends
 * a command with a release) undoes it. */
static const int32_t kModbusTimeout = -5;
/* Write: the connection failed while the request was under way (reset, closed, an answer that
 * does not match the request). As with kModbusTimeout, the controller may have received it. */
static const int32_t kModbusLinkFailed = -6;
/* Write: a command (a non-zero value to M_Component, M_Bin or M_Silo) while a release that
 * failed is not yet acknowledged. It was not sent and never will be. */
static const int32_t kModbusReleasePending = -7;
/* Read: the value copied is not live (the link is not live, or the controller refused this
 * variable's address at the last scan); it is the last value read, or 0 if none was. */
static const int32_t kModbusNotLive = 1;
/* Write: 1 to 255 is the exception code the controller answered (1 illegal function, 2 illegal
 * data address, 3 illegal data value, 4 server device failure, ... 11 gateway target failed to
 * respond; others are no code of the protocol, but a refusal all the same): it did not write.
 * An exception answer with code 0 is no valid answer: it counts as kModbusLinkFailed. */

#ifdef __cplusplus
}
#endif
