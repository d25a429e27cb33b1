"""The real window program on a real Wayland compositor: sway headless, run as an unprivileged
user of its own (sway refuses root) with a runtime folder of its own, the program natively on it
(QT_QPA_PLATFORM=wayland), keys played by wtype, the clipboard read by wl-paste.

    wayland_check.py PROGRAM

Run as root; exits 77 (skipped) where root, a tool or Qt's Wayland plugin is missing. With
MORVANE_SCREENSHOT_DIR set, it also saves the main window after Start there (main-wayland.png),
and the whole output with the Save dialog open at scale 2 (save-wayland-scale2.png).

What the program asks of the compositor is read from its own protocol log (WAYLAND_DEBUG=client):
the size and scale of the buffers it draws, and which window it names as the About window's
parent; where sway puts the windows is read over sway's IPC (swaymsg)."""
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

USER = "morvane-wayland"
SKIP = 77
CLIENT_WIDTH, CLIENT_HEIGHT = 519, 214
MAIN_TITLE = "Tavrin (Morvane)"
ABOUT_TITLE = "About Morvane"
APP_ID = "org.example.morvane"
# The program under the sanitizers starts in seconds on a loaded machine, not milliseconds.
WAIT_SECONDS = 90


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def poll(what, probe, seconds=WAIT_SECONDS, interval=0.05):
    """Calls probe until it returns something true, and returns that; fails after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)
        interval = min(interval * 1.5, 0.5)


class Session:
    """sway headless as USER in a folder of its own; everything started here ends in close()."""

    def __init__(self):
        self.user = system_user()
        self.folder = tempfile.mkdtemp(prefix="morvane-wayland-")
        self.processes = []

    def open(self):
        # Root's temporary folder holds the program's copy: the user may enter it, not list it.
        os.chmod(self.folder, 0o711)
        self.runtime = self.private_folder("run")
        self.home = self.private_folder("home")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
        }
        config = os.path.join(self.folder, "sway.config")
        with open(config, "w", encoding="utf-8") as out:
            out.write("xwayland disable\n")
        os.chmod(config, 0o644)
        self.sway = self.start(
            ["sway", "--config", config],
            "sway.log",
            WLR_BACKENDS="headless",
            WLR_RENDERER="pixman",
            WLR_LIBINPUT_NO_DEVICES="1",
        )
        sockets = poll("sway's sockets", self.find_sockets, seconds=30)
        self.env["WAYLAND_DISPLAY"], self.env["SWAYSOCK"] = sockets
        self.output = poll("sway's output", self.find_output, seconds=30)["name"]

    def private_folder(self, name):
        path = os.path.join(self.folder, name)
        os.mkdir(path, 0o700)
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def start(self, argv, log, **extra):
        with open(os.path.join(self.folder, log), "wb") as out:
            process = subprocess.Popen(
                argv,
                cwd=self.home,
                env={**self.env, **extra},
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=subprocess.STDOUT,
                user=self.user.pw_uid,
                group=self.user.pw_gid,
                extra_groups=[],
            )
        self.processes.append(process)
        if process.poll() is None:
            return process
        raise Failure(f"{argv[0]} did not start")

    def run(self, *argv, check=True):
        """Runs a client as USER and returns its standard output."""
        if self.sway.poll() is not None:
            raise Failure(f"sway ended with status {self.sway.returncode}: {self.log('sway.log')}")
        result = subprocess.run(
            argv,
            cwd=self.home,
            env=self.env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=60,
            user=self.user.pw_uid,
            group=self.user.pw_gid,
            extra_groups=[],
        )
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(argv)}: status {result.returncode}: {result.stderr!r}")
        return result.stdout if result.returncode == 0 else None

    def log(self, name):
        with open(os.path.join(self.folder, name), encoding="utf-8", errors="replace") as log:
            return log.read()

    def find_sockets(self):
        names = os.listdir(self.runtime)
        display = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
        ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
        if self.sway.poll() is not None:
            raise Failure(f"sway ended with status {self.sway.returncode}: {self.log('sway.log')}")
        return (display[0], os.path.join(self.runtime, ipc[0])) if display and ipc else None

    def swaymsg(self, *args):
        return json.loads(self.run("swaymsg", "--raw", *args))

    def find_output(self):
        outputs = self.run("swaymsg", "--raw", "-t", "get_outputs", check=False)
        outputs = json.loads(outputs) if outputs else []
        return outputs[0] if outputs else None

    def type(self, *keys):
        self.run("wtype", *keys)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def system_user():
    """The user the compositor runs as: made once, kept for later runs."""
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        pass
    subprocess.run(
        ["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
         "--shell", "/usr/sbin/nologin", USER],
        capture_output=True,
    )
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        raise Skip(f"could not make the system user {USER}") from None


def views(node, floating=False):
    """Every window in sway's tree, with whether it floats, in stacking order."""
    if node.get("pid") is not None:
        yield node, floating
    for child in node.get("nodes", []):
        yield from views(child, floating)
    for child in node.get("floating_nodes", []):
        yield from views(child, True)


