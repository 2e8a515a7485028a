#!/usr/bin/env python3
"""Checks an ARM64 image's code as a binary analyser would, from
llvm-objdump's disassembly and llvm-readobj's unwind listing:

- every indirect branch (blr, br) of the library's own goes to a target that
  the guard's check routine passed: the branch register must hold the very
  value that was in x15 when the routine was called (followed through
  register copies and stack spills, along every path that reaches the
  branch), or a function loaded from the import table; the default dispatch
  routine alone branches to x15 itself;
- no import thunk is left unused;
- some function reads the stack cookie the load configuration names, and a
  corrupted cookie ends the process through __fastfail;
- every function that sets up a frame links it into the frame-pointer chain,
  in its code and in its unwind data, and has unwind data.

  arm64_image_check.py DISASSEMBLY UNWIND --check-pointer VA --iat VA SIZE --cookie VA
      [--entry VA]...
Prints one FAIL line per fault; exits 1 if there is one.
"""
import argparse
import re
import sys

GENERAL = [f"x{i}" for i in range(31)]
NO_DEFINITION = {
    "str", "strb", "strh", "stp", "stur", "sturb", "sturh", "stlr", "stlrb", "stlrh", "stnp",
    "cmp", "cmn", "tst", "ccmp", "ccmn", "fcmp", "fccmp", "b", "bl", "blr", "br", "ret", "cbz",
    "cbnz", "tbz", "tbnz", "nop", "brk", "dmb", "dsb", "isb", "msr", "prfm", "hint", "udf",
    "st1", "st2", "st3", "st4", "stxr", "stlxr",
}
# What the guard's check routine keeps: the argument registers, x8 and x15
# (the target); it may change the other temporaries and the link register.
CHECK_CLOBBERS = ["x9", "x10", "x11", "x12", "x13", "x14", "x16", "x17", "x30"]
CALL_CLOBBERS = [f"x{i}" for i in range(19)] + ["x30"]


def register(operand):
    """The x-register an operand names (w registers alias them), or None."""
    m = re.fullmatch(r"([xw])(\d+)", operand.strip())
    if m and int(m.group(2)) <= 30:
        return "x" + m.group(2)
    if operand.strip() in ("lr", "x30", "w30"):
        return "x30"
    if operand.strip() in ("fp", "x29", "w29"):
        return "x29"
    return None


