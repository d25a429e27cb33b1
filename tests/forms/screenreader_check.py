"""What a blind user hears from the window program: Orca, the screen reader, runs against it with
its speech going through speech-dispatcher to a file instead of a sound card, and xdotool plays the
keys. The window's own state, read over the AT-SPI bus, says what should be heard.

Run by run_in_x.sh (Xvfb, openbox, a private D-Bus session) as
    run_in_x.sh - python3 screenreader_check.py PROGRAM
It starts the speech server, Orca and then the program itself. Exits 77 (skipped) where Orca,
speech-dispatcher, its generic output module or xdotool is missing. MORVANE_ORCA_DEBUG_FILE, when
set, names the file for Orca's own debug log (kept in the work folder otherwise)."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from atspi_tree import descendants, find_app

SKIP = 77
GENERIC_MODULE = "/usr/lib/speech-dispatcher-modules/sd_generic"
SHORT_RUN = 10  # the default Num
# Long runs as Num and Length: a long list, the most rows of the longest passwords that finish in
# seconds, and the most rows a run may make; and whether the list is then entered and walked.
LONG_RUNS = [(100000, 8, True), (1000000, 64, True), (10000000, 1, False)]
# How soon the list must be heard, however long it is, once the focus enters it, and after a key
# that moves in it (a bound that allows for a busy machine): a screen reader that asks every row
# about itself is silent for minutes, and with it the whole desktop.
ENTRY_PROMPT = 1.0
STEP_PROMPT = 5.0

# The mask buttons by caption, with what a listener should hear them called.
MASK_BUTTONS = [
    ("U", "Append an uppercase letter"),
    ("L", "Append a lowercase letter"),
    ("N", "Append a digit"),
    ("S", "Append a special character"),
    ("?", "Append a character of the ticked classes"),
    ("<-", "Delete the last character"),
    ("C", "Clear the mask"),
]


def skip_unless_tools():
    missing = [tool for tool in ("orca", "speech-dispatcher", "xdotool") if not shutil.which(tool)]
    if not os.path.exists(GENERIC_MODULE):
        missing.append(GENERIC_MODULE)
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("pyatspi")
    if missing:
        print(f"SKIP: no {', '.join(missing)} on this machine", file=sys.stderr)
        sys.exit(SKIP)


class LineFile:
    """A file that another program appends lines to, read from a mark on."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def mark(self):
        return len(self.lines())

    def since(self, mark):
        return self.lines()[mark:]


class Speech(LineFile):
    """What reaches the speech server, one utterance a line, as the output module wrote it."""

    def wait(self, mark, pattern, seconds=20):
        """Polls until the utterances after mark match pattern; returns them, or None."""
        deadline = time.monotonic() + seconds
        while True:
            said = self.since(mark)
            if re.search(pattern, "\n".join(said)):
                return said
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)

    def settle(self, mark, quiet=1.0, seconds=10):
        """Waits until nothing more has been said for quiet seconds; returns what was said."""
        deadline = time.monotonic() + seconds
        said = self.since(mark)
        last_change = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = self.since(mark)
            if now != said:
                said = now
                last_change = time.monotonic()
            elif time.monotonic() - last_change >= quiet:
                break
        return said


def words(text):
    return re.findall(r"[^\s.,;:]+", text)


def key(*names):
    subprocess.run(["xdotool", "key", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "120", text], check=True)