def inside(inner, outer):
    return (inner["x"] >= outer["x"] and inner["y"] >= outer["y"]
            and inner["x"] + inner["width"] <= outer["x"] + outer["width"]
            and inner["y"] + inner["height"] <= outer["y"] + outer["height"])


def framed(view):
    """The window on the output with its border and title bar (the title bar's place is given
    from the workspace's corner, here the output's only one, at 0,0)."""
    boxes = [view["rect"]] + ([view["deco_rect"]] if view["deco_rect"]["height"] else [])
    left = min(b["x"] for b in boxes)
    top = min(b["y"] for b in boxes)
    return {"x": left, "y": top,
            "width": max(b["x"] + b["width"] for b in boxes) - left,
            "height": max(b["y"] + b["height"] for b in boxes) - top}


def content(view):
    """The window's own area on the output, without what sway draws around it."""
    rect, inner = view["rect"], view["window_rect"]
    return {"x": rect["x"] + inner["x"], "y": rect["y"] + inner["y"],
            "width": inner["width"], "height": inner["height"]}


class ProtocolLog:
    """The program's requests as its Wayland protocol log shows them, per toplevel window."""

    REQUEST = re.compile(r"\s->\s(\w+)@(\d+)\.(\w+)\((.*)\)\s*$")

    def __init__(self, text):
        self.toplevels = {}  # xdg_toplevel id -> {"surface", "title", "parent"}
        surfaces = {}  # xdg_surface id -> wl_surface id
        buffers = {}  # wl_buffer id -> (width, height) when it was made
        self.attached = {}  # wl_surface id -> size of the buffer last attached
        self.scale = {}  # wl_surface id -> buffer scale last set
        for line in text.splitlines():
            match = self.REQUEST.search(line)
            if not match:
                continue
            interface, object_id, request, args = match.groups()
            ids = re.findall(r"@(\d+)", args)
            numbers = [int(n) for n in re.findall(r"(?<![@\w])(-?\d+)", args)]
            if interface == "xdg_wm_base" and request == "get_xdg_surface":
                surfaces[ids[0]] = ids[1]
            elif interface == "xdg_surface" and request == "get_toplevel":
                self.toplevels[ids[0]] = {"surface": surfaces.get(object_id), "title": None,
                                          "parent": None}
            elif interface == "xdg_toplevel" and object_id in self.toplevels:
                if request == "set_title":
                    self.toplevels[object_id]["title"] = args.strip('"')
                elif request == "set_parent":
                    self.toplevels[object_id]["parent"] = ids[0] if ids else None
            elif interface == "wl_shm_pool" and request == "create_buffer":
                buffers[ids[0]] = (numbers[1], numbers[2])  # offset, width, height, ...
            elif interface == "wl_surface" and request == "attach" and ids:
                self.attached[object_id] = buffers.get(ids[0])
            elif interface == "wl_surface" and request == "set_buffer_scale":
                self.scale[object_id] = numbers[0]

    def toplevel(self, title):
        found = [tid for tid, t in self.toplevels.items() if t["title"] == title]
        return found[-1] if found else None

    def drawn(self, title):
        """(buffer width, buffer height, buffer scale) of the toplevel with that title."""
        toplevel = self.toplevel(title)
        surface = self.toplevels[toplevel]["surface"] if toplevel else None
        size = self.attached.get(surface)
        return (*size, self.scale.get(surface, 1)) if size else None


def sanitizer_options():
    """The sanitizers' settings this test runs under, for a sanitizer build of the program.

    Qt 6.4's Wayland plugin leaves libwayland-client's proxies to the end of the process, among
    them the clipboard's data source with the copied text, so the leak checker is off for this
    program here; the window's code is checked for leaks in the offscreen tests."""
    options = {name: os.environ[name] for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS")
               if name in os.environ}
    options["ASAN_OPTIONS"] = options.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return options


