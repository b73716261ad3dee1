#!/usr/bin/python3
"""A Modbus TCP proxy that injects faults, for the tests of the Modbus link: it sits on loopback
between a client (the link, mbpoll) and a controller (modbus_controller.py) and does to a chosen
request what a bad network or a bad controller would. Python's standard library only.

    fault_proxy.py --upstream PORT [--listen PORT] [--rules FILE] [--log-requests]
                   [--seed S] [--rate R] [--kinds K1,K2,...] [--timeout MS]

Listens on 127.0.0.1:PORT (--listen 0 or absent: any free port). Each client connection gets one
connection of its own to the controller at 127.0.0.1:UPSTREAM; when the controller refuses it,
the client connection is reset at once, so that an absent controller looks absent. Both
directions are framed by the MBAP header (transaction id, protocol id, length, unit), so that each
answer is paired with its request: by transaction id, else the oldest request not yet answered.

A request is described as C Q FC ADDR VALUE: C the connection (1, 2, ... in accept order), Q the
request's number over all connections (from 1), FC its function code, ADDR its first address,
VALUE the value it writes (fc 5: 1 for FF00, 0 for 0000, else the word sent; fc 6: the value;
fc 15 and 16: the first value) or, for a read (fc 1 to 4), the quantity it reads. ADDR and VALUE
are -1 for any other function or a request too short to hold them. Tables: fc 1, 5 and 15 coil;
2 discrete; 3, 6 and 16 holding; 4 input.

Rules (--rules FILE): the file is read again whenever it changes (looked at every 5 ms); a test
replaces it by renaming a complete file over it. Each load replaces every rule of the loads
before, with fresh counts, and prints `rules GEN COUNT`; a file with a line that cannot be used
arms no rule at all and prints `rules GEN error line N: REASON` instead; a file that is removed
is a load of no rules. A line is

    MATCH ACTION [times=N] [skip=K]

empty lines and lines whose first non-blank character is # are ignored. MATCH:
    any                       every request
    read                      a read (fc 1 to 4)
    read:TABLE                a read of TABLE (coil, discrete, input, holding)
    write                     a write (fc 5, 6, 15, 16)
    write:TABLE               a write to TABLE (coil, holding)
    write:TABLE:ADDR          a write that writes object ADDR (anywhere in a multiple write)
    write:TABLE:ADDR=VALUE    ... and writes VALUE there (a register: -32768 to 65535, a negative
                              value as its two's complement; a coil: 0 or 1)
ACTION, done to the matching request:
    reset             not forwarded; the client connection is reset (the client sees
                      ECONNRESET) and the controller's connection closed
    reset-after       forwarded; the controller's answer is discarded and the client connection
                      reset
    drop              forwarded; the answer is discarded; the connection stays open
    swallow           not forwarded, never answered; the connection stays open
    exception=N       not forwarded; answered by the proxy with exception N (0 to 255): function
                      code | 0x80, the request's transaction id and unit, protocol id 0
    delay=MS          forwarded MS ms after it arrived; later requests of the connection wait
                      behind it
    delay-answer=MS   the answer relayed MS ms after it arrived; later answers wait behind it
    stall=MS          nothing is relayed on the connection, either way, for MS ms from the
                      request's arrival on (the request included); then it goes on
    cut=N             forwarded; only the answer's first N bytes are relayed, then the client
                      connection is closed (an orderly close, not a reset)
    drip=MS           the answer relayed one byte every MS ms
    rewrite=F:V       forwarded; the answer's header field F (tid, protocol, length: 0 to 65535;
                      unit: 0 to 255) is set to V before it is relayed
    duplicate         the answer relayed twice
times=N: how often the rule fires (default 1; 0: every match from now on). skip=K: the first K
requests that match pass this rule untouched (and go on to the rules after it). The rules are
tried in their order in the file; the first that fires decides, so a request gets one fault at
most.

Random faults (for a soak): with --rate R (0 to 1) each request gets a fault with probability R,
its kind drawn from --kinds (action names without parameters; all of them by default) and its
parameters from a generator seeded with --seed (drawn and printed when not given): delays and
stalls of 1 to 3 x --timeout ms (default 300), cuts of 1 to 8 bytes, drips of 1 to 20 ms,
exception codes from 1, 2, 3, 4, 6, 11, 0, 9 and 99, and a rewrite of the unit, protocol id or
length to a value that is wrong whatever the controller answers. The generator is drawn for
every request, so the same seed and the same requests give the same faults. A rule that fires
takes precedence over the random fault.

Standard output, one line per event, line-buffered; US is the monotonic clock in microseconds
(time.monotonic_ns() // 1000, the clock of modbus_controller.py's write lines):
    listening PORT                  once it accepts connections
    rules GEN COUNT                 after each load of the rules file (GEN counts loads from 1)
    seed S                          at the start, in random mode
    open C US                       a client connected
    close C BY US                   the connection pair ended; BY: client, upstream (the
                                    controller closed or refused it) or proxy (a fault)
    fault KIND C Q FC ADDR VALUE US a fault decided for a request, KIND as written in its rule
                                    (exception=2, rewrite=unit:7)
with --log-requests also
    request C Q FC ADDR VALUE US    a request forwarded to the controller, when it is sent
    answer C Q US                   a whole answer written to the client (a proxy's exception
                                    too; Q 0 for an answer no request was waiting for)
SIGTERM and SIGINT end it at once, quietly.

The limit of the model: a request or answer held back (delay, stall) on a connection whose client
has gone meanwhile is dropped, never delivered later, so the proxy never hands the controller a
write the client has given up on. A real network may still deliver such a request after the
client's timeout; a test that needs that case must build it otherwise.
"""