def split_operands(text):
    """Operands split at top-level commas (not inside [] or {})."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "[{":
            depth += 1
        elif ch in "]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def number(text):
    """An immediate (#0x10, #-8) or a branch target (0x180001c10 <name+0x10>)."""
    text = text.split("<")[0].strip().lstrip("#")
    return int(text, 0)


class Value:
    """What a register or stack slot holds: an identity (equal identities
    are the same value), whether the check routine passed it, what it is
    known to be ('guard': the check routine; 'import': an imported
    function) and its constant, where known."""

    __slots__ = ("identity", "checked", "kind", "constant")

    def __init__(self, identity, checked=False, kind=None, constant=None):
        self.identity, self.checked, self.kind, self.constant = identity, checked, kind, constant

    def key(self):
        return (self.identity, self.checked, self.kind, self.constant)


class State:
    __slots__ = ("registers", "stack_offset", "slots")

    def __init__(self, registers, stack_offset, slots):
        self.registers, self.stack_offset, self.slots = registers, stack_offset, slots

    def copy(self):
        return State(dict(self.registers), self.stack_offset, dict(self.slots))

    def key(self):
        return (tuple(sorted((r, v.key()) for r, v in self.registers.items())), self.stack_offset,
                tuple(sorted((o, v.key()) for o, v in self.slots.items())))


def entry_state(address):
    return State({r: Value(("entry", address, r)) for r in GENERAL}, 0, {})


def join(a, b, address):
    """What holds on both paths. Registers and slots that hold one value on
    each path hold one value after the join: a value the two paths name
    differently gets a name of its own, the same for all that held it."""
    places = [("r", r) for r in GENERAL]
    same_frame = a.stack_offset is not None and a.stack_offset == b.stack_offset
    if same_frame:
        places += [("s", o) for o in sorted(a.slots) if o in b.slots]

    def held(state, place):
        return state.registers[place[1]] if place[0] == "r" else state.slots[place[1]]

    groups = {}
    for place in places:
        pair = (held(a, place).identity, held(b, place).identity)
        groups.setdefault(pair, []).append(place)
    registers, slots = {}, {}
    for (first, second), members in groups.items():
        identity = first if first == second else ("join", address, min(members))
        for place in members:
            x, y = held(a, place), held(b, place)
            value = Value(identity, x.checked and y.checked, x.kind if x.kind == y.kind else None,
                          x.constant if x.constant == y.constant else None)
            if place[0] == "r":
                registers[place[1]] = value
            else:
                slots[place[1]] = value
    return State(registers, a.stack_offset if same_frame else None, slots)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("disassembly")
    parser.add_argument("unwind")
    parser.add_argument("--check-pointer", type=lambda s: int(s, 0), required=True)
    parser.add_argument("--iat", nargs=2, type=lambda s: int(s, 0), required=True)
    parser.add_argument("--cookie", type=lambda s: int(s, 0), required=True)
    parser.add_argument("--entry", action="append", type=lambda s: int(s, 0), default=[])
    args = parser.parse_args()
    iat_start, iat_size = args.iat
    failures = []

    code = {}
    order = []
    with open(args.disassembly) as listing:
        for line in listing:
            m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
            if not m or m.group(2).startswith("<"):
                continue
            address = int(m.group(1), 16)
            operands = m.group(3).split("//")[0].strip()
            code[address] = (m.group(2), split_operands(operands))
            order.append(address)
    following = {a: b for a, b in zip(order, order[1:])}

    functions = []
    with open(args.unwind) as listing:
        text = listing.read()
    for block in re.split(r"\n\s*RuntimeFunction \{", text)[1:]:
        start = int(re.search(r"Function: (0x[0-9A-Fa-f]+)", block).group(1), 16)
        length = int(re.search(r"FunctionLength: (\d+)", block).group(1))
        packed = re.search(r"\bCR: (\d+)", block)
        if packed:
            frame_size = int(re.search(r"FrameSize: (\d+)", block).group(1))
            chained = packed.group(1) == "3"
            has_frame = frame_size > 0
        else:
            prologue = re.search(r"Prologue \[(.*?)\]", block, re.S).group(1)
            steps = [s for s in re.findall(r";\s*(.+)", prologue) if s.strip() not in ("end", "nop")]
            chained = any(re.match(r"(mov fp, sp|add fp, sp)", s) for s in steps)
            has_frame = bool(steps)
        functions.append((start, length, chained, has_frame))
    if not functions:
        failures.append("the image has no unwind data")

    def function_of(address):
        for start, length, _, _ in functions:
            if start <= address < start + length:
                return start
        return None

    # The frame chain, in the unwind data and in the code.
    for start, length, chained, has_frame in functions:
        if has_frame and not chained:
            failures.append(f"the function at {start:#x} sets up a frame outside the frame-pointer "
                            "chain (its unwind data)")
        if start not in code:
            failures.append(f"unwind data names {start:#x}, where no instruction starts")
    for address in order:
        mnemonic, operands = code[address]
        saves_frame = mnemonic == "stp" and len(operands) >= 2 and register(operands[0]) == "x29" \
            and register(operands[1]) == "x30"
        allocates = mnemonic == "sub" and operands[:2] == ["sp", "sp"]
        if not (saves_frame or allocates):
            continue
        if function_of(address) is None:
            failures.append(f"{address:#x}: sets up a frame in code without unwind data")
        if saves_frame:
            linked = False
            at = address
            for _ in range(4):
                at = following.get(at)
                if at is None:
                    break
                m2, o2 = code[at]
                if (m2 == "mov" and o2[:2] == ["x29", "sp"]) or \
                        (m2 == "add" and o2[:2] == ["x29", "sp"]):
                    linked = True
                    break
            if not linked:
                failures.append(f"{address:#x}: saves x29 and x30 but does not link x29 to the frame")

    # Where the dataflow starts: every function the unwind data names, the
    # given entries (exports, guard targets) and every direct call's target.
    entries = {start for start, _, _, _ in functions} | set(args.entry)
    for address in order:
        mnemonic, operands = code[address]
        if mnemonic == "bl":
            entries.add(number(operands[0]))
    states = {}
    work = []
    for entry in sorted(entries):
        if entry in code:
            states[entry] = entry_state(entry)
            work.append(entry)

    unguarded = {}
    default_dispatch = []
    cookie_reads = set()
    thunk_starts = {}
    def fresh(address, reg):
        return Value(("def", address, reg))

    def define(state, reg, value):
        if reg is not None and reg in state.registers:
            state.registers[reg] = value

    def memory_operand(text):
        """(base register or 'sp', offset, writeback: 'pre' or 'post' or None)."""
        m = re.fullmatch(r"\[(\w+)(?:,\s*#?(-?(?:0x)?[0-9a-fA-F]+))?\](!?)", text.strip())
        if not m:
            return None
        base = m.group(1)
        base = "sp" if base == "sp" else register(base)
        offset = number(m.group(2)) if m.group(2) else 0
        return base, offset, "pre" if m.group(3) else None

    def propagate(target, state):
        if target not in code:
            return
        if target in states:
            joined = join(states[target], state, target)
            if joined.key() == states[target].key():
                return
            states[target] = joined
        else:
            states[target] = state
        work.append(target)

    def next_unreached():
        """The first instruction no path reached, other than padding: code
        that only a pointer reaches (the guard's default routines) starts a
        flow of its own."""
        for address in order:
            if address not in states and code[address][0] not in ("udf", "nop"):
                return address
        return None

    while True:
        if not work:
            start = next_unreached()
            if start is None:
                break
            states[start] = entry_state(start)
            work.append(start)
        address = work.pop()
        state = states[address].copy()
        mnemonic, operands = code[address]
        successors = []
        falls_through = True

        if mnemonic in ("ldr", "ldur", "ldar", "ldp", "ldrsw", "ldrb", "ldrh", "ldapr"):
            memory = None
            post = None
            index = 2 if mnemonic == "ldp" else 1
            if len(operands) > index:
                memory = memory_operand(operands[index])
                if len(operands) > index + 1:
                    post = number(operands[index + 1])
            destinations = [register(o) for o in operands[:index]]
            if memory and memory[0] == "sp" and state.stack_offset is not None:
                offset = state.stack_offset + (memory[1] if post is None else 0)
                if memory[2] == "pre":
                    state.stack_offset += memory[1]
                for k, reg in enumerate(destinations):
                    slot = offset + 8 * k
                    value = state.slots.get(slot) if mnemonic in ("ldr", "ldur", "ldp") and \
                        operands[k].startswith("x") else None
                    define(state, reg, value if value is not None else fresh(address, reg))
                if post is not None:
                    state.stack_offset += post
            elif memory and memory[0] == "sp":
                for reg in destinations:
                    define(state, reg, fresh(address, reg))
            else:
                base = state.registers.get(memory[0]) if memory else None
                loaded = None
                if base is not None and base.constant is not None and post is None:
                    where = base.constant + memory[1]
                    if where == args.cookie:
                        cookie_reads.add(address)
                    if mnemonic == "ldr" and operands[0].startswith("x"):
                        if where == args.check_pointer:
                            loaded = Value(("def", address, destinations[0]), kind="guard")
                        elif iat_start <= where < iat_start + iat_size:
                            loaded = Value(("def", address, destinations[0]), kind="import")
                for k, reg in enumerate(destinations):
                    define(state, reg, loaded if (k == 0 and loaded) else fresh(address, reg))
                if memory and (memory[2] == "pre" or post is not None):
                    define(state, memory[0], fresh(address, memory[0]))
        elif mnemonic in ("str", "stur", "stp", "strb", "strh", "sturb", "sturh") and \
                state.stack_offset is not None and operands:
            index = 2 if mnemonic == "stp" else 1
            memory = memory_operand(operands[index]) if len(operands) > index else None
            post = number(operands[index + 1]) if len(operands) > index + 1 else None
            if memory and memory[0] == "sp":
                if memory[2] == "pre":
                    state.stack_offset += memory[1]
                    offset = state.stack_offset
                else:
                    offset = state.stack_offset + (memory[1] if post is None else 0)
                width = {"x": 8, "w": 4, "q": 16, "d": 8, "s": 4, "h": 2, "b": 1}.get(
                    operands[0][0], 16)
                if mnemonic in ("strb", "sturb"):
                    width = 1
                elif mnemonic in ("strh", "sturh"):
                    width = 2
                for k in range(index):
                    source = register(operands[k])
                    slot = offset + width * k
                    # A store over part of a slot leaves no whole value there.
                    for o in list(state.slots):
                        if o < slot + width and slot < o + 8:
                            del state.slots[o]
                    if source is not None and width == 8:
                        state.slots[slot] = state.registers[source]
                    else:
                        state.slots.pop(slot, None)
                if post is not None:
                    state.stack_offset += post
            else:
                # A store through another register may land in a slot.
                state.slots = {}
                if memory and (memory[2] == "pre" or post is not None):
                    define(state, memory[0], fresh(address, memory[0]))
        elif mnemonic in ("sub", "add") and operands[:2] == ["sp", "sp"] and len(operands) == 3 \
                and operands[2].startswith("#"):
            if state.stack_offset is not None:
                amount = number(operands[2])
                state.stack_offset += -amount if mnemonic == "sub" else amount
        elif operands and operands[0] == "sp":
            # Any other change of sp: the slots can no longer be followed.
            state.stack_offset = None
            state.slots = {}
        elif mnemonic == "mov" and len(operands) == 2 and register(operands[0]) and \
                register(operands[1]) and operands[0][0] == "x" and operands[1][0] == "x":
            define(state, register(operands[0]), state.registers[register(operands[1])])
        elif mnemonic == "adrp":
            define(state, register(operands[0]),
                   Value(("def", address, "page"), constant=number(operands[1])))
        elif mnemonic == "add" and len(operands) == 3 and operands[2].startswith("#") and \
                register(operands[1]) and operands[0][0] == "x":
            base = state.registers[register(operands[1])]
            constant = base.constant + number(operands[2]) if base.constant is not None else None
            define(state, register(operands[0]), Value(("def", address, "add"), constant=constant))
        elif mnemonic in ("blr", "br"):
            target = register(operands[0])
            value = state.registers[target]
            if mnemonic == "blr" and value.kind == "guard":
                passed = state.registers["x15"].identity
                for reg, held in state.registers.items():
                    if held.identity == passed:
                        state.registers[reg] = Value(held.identity, True, held.kind, held.constant)
                for slot, held in state.slots.items():
                    if held.identity == passed:
                        state.slots[slot] = Value(held.identity, True, held.kind, held.constant)
                for reg in CHECK_CLOBBERS + [target]:
                    if reg != "x15":
                        define(state, reg, fresh(address, reg))
            else:
                if not (value.checked or value.kind == "import"):
                    if mnemonic == "br" and target == "x15" and value.identity[0] == "entry" and \
                            value.identity[2] == "x15":
                        default_dispatch.append(address)
                    else:
                        unguarded[address] = f"{address:#x}: {mnemonic} {operands[0]}"
                if mnemonic == "blr":
                    for reg in CALL_CLOBBERS:
                        define(state, reg, fresh(address, reg))
                    state.slots = {}
                else:
                    falls_through = False
                    if value.kind == "import" and target == "x16":
                        thunk_starts.setdefault(address, None)
        elif mnemonic == "bl":
            for reg in CALL_CLOBBERS:
                define(state, reg, fresh(address, reg))
            # The callee may write any slot whose address got out.
            state.slots = {}
        elif mnemonic == "b":
            successors.append(number(operands[0]))
            falls_through = False
        elif mnemonic.startswith("b.") or mnemonic in ("cbz", "cbnz", "tbz", "tbnz"):
            successors.append(number(operands[-1]))
        elif mnemonic in ("ret", "brk", "udf"):
            falls_through = False
        elif mnemonic not in NO_DEFINITION and operands:
            reg = register(operands[0])
            if reg is not None:
                define(state, reg, fresh(address, reg))
            if mnemonic in ("ldxp", "ldaxp", "casp") and len(operands) > 1:
                define(state, register(operands[1]), fresh(address, "pair"))
        if mnemonic in ("stxr", "stlxr") and operands:
            define(state, register(operands[0]), fresh(address, operands[0]))

        if falls_through and address in following:
            successors.append(following[address])
        for successor in successors:
            propagate(successor, state.copy())

    for address in sorted(unguarded):
        failures.append("an indirect branch that bypasses the guard: " + unguarded[address])
    if len(default_dispatch) > 1:
        failures.append("more than one branch to x15 outside a guarded path: " +
                        ", ".join(f"{a:#x}" for a in default_dispatch))
    if not cookie_reads:
        failures.append(f"no function reads the stack cookie at {args.cookie:#x}")
    # The cookie's failure routine ends the process at once: __fastfail
    # (brk #0xf003) with FAST_FAIL_STACK_COOKIE_CHECK_FAILURE (2) in x0.
    previous = {b: a for a, b in following.items()}
    fast_fails = [a for a in order if code[a] == ("brk", ["#0xf003"]) and
                  previous.get(a) in code and code[previous[a]][0] == "mov" and
                  code[previous[a]][1][:1] in (["w0"], ["x0"]) and
                  number(code[previous[a]][1][1]) == 2]
    if not fast_fails:
        failures.append("no fail-fast for a corrupted stack cookie (mov w0, #2; brk #0xf003)")
    # lld-link's import thunks: adrp x16; ldr x16, [x16, ...]; br x16, each
    # the target of some direct call or branch.
    targets = set()
    for address in order:
        mnemonic, operands = code[address]
        if mnemonic in ("b", "bl") or mnemonic.startswith("b."):
            targets.add(number(operands[-1]))
    for address in order:
        mnemonic, operands = code[address]
        if mnemonic == "adrp" and register(operands[0]) == "x16":
            second = following.get(address)
            third = following.get(second) if second else None
            if third and code[second][0] == "ldr" and code[third] == ("br", ["x16"]):
                if address not in targets:
                    failures.append(f"an unused import thunk at {address:#x}")
    for failure in failures:
        print("FAIL: " + failure)
    checked = sum(1 for a in order if code[a][0] in ("blr", "br"))
    if not failures:
        print(f"arm64 code ok: {checked} indirect branches, {len(cookie_reads)} cookie reads, "
              f"{len(functions)} functions with unwind data")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