def start_speech_server(work):
    """speech-dispatcher on a private socket whose only output module appends what it is given
    to a file (through the symbol rules of a default set-up, so "?" comes out as it would)."""
    config = os.path.join(work, "speechd")
    os.makedirs(os.path.join(config, "modules"))
    spoken = os.path.join(work, "spoken.txt")
    with open(os.path.join(config, "speechd.conf"), "w") as f:
        f.write('AddModule "file" "sd_generic" "file.conf"\n'
                'DefaultModule file\n'
                'AudioOutputMethod "alsa"\n'
                'AudioALSADevice "null"\n'
                'SymbolsPreproc "char"\n')
        for dictionary in ("gender-neutral", "font-variants", "symbols", "emojis", "orca",
                           "orca-chars"):
            f.write(f'SymbolsPreprocFile "{dictionary}.dic"\n')
    with open(os.path.join(config, "modules", "file.conf"), "w") as f:
        f.write(f'GenericExecuteSynth "printf \'%s\\\\n\' \\\'$DATA\\\' >> {spoken}"\n'
                'AddVoice "en" "MALE1" "en"\n'
                'DefaultVoice "en"\n')
    socket = os.path.join(work, "speechd.sock")
    server = subprocess.Popen(
        ["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config,
         "--socket-path", socket, "--log-dir", work, "--pid-file",
         os.path.join(work, "speechd.pid")],
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "speechd.err"), "w"))
    deadline = time.monotonic() + 30
    while not os.path.exists(socket):
        if server.poll() is not None or time.monotonic() > deadline:
            sys.exit("speech-dispatcher did not start: "
                     + open(os.path.join(work, "speechd.err")).read()[-2000:])
        time.sleep(0.1)
    os.environ["SPEECHD_ADDRESS"] = f"unix_socket:{socket}"
    return server, Speech(spoken)