import argparse
import asyncio
import os
import random
import signal
import socket
import struct
import sys
import time

TABLE_OF = {1: "coil", 2: "discrete", 3: "holding", 4: "input",
            5: "coil", 6: "holding", 15: "coil", 16: "holding"}
READS = (1, 2, 3, 4)
WRITES = (5, 6, 15, 16)
TABLES = ("coil", "discrete", "input", "holding")
WRITABLE = ("coil", "holding")
PLAIN = ("reset", "reset-after", "drop", "swallow", "duplicate")
TIMED = ("delay", "delay-answer", "stall", "drip")
KINDS = PLAIN + TIMED + ("exception", "cut", "rewrite")
FIELDS = {"tid": (0, 0xFFFF), "protocol": (0, 0xFFFF), "length": (0, 0xFFFF), "unit": (0, 0xFF)}
RANDOM_EXCEPTIONS = (1, 2, 3, 4, 6, 11, 0, 9, 99)


def now_us():
    return time.monotonic_ns() // 1000


def emit(*words):
    print(*words, flush=True)


class Request:
    """One request as the client framed it."""

    def __init__(self, connection, seq, frame):
        self.connection = connection
        self.seq = seq
        self.frame = frame
        self.tid = frame[0:2]
        self.unit = frame[6] if len(frame) > 6 else 0
        pdu = frame[7:]
        self.fc = pdu[0] if pdu else -1
        self.table = TABLE_OF.get(self.fc)
        self.address = -1
        self.quantity = 0
        self.values = []
        if self.fc in READS and len(pdu) >= 5:
            self.address, self.quantity = struct.unpack(">HH", pdu[1:5])
        elif self.fc in (5, 6) and len(pdu) >= 5:
            self.address, word = struct.unpack(">HH", pdu[1:5])
            if self.fc == 5:
                word = {0xFF00: 1, 0: 0}.get(word, word)
            self.quantity = 1
            self.values = [word]
        elif self.fc in (15, 16) and len(pdu) >= 6:
            self.address, self.quantity = struct.unpack(">HH", pdu[1:5])
            data = pdu[6:6 + pdu[5]]
            if self.fc == 15:
                self.values = [(data[i // 8] >> (i % 8)) & 1
                               for i in range(self.quantity) if i // 8 < len(data)]
            else:
                self.values = [struct.unpack(">H", data[i:i + 2])[0]
                               for i in range(0, len(data) - 1, 2)][:self.quantity]
        if self.fc in READS:
            self.value = self.quantity if self.address >= 0 else -1
        else:
            self.value = self.values[0] if self.values else -1
        self.fault = None  # (kind, action, parameter) once decided

    def written_at(self, address):
        """The value this request writes to object `address` of its table, or None."""
        offset = address - self.address
        if self.fc not in WRITES or not 0 <= offset < len(self.values):
            return None
        return self.values[offset]

    def words(self):
        return f"{self.connection} {self.seq} {self.fc} {self.address} {self.value}"

    def expected_answer_length(self):
        """The MBAP length of a normal answer to this request, or None."""
        if self.fc in (1, 2):
            return 3 + (self.quantity + 7) // 8
        if self.fc in (3, 4):
            return 3 + 2 * self.quantity
        if self.fc in WRITES:
            return 6
        return None


class RuleError(Exception):
    pass


def parse_int(text, low, high, what):
    try:
        number = int(text, 10)
    except ValueError:
        raise RuleError(f"{what} is not a whole number: {text!r}") from None
    if not low <= number <= high:
        raise RuleError(f"{what} {number} is not between {low} and {high}")
    return number


def parse_action(text):
    """(name, parameter) of an action token."""
    name, has_value, value = text.partition("=")
    if name in PLAIN:
        if has_value:
            raise RuleError(f"{name} takes no value")
        return name, None
    if name not in KINDS:
        raise RuleError(f"unknown action {text!r}")
    if not has_value:
        raise RuleError(f"{name} needs a value ({name}=...)")
    if name == "exception":
        return name, parse_int(value, 0, 255, "the exception code")
    if name == "cut":
        return name, parse_int(value, 0, 65535, "the byte count")
    if name == "rewrite":
        field, colon, number = value.partition(":")
        if field not in FIELDS or not colon:
            raise RuleError(f"rewrite takes FIELD:VALUE, FIELD one of {', '.join(FIELDS)}")
        return name, (field, parse_int(number, *FIELDS[field], f"the {field}"))
    return name, parse_int(value, 0, 3600000, "the milliseconds")


class Rule:
    def __init__(self, line):
        words = line.split()
        if len(words) < 2:
            raise RuleError("a rule is MATCH ACTION [times=N] [skip=K]")
        self.parse_match(words[0])
        self.kind = words[1]
        self.action, self.parameter = parse_action(words[1])
        self.times = 1
        self.skip = 0
        seen = set()
        for option in words[2:]:
            key, equals, value = option.partition("=")
            if key not in ("times", "skip") or not equals or key in seen:
                raise RuleError(f"unknown or repeated option {option!r}")
            seen.add(key)
            setattr(self, key, parse_int(value, 0, 2**31, key))
        self.forever = self.times == 0

    def parse_match(self, text):
        parts = text.split(":")
        self.direction = parts[0]
        self.table = self.address = self.value = None
        if self.direction not in ("any", "read", "write") or \
                (self.direction == "any" and len(parts) > 1) or \
                (self.direction == "read" and len(parts) > 2) or len(parts) > 3:
            raise RuleError(f"unknown match {text!r}")
        if len(parts) > 1:
            self.table = parts[1]
            allowed = TABLES if self.direction == "read" else WRITABLE
            if self.table not in allowed:
                raise RuleError(f"a {self.direction} table is one of {', '.join(allowed)}, "
                                f"not {self.table!r}")
        if len(parts) > 2:
            address, equals, value = parts[2].partition("=")
            self.address = parse_int(address, 0, 65535, "the address")
            if equals:
                if self.table == "coil":
                    self.value = parse_int(value, 0, 1, "a coil's value")
                else:
                    self.value = parse_int(value, -32768, 65535, "a register's value") % 65536

    def matches(self, request):
        if self.direction == "any":
            return True
        if request.fc not in (READS if self.direction == "read" else WRITES):
            return False
        if self.table is not None and request.table != self.table:
            return False
        if self.address is None:
            return True
        written = request.written_at(self.address)
        return written is not None and (self.value is None or written == self.value)

    def decide(self, request):
        """Whether this rule fires for `request`, counting its skips and firings."""
        if (not self.forever and self.times == 0) or not self.matches(request):
            return False
        if self.skip > 0:
            self.skip -= 1
            return False
        if not self.forever:
            self.times -= 1
        return True


class RulesFile:
    """The rules in force, loaded again whenever the file changes."""

    def __init__(self, path):
        self.path = path
        self.rules = []
        self.generation = 0
        self.seen = None  # the file's status at the last look; None: missing
        self.loaded = None  # (device, inode, text) of the last load; None: missing

    def status(self):
        try:
            st = os.stat(self.path)
        except OSError:
            return None
        return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)

    def poll(self):
        status = self.status()
        if status == self.seen:
            return
        self.seen = status
        content = None
        if status is not None:
            try:
                with open(self.path, encoding="utf-8") as f:
                    content = (status[0], status[1], f.read())
            except (OSError, UnicodeDecodeError):
                content = (status[0], status[1], "")
        # A rename over the file changes the replaced file's status too (its link count and
        # change time) while it is still seen under the name: the same file with the same text
        # is no new load, which would give its rules fresh counts.
        if content == self.loaded:
            return
        self.loaded = content
        self.generation += 1
        rules = []
        for number, line in enumerate(content[2].splitlines() if content else [], 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            try:
                rules.append(Rule(line))
            except RuleError as error:
                self.rules = []
                emit(f"rules {self.generation} error line {number}: {error}")
                return
        self.rules = rules
        emit(f"rules {self.generation} {len(rules)}")

    def decide(self, request):
        for rule in self.rules:
            if rule.decide(request):
                return rule.kind, rule.action, rule.parameter
        return None


class RandomFaults:
    def __init__(self, seed, rate, kinds, timeout_ms):
        self.generator = random.Random(seed)
        self.rate = rate
        self.kinds = kinds
        self.timeout_ms = timeout_ms

    def decide(self, request):
        g = self.generator
        if g.random() >= self.rate:
            return None
        action = g.choice(self.kinds)
        if action in PLAIN:
            return action, action, None
        if action in ("delay", "delay-answer", "stall"):
            parameter = g.randint(1, 3 * self.timeout_ms)
        elif action == "drip":
            parameter = g.randint(1, 20)
        elif action == "cut":
            parameter = g.randint(1, 8)
        elif action == "exception":
            parameter = g.choice(RANDOM_EXCEPTIONS)
        else:
            field = g.choice(("unit", "protocol", "length"))
            if field == "unit":  # the controller answers with the request's unit
                value = (request.unit + g.randint(1, 255)) % 256
            elif field == "protocol":
                value = g.randint(1, 0xFFFF)
            else:  # neither the normal answer's length nor an exception's (3)
                normal = request.expected_answer_length()
                if normal is None:
                    value = g.randint(255, 0xFFFF)
                else:
                    value = g.choice([v for v in (normal - 2, normal - 1, normal + 1, normal + 2)
                                      if v >= 0 and v != 3])
            parameter = (field, value)
        kind = f"{action}={parameter[0]}:{parameter[1]}" if action == "rewrite" \
            else f"{action}={parameter}"
        return kind, action, parameter


def frames(buffer):
    """Takes every whole MBAP frame off the front of `buffer`."""
    while len(buffer) >= 6:
        total = 6 + struct.unpack(">H", buffer[4:6])[0]
        if len(buffer) < total:
            return
        frame = bytes(buffer[:total])
        del buffer[:total]
        yield frame


class Held:
    """Something waiting for its turn in one direction of a connection."""

    def __init__(self, request=None, frame=None, not_before=0.0, what="frame"):
        self.request = request
        self.frame = frame
        self.not_before = not_before  # time.monotonic() seconds
        self.what = what  # frame, exception, reset, close


class Connection:
    def __init__(self, proxy, number, client):
        self.proxy = proxy
        self.number = number
        self.client = client
        self.upstream = None
        self.closed = False
        self.upstream_gone = False
        self.stall_until = 0.0
        self.from_client = bytearray()
        self.from_upstream = bytearray()
        self.waiting = []  # forwarded requests whose answers have not come
        self.to_upstream = asyncio.Queue()
        self.to_client = asyncio.Queue()
        self.connected = asyncio.get_running_loop().create_future()
        self.tasks = [asyncio.create_task(coroutine) for coroutine in
                      (self.connect(), self.send_upstream(), self.send_client())]
        emit(f"open {number} {now_us()}")

    async def connect(self):
        loop = asyncio.get_running_loop()
        try:
            transport, _ = await loop.create_connection(
                lambda: UpstreamSide(self), "127.0.0.1", self.proxy.upstream)
        except OSError:
            self.end("upstream", reset=True)
            return
        if self.closed:
            transport.close()
            return
        self.upstream = transport
        self.connected.set_result(True)

    def client_data(self, data):
        self.from_client += data
        for frame in frames(self.from_client):
            if self.closed:
                return
            self.proxy.seq += 1
            self.request(Request(self.number, self.proxy.seq, frame))

    def request(self, request):
        fault = self.proxy.decide(request)
        request.fault = fault
        if fault is None:
            self.to_upstream.put_nowait(Held(request, request.frame))
            return
        kind, action, parameter = fault
        emit(f"fault {kind} {request.words()} {now_us()}")
        if action == "reset":
            self.end("proxy", reset=True)
        elif action == "swallow":
            pass
        elif action == "exception":
            self.to_upstream.put_nowait(Held(request, what="exception"))
        elif action == "delay":
            self.to_upstream.put_nowait(
                Held(request, request.frame, time.monotonic() + parameter / 1000))
        else:
            if action == "stall":
                self.stall_until = max(self.stall_until, time.monotonic() + parameter / 1000)
            self.to_upstream.put_nowait(Held(request, request.frame))

    def upstream_data(self, data):
        self.from_upstream += data
        for frame in frames(self.from_upstream):
            if self.closed:
                return
            self.answer(frame)

    def answer(self, frame):
        request = next((r for r in self.waiting if r.tid == frame[0:2]),
                       self.waiting[0] if self.waiting else None)
        if request is None:
            self.to_client.put_nowait(Held(None, frame))
            return
        self.waiting.remove(request)
        action, parameter = request.fault[1:] if request.fault else (None, None)
        if action == "drop":
            return
        if action == "reset-after":
            self.to_client.put_nowait(Held(request, what="reset"))
            return
        not_before = time.monotonic() + parameter / 1000 if action == "delay-answer" else 0.0
        if action == "rewrite":
            field, value = parameter
            if field == "unit":
                if len(frame) > 6:
                    frame = frame[:6] + bytes([value]) + frame[7:]
            else:
                at = {"tid": 0, "protocol": 2, "length": 4}[field]
                frame = frame[:at] + struct.pack(">H", value) + frame[at + 2:]
        self.to_client.put_nowait(Held(request, frame, not_before))

    def lost_upstream(self):
        if not self.upstream_gone and not self.closed:
            self.upstream_gone = True
            self.to_client.put_nowait(Held(what="close"))

    async def hold(self, not_before):
        """Waits until `not_before` and past any stall; whether the connection still stands."""
        while not self.closed:
            wait = max(not_before, self.stall_until) - time.monotonic()
            if wait <= 0:
                return True
            await asyncio.sleep(wait)
        return False

    async def send_upstream(self):
        await self.connected
        while True:
            held = await self.to_upstream.get()
            if not await self.hold(held.not_before):
                return
            request = held.request
            if held.what == "exception":
                fc = request.fc & 0x7F if request.fc >= 0 else 0
                answer = request.tid + struct.pack(">HHBBB", 0, 3, request.unit, fc | 0x80,
                                                   request.fault[2])
                self.to_client.put_nowait(Held(request, answer))
            elif not self.upstream_gone:
                self.upstream.write(held.frame)
                self.waiting.append(request)
                if self.proxy.log_requests:
                    emit(f"request {request.words()} {now_us()}")

    async def send_client(self):
        while True:
            held = await self.to_client.get()
            if not await self.hold(held.not_before):
                return
            if held.what == "close":
                self.end("upstream")
                return
            if held.what == "reset":
                self.end("proxy", reset=True)
                return
            request = held.request
            action, parameter = request.fault[1:] if request and request.fault else (None, None)
            if action == "cut":
                self.client.write(held.frame[:parameter])
                self.end("proxy")
                return
            if action == "drip":
                for i, byte in enumerate(held.frame):
                    if i > 0:
                        await asyncio.sleep(parameter / 1000)
                    if not await self.hold(0.0):
                        return
                    self.client.write(bytes([byte]))
            else:
                self.client.write(held.frame)
            self.answered(request)
            if action == "duplicate":
                self.client.write(held.frame)
                self.answered(request)

    def answered(self, request):
        if self.proxy.log_requests:
            emit(f"answer {self.number} {request.seq if request else 0} {now_us()}")

    def end(self, by, reset=False):
        """Ends the pair once: `by` says who ended it; `reset` resets the client connection."""
        if self.closed:
            return
        self.closed = True
        emit(f"close {self.number} {by} {now_us()}")
        current = asyncio.current_task()
        for task in self.tasks:
            if task is not current:
                task.cancel()
        if reset:
            sock = self.client.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.client.abort()
        else:
            self.client.close()  # what was written goes out first
        if self.upstream is not None:
            self.upstream.close()


class ClientSide(asyncio.Protocol):
    def __init__(self, proxy):
        self.proxy = proxy
        self.connection = None

    def connection_made(self, transport):
        self.proxy.connections += 1
        self.connection = Connection(self.proxy, self.proxy.connections, transport)

    def data_received(self, data):
        self.connection.client_data(data)

    def eof_received(self):
        self.connection.end("client")

    def connection_lost(self, exc):
        self.connection.end("client")


class UpstreamSide(asyncio.Protocol):
    def __init__(self, connection):
        self.connection = connection

    def data_received(self, data):
        self.connection.upstream_data(data)

    def eof_received(self):
        self.connection.lost_upstream()

    def connection_lost(self, exc):
        self.connection.lost_upstream()


class Proxy:
    def __init__(self, args):
        self.upstream = args.upstream
        self.log_requests = args.log_requests
        self.connections = 0
        self.seq = 0
        self.rules = RulesFile(args.rules) if args.rules else None
        self.watcher = None  # the task that follows the rules file
        self.random = None
        if args.rate is not None or args.seed is not None:
            seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "big")
            emit(f"seed {seed}")
            self.random = RandomFaults(seed, args.rate or 0.0, args.kinds, args.timeout)

    def decide(self, request):
        drawn = self.random.decide(request) if self.random else None
        ruled = self.rules.decide(request) if self.rules else None
        return ruled or drawn

    async def watch_rules(self):
        while True:
            self.rules.poll()
            await asyncio.sleep(0.005)


def kinds_list(text):
    kinds = [k for k in text.split(",") if k]
    unknown = [k for k in kinds if k not in KINDS]
    if unknown or not kinds:
        raise argparse.ArgumentTypeError(f"kinds are some of {','.join(KINDS)}")
    return kinds


def rate(text):
    value = float(text)
    if not 0.0 <= value <= 1.0:
        raise argparse.ArgumentTypeError("the rate is between 0 and 1")
    return value


async def serve(args):
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    proxy = Proxy(args)
    if proxy.rules:
        proxy.rules.poll()
        proxy.watcher = asyncio.create_task(proxy.watch_rules())
    server = await loop.create_server(lambda: ClientSide(proxy), "127.0.0.1", args.listen,
                                      reuse_address=True)
    emit(f"listening {server.sockets[0].getsockname()[1]}")
    await stop.wait()
    # Ends at once: connections still open and tasks still waiting are of no interest.
    sys.stdout.flush()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description="A Modbus TCP proxy that injects faults.")
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--listen", type=int, default=0)
    parser.add_argument("--rules")
    parser.add_argument("--log-requests", action="store_true")
    parser.add_argument("--seed", type=int)
    parser.add_argument("--rate", type=rate)
    parser.add_argument("--kinds", type=kinds_list, default=list(KINDS))
    parser.add_argument("--timeout", type=int, default=300)
    args = parser.parse_args()
    if args.timeout < 1:
        parser.error("--timeout is at least 1 ms")
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