class Program:
    """One run of the window program in the session, its protocol written to a log of its own."""

    def __init__(self, session, program, log):
        self.session, self.logName = session, log
        self.process = session.start(
            [program],
            log,
            QT_QPA_PLATFORM="wayland",
            WAYLAND_DEBUG="client",
            **sanitizer_options(),
        )

    def said(self):
        """What the program wrote besides its protocol log (a sanitizer's report, Qt's warnings)."""
        lines = self.session.log(self.logName).splitlines()
        return "\n".join(line for line in lines if not re.match(r"\[\s*\d+\.\d+\]", line))[-20000:]

    def protocol(self):
        return ProtocolLog(self.session.log(self.logName))

    def view(self, title):
        """The window of this program with that title, as sway shows it, and whether it floats."""
        if self.process.poll() is not None:
            text = self.session.log(self.logName)
            if 'platform plugin "wayland"' in text:
                raise Skip("Qt's Wayland platform plugin is missing (qt6-wayland)")
            raise Failure(f"the program ended with status {self.process.returncode}:\n"
                          + self.said())
        tree = self.session.swaymsg("-t", "get_tree")
        for view, floating in views(tree):
            if view["pid"] == self.process.pid and view["name"] == title:
                return view, floating, tree
        return None

    def wait_view(self, title, focused=True):
        return poll(f"the window {title!r}",
                    lambda: (found := self.view(title)) and
                    (found[0]["focused"] or not focused) and
                    self.protocol().drawn(title) and found)

    def wait_end(self, what):
        try:
            status = self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            tail = "\n".join(self.session.log(self.logName).splitlines()[-40:])
            raise Failure(f"the program did not end after {what}; its log ends:\n{tail}") from None
        if status != 0:
            raise Failure(f"the program ended with status {status} after {what}:\n"
                          + self.said())


def check_window(session, program, scale, failures):
    """The main window's size on the output and in the buffers the program draws."""
    view, _, _ = program.wait_view(MAIN_TITLE)
    output = next(o for o in session.swaymsg("-t", "get_outputs") if o["name"] == session.output)
    if view["app_id"] != APP_ID:
        failures.append(f"app_id {view['app_id']!r}, not {APP_ID!r}")
    size = (view["window_rect"]["width"], view["window_rect"]["height"])
    if size != (CLIENT_WIDTH, CLIENT_HEIGHT):
        failures.append(f"scale {scale}: sway shows the window at {size[0]}x{size[1]}")
    drawn = program.protocol().drawn(MAIN_TITLE)
    expected = (CLIENT_WIDTH * scale, CLIENT_HEIGHT * scale, scale)
    if drawn != expected:
        failures.append(f"scale {scale}: the window draws {drawn[0]}x{drawn[1]} at buffer scale "
                        f"{drawn[2]}, not {expected[0]}x{expected[1]} at {scale}")
    if not inside(framed(view), output["rect"]):
        failures.append(f"scale {scale}: the window at {framed(view)} is not on the output "
                        f"{output['rect']}")
    print(f"scale {scale}: app_id {view['app_id']}, {size[0]}x{size[1]} in the output's "
          f"{output['rect']['width']}x{output['rect']['height']} at {framed(view)['x']},"
          f"{framed(view)['y']}; drawn {drawn[0]}x{drawn[1]} at buffer scale {drawn[2]}")
    return view


def check_use(session, program, main, failures):
    """Keys start a run, Copy hands the password over as a secret, About opens over the window."""
    # Start has the focus: Tab to Length, type 12 over the selected text, back to Start, Enter.
    session.type("-k", "Tab", "12", "-M", "shift", "-k", "Tab", "-m", "shift", "-k", "Return")
    # Tab on through Num, the list and the current password to Copy.
    session.type(*["-k", "Tab"] * 5, "-k", "Return")

    def copied():
        text = session.run("wl-paste", "--no-newline", check=False)
        return text.decode() if text and re.fullmatch(rb"[a-z]{12}", text) else None

    try:
        password = poll("a password of 12 lower-case letters on the clipboard", copied)
    except Failure as failure:
        failures.append(f"{failure}: it holds "
                        f"{session.run('wl-paste', '--no-newline', check=False)!r}")
        return
    types = session.run("wl-paste", "--list-types").decode().split()
    if "x-kde-passwordManagerHint" not in types:
        failures.append(f"the copy offers {types}, no secret hint")
    elif session.run("wl-paste", "--type", "x-kde-passwordManagerHint") != b"secret":
        failures.append("the secret hint does not say secret")
    print(f"Start by keys, Copy: {len(password)} lower-case letters on the clipboard; "
          f"types {' '.join(types)}")

    save_screenshot(session, framed(main), "main-wayland.png")

    # From Copy on through Save to file to About.
    session.type("-k", "Tab", "-k", "Tab", "-k", "Return")
    about, floating, tree = program.wait_view(ABOUT_TITLE)
    main, _, _ = program.view(MAIN_TITLE)
    stacked = [v["id"] for v, _ in views(tree)]
    if not floating:
        failures.append("sway tiles the About window")
    if stacked.index(about["id"]) < stacked.index(main["id"]):
        failures.append("the About window lies under the main window")
    if not inside(content(about), framed(main)):
        failures.append(f"the About window at {content(about)} is not over the main window at "
                        f"{framed(main)}")
    log = program.protocol()
    parent = log.toplevels[log.toplevel(ABOUT_TITLE)]["parent"]
    if parent != log.toplevel(MAIN_TITLE):
        failures.append(f"the About window's parent is {parent}, not the main window")
    print(f"About: floating {floating} at {content(about)} over the main window at "
          f"{content(main)}; parent {'the main window' if parent else None}")

    # Ok has the About window's focus; then the main window's focus is back on About: Exit is next.
    session.type("-k", "Return")
    poll("the About window to close", lambda: program.view(ABOUT_TITLE) is None)
    program.wait_view(MAIN_TITLE)
    session.type("-k", "Tab", "-k", "Return")
    program.wait_end("Exit")


