"""The part of bench/list_speech that runs in the X server: one build, each number of rows in
turn (see bench/list_speech)."""
import os, signal, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "forms"))
import screenreader_check as sc
from atspi_tree import find_app

LIMIT = float(os.environ.get("LIMIT", "120"))
ECHOES = {"tab", "left shift", "shift", "down", "end"}


def first_utterance(speech, key_name):
    mark = speech.mark()
    start = time.monotonic()
    sc.key(key_name)
    while time.monotonic() - start < LIMIT:
        if any(line.strip().lower() not in ECHOES for line in speech.since(mark)):
            elapsed = f"{time.monotonic() - start:.2f}"
            break
        time.sleep(0.01)
    else:
        elapsed = f">{LIMIT:g}"
    speech.settle(mark, quiet=1.5, seconds=LIMIT)
    return elapsed


sc.skip_unless_tools()
program, counts = sys.argv[1], sys.argv[2:]
work = tempfile.mkdtemp(prefix="morvane-list-speech-")
server, speech = sc.start_speech_server(work)
orca = subprocess.Popen(["orca", "--user-prefs", os.path.join(work, "orca")],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
window = None
try:
    if speech.wait(0, r"Screen reader on", 90) is None:
        sys.exit("Orca never said it was on")
    mark = speech.mark()
    window = subprocess.Popen([program], env=dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
    speech.wait(mark, r"Start push button", 90)
    check = sc.Check(speech, find_app("morvane", 60))
    check.focus("Length", ["spin button", "text"], r"\bLength\b")
    check.type_into("Length", "8")
    for count in counts:
        check.focus("Num", ["spin button", "text"], r"\bNum\b")
        check.type_into("Num", count)
        check.focus("Start", ["push button"], r"Start push button")
        mark = speech.mark()
        sc.key("space")
        speech.wait(mark, rf"\b{count} passwords made\b", 600)
        speech.settle(mark, quiet=2, seconds=600)
        check.focus("Num", ["spin button", "text"], r"\bNum\b")
        times = {"tab": first_utterance(speech, "Tab")}
        first_utterance(speech, "Down")
        first_utterance(speech, "Tab")
        times["shift+tab"] = first_utterance(speech, "shift+Tab")
        times["end"] = first_utterance(speech, "End")
        print(f"{count} rows: " + ", ".join(f"{k} {v} s" for k, v in times.items()), flush=True)
finally:
    if window is not None:
        window.terminate()
    orca.send_signal(signal.SIGTERM)
    try:
        orca.wait(15)
    except subprocess.TimeoutExpired:
        orca.kill()
    server.terminate()