class Check:
    def __init__(self, speech, app):
        self.speech = speech
        self.failures = []
        frame = next(n for n in descendants(app) if n.getRoleName() == "frame")
        self.nodes = list(descendants(frame))
        self.current = self.node("Current password", "text").queryText()

    def node(self, name, *roles):
        return next(n for n in self.nodes if n.name == name and n.getRoleName() in roles)

    def fail(self, what, said):
        self.failures.append(f"{what}; heard {said!r}")

    def current_password(self):
        return self.current.getText(0, -1)

    def press(self, key_name, until, seconds=20):
        """Presses a key and returns what is then said once pattern until is heard and speech
        has paused; None when until is never heard."""
        mark = self.speech.mark()
        key(key_name)
        if self.speech.wait(mark, until, seconds) is None:
            return None, self.speech.since(mark)
        said = self.speech.settle(mark)
        return said, said

    def field(self, key_name, name, value):
        """Moves to a field by key_name: its text is heard whole, never cut short, and after the
        field's name when that is said (Orca leaves the name out when it has already followed
        the focus there from a caret event)."""
        mark = self.speech.mark()
        key(key_name)
        pattern = rf"\b{re.escape(name)}\b|(^|\s){re.escape(value)}($|[\s.])"
        if self.speech.wait(mark, pattern) is None:
            self.fail(f"{key_name} to {name}: neither it nor its text was heard",
                      self.speech.since(mark))
            return
        said = self.speech.settle(mark, quiet=1.5)
        text = "\n".join(said)
        cut = [word for word in words(text) if word != value and value.startswith(word)]
        if value not in words(text) or cut:
            self.fail(f"{name} holds {value!r}, not heard whole", said)
        elif re.search(rf"\b{re.escape(name)}\b", text):
            after_name = text[text.find(name) + len(name):]
            if value not in words(after_name):
                self.fail(f"{name} holds {value!r}, not heard after its name", said)

    def type_into(self, name, text):
        """Types text into a field that has the focus, and waits until the field holds it: the
        keys come through the X server and a focus moved over the bus can overtake them."""
        type_text(text)
        field = self.node(name, "spin button", "text").queryText()
        deadline = time.monotonic() + 10
        while field.getText(0, -1) != text and time.monotonic() < deadline:
            time.sleep(0.05)
        if field.getText(0, -1) != text:
            self.failures.append(f"typed {text!r} into {name}, which holds "
                                 f"{field.getText(0, -1)!r}")

    def steps(self, name, presses):
        """Each key in a spin field is heard by the new value, once."""
        for key_name, value in presses:
            pattern = rf"(?<!\S){re.escape(value)}(?![^\s.])"
            said, heard = self.press(key_name, pattern, seconds=10)
            if said is None:
                self.fail(f"{key_name} in {name}: the new value {value} was not heard", heard)
                continue
            times = len(re.findall(pattern, "\n".join(said)))
            if times != 1:
                self.fail(f"{key_name} in {name}: the new value {value} heard {times} times",
                          said)

    def row(self, key_name, which, place=None):
        """Moves in the list by key_name: the row selected is heard (with its place, when
        given, as "3 of 10"), within STEP_PROMPT seconds."""
        before = self.current_password()
        mark = self.speech.mark()
        start = time.monotonic()
        key(key_name)
        deadline = start + 20
        while self.current_password() == before and time.monotonic() < deadline:
            time.sleep(0.02)
        selected = self.current_password()
        if selected == before:
            self.fail(f"{key_name} in the list ({which} row): the selection did not move", [])
            return
        pattern = rf"(?s)\b{re.escape(selected)}\b"
        if place is not None:
            pattern += rf".*\b{re.escape(place)}\b"
        self.heard_within(f"{key_name} in the list selects the {which} row {selected!r}",
                          mark, start, pattern, STEP_PROMPT)

    def heard_within(self, what, mark, start, pattern, seconds=ENTRY_PROMPT):
        """pattern is heard within seconds of start; waits for the speech to settle."""
        said = self.speech.wait(mark, pattern, seconds=seconds + 5)
        elapsed = time.monotonic() - start
        if said is None:
            self.fail(f"{what}: not heard", self.speech.settle(mark))
            return
        print(f"{what}: heard after {elapsed:.2f} s", flush=True)
        if elapsed > seconds:
            self.fail(f"{what}: heard after {elapsed:.1f} s, not within {seconds} s", said)
        self.speech.settle(mark)

    def walk_list(self, rows):
        """Enters the list from Num after a run of rows and moves in it; each step is heard at
        once, with the row's place."""
        self.focus("Num", ["spin button", "text"], r"\bNum\b")
        mark = self.speech.mark()
        start = time.monotonic()
        key("Tab")
        self.heard_within(f"Tab into the list of {rows} rows", mark, start,
                          rf"(?s)\bPasswords\b.*\b{rows} items\b")
        self.row("Down", "first", f"1 of {rows}")
        self.field("Tab", "Current password", self.current_password())
        self.enter_list("shift+Tab", self.current_password(), f"1 of {rows}")
        self.row("End", "last", f"{rows} of {rows}")
        self.row("Page_Up", "a page up")
        self.row("Home", "first", f"1 of {rows}")

    def says(self, key_name, what, text):
        """Presses a key on a button whose action tells its outcome: text is heard, once."""
        said, heard = self.press(key_name, rf"\b{re.escape(text)}\b")
        if said is None:
            self.fail(f"{what}: {text!r} was not heard", heard)
            return
        times = len(re.findall(rf"\b{re.escape(text)}\b", "\n".join(said)))
        if times != 1:
            self.fail(f"{what}: {text!r} heard {times} times", said)

    def dialog_field(self, key_name, value):
        """Opens Qt's file dialog, whose "File name:" field is heard whole, then leaves it."""
        mark = self.speech.mark()
        key(key_name)
        if self.speech.wait(mark, rf"\b{re.escape(value[:-1])}") is None:
            self.fail("the file dialog's field: not heard", self.speech.since(mark))
        said = self.speech.settle(mark, quiet=1.5)
        cut = [word for word in words("\n".join(said)) if word != value and value.startswith(word)]
        if value not in words("\n".join(said)) or cut:
            self.fail(f"the file dialog's field holds {value!r}, not heard whole", said)
        mark = self.speech.mark()
        key("Escape")
        if self.speech.wait(mark, r"Save to file push button") is None:
            self.fail("Escape from the file dialog: back on Save to file not heard",
                      self.speech.settle(mark))
        self.speech.settle(mark)

    def enter_list(self, key_name, row, place):
        mark = self.speech.mark()
        start = time.monotonic()
        key(key_name)
        self.heard_within(f"{key_name} into the list: the selected row {row!r}, {place},", mark,
                          start, rf"(?s)\b{re.escape(row)}\b.*\b{re.escape(place)}\b")

    def focus(self, name, roles, until):
        """Moves the focus to a control over the accessibility bus, as a screen reader's user
        can; waits until the screen reader says so."""
        mark = self.speech.mark()
        self.node(name, *roles).queryComponent().grabFocus()
        if self.speech.wait(mark, until) is None:
            self.fail(f"focus to {name}: not heard", self.speech.settle(mark))
        self.speech.settle(mark)

    def button(self, key_name, name):
        said, heard = self.press(key_name, r"push button")
        if said is None:
            self.fail(f"{key_name} to the button {name!r}: no button heard", heard)
            return
        spoken = next(line for line in said if "push button" in line)
        heard_name = spoken[:spoken.find("push button")].strip()
        if heard_name != name:
            self.fail(f"the button {name!r} is heard as {heard_name!r}", said)