def save_screenshot(session, area, name):
    """What the output shows in area, saved as name in MORVANE_SCREENSHOT_DIR when it is set."""
    folder = os.environ.get("MORVANE_SCREENSHOT_DIR")
    if not folder:
        return
    time.sleep(0.5)  # for the frame drawn last to reach the output
    shot = os.path.join(session.home, name)
    session.run("grim", "-g", f"{area['x']},{area['y']} {area['width']}x{area['height']}", shot)
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(shot, os.path.join(folder, name))


def check_dialogs_on_output(session, program, scale, failures):
    """The Save dialog and the About window keep their title bars and borders on the output,
    however small the output is at its scale: a dialog is placed by the compositor, not by the
    program, so it has to be small enough to fit with what sway draws around it."""
    output = next(o for o in session.swaymsg("-t", "get_outputs") if o["name"] == session.output)
    # Start has the focus: a run, then Tab on through Length, Num, the list, the current password
    # and Copy to Save to file.
    session.type("-k", "Return")
    session.type(*["-k", "Tab"] * 6, "-k", "Return")

    def dialog():
        tree = session.swaymsg("-t", "get_tree")
        return next((v for v, _ in views(tree) if v["pid"] == program.process.pid
                     and v["name"] not in (MAIN_TITLE, ABOUT_TITLE) and v["focused"]), None)

    shown = [(poll("the Save dialog", dialog), "Esc")]
    poll("the Save dialog drawn", lambda: program.protocol().drawn(shown[0][0]["name"]))
    save_screenshot(session, output["rect"], f"save-wayland-scale{scale}.png")
    session.type("-k", "Escape")
    poll("the Save dialog to close", lambda: dialog() is None)
    program.wait_view(MAIN_TITLE)
    # From Save to file on to About.
    session.type("-k", "Tab", "-k", "Return")
    shown.append((program.wait_view(ABOUT_TITLE)[0], "Return"))
    session.type("-k", "Return")
    poll("the About window to close", lambda: program.view(ABOUT_TITLE) is None)
    for view, _ in shown:
        if not inside(framed(view), output["rect"]):
            failures.append(f"scale {scale}: the window {view['name']!r} at {framed(view)} is "
                            f"not on the output {output['rect']}")
        print(f"scale {scale}: {view['name']!r} with its title bar at {framed(view)} on the "
              f"output's {output['rect']['width']}x{output['rect']['height']}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    session = None
    failures = []
    # Ended from outside (SIGTERM, or Ctrl+C as KeyboardInterrupt), it still cleans up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended from outside"))
    try:
        if os.geteuid() != 0:
            raise Skip("sway must run as a user of its own, which only root can start it as")
        missing = [t for t in ("sway", "swaymsg", "wtype", "wl-paste", "grim") if not shutil.which(t)]
        if missing:
            raise Skip(f"missing: {' '.join(missing)}")
        session = Session()
        session.open()
        # The program's copy, where the user can run it whatever the checkout's permissions.
        copy = os.path.join(session.folder, "bin")
        os.mkdir(copy, 0o755)
        copy = shutil.copy(program, copy)
        os.chmod(copy, 0o755)
        # A keyboard held from the start, so the program binds it before its window shows and
        # no key typed later is lost while the seat gains a keyboard.
        session.start(["wtype", "-s", "3600000"], "keyboard.log")
        poll("a keyboard on the seat", lambda: any(
            i["type"] == "keyboard" for i in session.swaymsg("-t", "get_inputs")))

        for scale in (2, 1):
            session.swaymsg("output", session.output, "scale", str(scale))
            run = Program(session, copy, f"morvane-scale{scale}.log")
            main_view = check_window(session, run, scale, failures)
            if scale == 1:
                check_use(session, run, main_view, failures)
            else:
                check_dialogs_on_output(session, run, scale, failures)
                # The close box, as sway's kill asks it of the window.
                session.swaymsg(f"[pid={run.process.pid}]", "kill")
                run.wait_end("the compositor closed the window")
    except Skip as skip:
        print(f"skipped: {skip}")
        return SKIP
    except Failure as failure:
        failures.append(str(failure))
    finally:
        if session is not None:
            session.close()
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