class OrcaLog(LineFile):
    """Orca's debug log, which says when events pile up in its queue ("FLOOD?" from 50 waiting,
    "DELUGE!" when it starts dropping them)."""

    def piled_up(self, mark):
        return sorted({line.split(" - ", 1)[-1] for line in self.since(mark)
                       if "FLOOD?" in line or "DELUGE!" in line})[:5]


def run_checks(speech, orca_log, program):
    mark = speech.mark()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([program], env=env)
    try:
        if speech.wait(mark, r"Start push button", 90) is None:
            sys.exit(f"the window's focus on Start was never heard: {speech.since(mark)!r}")
        check = Check(speech, find_app("morvane", 60))

        # Start: the outcome is heard (the count is checked once at the end).
        said, heard = check.press("space", rf"\b{SHORT_RUN} passwords made\b", seconds=30)
        if said is None:
            check.fail("Start: the number of passwords made was not heard", heard)

        # Fields are heard whole; the arrows in Length and Num are heard by their new value.
        check.field("Tab", "Length", "9")
        check.steps("Length", [("Up", "10"), ("Up", "11"), ("Down", "10"), ("Down", "9")])
        # The first step after typing too, where the caret stood at the end of the number.
        for typed, presses in (("16", [("Up", "17"), ("Down", "16")]), ("10", [("Down", "9")])):
            key("ctrl+a")
            check.type_into("Length", typed)
            speech.settle(speech.mark())
            check.steps("Length", presses)
        check.field("Tab", "Num", str(SHORT_RUN))
        check.steps("Num", [("Up", "11"), ("Down", "10"), ("Down", "9"), ("Up", "10")])

        # The list is heard with its size at once, and speaks the row it selects, with its place:
        # the first, each one down to the middle, the last, a page up and down, and the first
        # again.
        mark = speech.mark()
        start = time.monotonic()
        key("Tab")
        check.heard_within(f"Tab into the list of {SHORT_RUN} rows", mark, start,
                           rf"(?s)\bPasswords\b.*\b{SHORT_RUN} items\b")
        check.row("Down", "first", f"1 of {SHORT_RUN}")
        for row in range(1, 5):
            check.row("Down", f"next ({row})", f"{row + 1} of {SHORT_RUN}")
        check.row("End", "last", f"{SHORT_RUN} of {SHORT_RUN}")
        check.row("Page_Up", "a page up")
        check.row("Page_Down", "a page down", f"{SHORT_RUN} of {SHORT_RUN}")
        check.row("Home", "first", f"1 of {SHORT_RUN}")
        check.row("Down", "second", f"2 of {SHORT_RUN}")
        check.field("Tab", "Current password", check.current_password())
        # Back into the list: the selected row is heard, as an arrow key has it said, with its
        # place in the list.
        check.enter_list("shift+Tab", check.current_password(), f"2 of {SHORT_RUN}")
        check.field("Tab", "Current password", check.current_password())

        # Every button is heard by a name that says what it does, and an action whose outcome
        # shows elsewhere says it.
        for name in ("Copy", "Save to file", "About", "Exit"):
            check.button("Tab", name)
            if name == "Copy":
                check.says("space", "Copy", "Copied")
            if name == "Save to file":
                check.dialog_field("space", "passwords")
        check.press("Tab", r"Enumerate check box")
        check.button("Tab", "Defaults")
        check.says("space", "Defaults", "Defaults restored")
        check.press("Tab", r"Special mask check box")
        said, heard = check.press("space", r"\bSpecial mask\b.*\btext\b|\bchecked\b")
        for caption, name in MASK_BUTTONS:
            check.button("Tab", name)
            if caption == "U":
                check.says("space", "the mask's U", "Mask U")
        check.button("Tab", "CharSet")
        check.press("Tab", r"\bSpecial characters\b")
        check.button("Tab", "User list")

        # Long runs: the end is heard however many rows went before, the progress bar's events
        # never pile up in the screen reader's queue, and the list is heard as soon as a short
        # one.
        check.focus("Special mask", ["check box"], r"Special mask check box")
        check.press("space", r"not checked")
        for count, length, walk in LONG_RUNS:
            check.focus("Length", ["spin button", "text"], r"\bLength\b")
            check.type_into("Length", str(length))
            check.focus("Num", ["spin button", "text"], r"\bNum\b")
            check.type_into("Num", str(count))
            check.focus("Start", ["push button"], r"Start push button")
            log_mark = orca_log.mark()
            mark = speech.mark()
            key("space")
            if speech.wait(mark, rf"\b{count} passwords made\b", 240) is None:
                check.fail(f"Start with Num {count}, Length {length}: the end of the run was "
                           "not heard", speech.settle(mark))
            speech.settle(mark, quiet=2)
            piled = orca_log.piled_up(log_mark)
            if piled:
                check.failures.append(f"Start with Num {count}, Length {length}: events piled "
                                      f"up in Orca's queue: {piled}")
            if walk:
                check.walk_list(count)

        # Each Start was heard once, not again.
        speech.settle(mark, quiet=2)
        everything = "\n".join(speech.lines())
        for count in [SHORT_RUN] + [count for count, _, _ in LONG_RUNS]:
            heard = len(re.findall(rf"\b{count} passwords made\b", everything))
            if heard != 1:
                check.failures.append(f"{count} passwords made: heard {heard} times, not once")
        return check.failures
    finally:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()


def main():
    skip_unless_tools()
    if len(sys.argv) != 2:
        sys.exit("usage: screenreader_check.py PROGRAM")
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="morvane-orca-")
    server, speech = start_speech_server(work)
    orca_log = OrcaLog(os.environ.get("MORVANE_ORCA_DEBUG_FILE") or os.path.join(work, "orca.log"))
    orca_command = ["orca", "--user-prefs", os.path.join(work, "orca"),
                    "--debug-file=" + orca_log.path]
    orca = subprocess.Popen(orca_command, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "orca.err"), "w"))
    failures = []
    try:
        if speech.wait(0, r"Screen reader on", 90) is None:
            sys.exit("Orca never said it was on: "
                     + open(os.path.join(work, "orca.err")).read()[-2000:])
        failures = run_checks(speech, orca_log, program)
    finally:
        orca.send_signal(signal.SIGTERM)
        try:
            orca.wait(15)
        except subprocess.TimeoutExpired:
            orca.kill()
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
    if failures:
        for failure in failures:
            print(failure, file=sys.stderr)
        print("everything heard:", file=sys.stderr)
        for line in speech.lines():
            print("  " + line, file=sys.stderr)
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
