"""The window program as a screen reader sees it over the AT-SPI bus: every control with a role
and a name, tooltips as descriptions, the result list as a list of rows, the progress bar's
value, the events that tell a screen reader which row the arrow keys moved to, and its actions
during a run, which wait for the run as clicks do. Run by run_in_x.sh with the program already
started."""
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib
from atspi_tree import descendants, find_app

LONG_RUN = 300000


def pump(seconds, done):
    """Delivers bus events to the listeners until done() or the time is up."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not done() and time.monotonic() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.02)
    while context.iteration(False):
        pass


def rows_in(result_list):
    """How many rows the list holds: its children, or, in a list too long to show its rows as
    children, the number its description gives."""
    match = re.fullmatch(r"(\d+) items", result_list.description)
    if match and result_list.childCount == 0:
        return int(match.group(1))
    return result_list.childCount


def row_events(result_list, current_password):
    """The focus and selection events of the list name the row that the keys moved to, the row
    the current-password field then shows (Qt's table numbers them counting its headers)."""
    failures = []
    heard = []

    def listen(event):
        if event.detail1 == 1:
            heard.append((event.type.split(":")[-1], event.source.getRoleName(), event.source.name))

    kinds = ("object:state-changed:focused", "object:state-changed:selected")
    for kind in kinds:
        pyatspi.Registry.registerEventListener(listen, kind)
    text = current_password.queryText()
    first_row = result_list.getChildAtIndex(0).name

    def heard_row(kind, name):
        return (kind, "list item", name) in heard

    # Focus into the list: its current row, the first, has the focus.
    result_list.queryComponent().grabFocus()
    pump(10, lambda: heard_row("focused", first_row))
    if not heard_row("focused", first_row):
        failures.append(f"focus into the list: events {heard}, not the first row {first_row!r}")
    for key, which in (("Down", "first"), ("Down", "second"), ("Down", "third"), ("End", "last"),
                       ("Home", "first")):
        before = text.getText(0, -1)
        heard.clear()
        subprocess.run(["xdotool", "key", key], check=True)
        pump(10, lambda: text.getText(0, -1) != before)
        row = text.getText(0, -1)
        pump(10, lambda: heard_row("focused", row) and heard_row("selected", row))
        for kind in ("focused", "selected"):
            if not heard_row(kind, row):
                failures.append(f"{key} to the {which} row {row!r}: {kind} events {heard}")
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(listen, kind)
    return failures


def act(node, action):
    """Does a control's action by its name ("press", "toggle"), as a screen reader does."""
    actions = node.queryAction()
    names = [actions.getName(i).lower() for i in range(actions.nActions)]
    if action not in names:
        return f"{node.getRoleName()} {node.name!r} has no {action} action: {names}"
    actions.doAction(names.index(action))
    return None


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def actions_during_a_run(seen):
    """A screen reader's actions during a long run wait for its end, as clicks do, and are then
    handled in order, each with its handler: a toggle of Special mask puts mask mode on whole
    (the mask field and buttons enabled, Length disabled), a new Num is set, and a press on Start
    makes a run of the mask with that many rows."""
    failures = []
    mask_box = seen[("check box", "Special mask")]
    mask_field = seen[("text", "Special mask")]
    length = seen[("spin button", "Length")]
    num = seen[("spin button", "Num")]
    start = seen[("push button", "Start")]
    result_list = seen[("list", "Passwords")]
    # The mask "UN", made with mask mode on, stays in its field when mask mode goes off again.
    for node, action in ((mask_box, "toggle"), (seen[("push button", "Append an uppercase letter")],
                         "press"), (seen[("push button", "Append a digit")], "press"),
                         (mask_box, "toggle")):
        failures += filter(None, [act(node, action)])
        time.sleep(0.3)  # a press clicks 100 ms later
    if mask_field.queryText().getText(0, -1) != "UN" or enabled(mask_field):
        failures.append(f"mask field {mask_field.queryText().getText(0, -1)!r} before the run")
    # Long enough a run for the actions to come during it (Num is typed, past the arrows' range).
    length.queryValue().currentValue = 64
    num.queryEditableText().setTextContents(str(LONG_RUN))
    failures += filter(None, [act(start, "press")])
    deadline = time.monotonic() + 10
    while rows_in(result_list) <= 100 and time.monotonic() < deadline:  # 10 from before
        time.sleep(0.01)
    failures += filter(None, [act(mask_box, "toggle")])
    num.queryValue().currentValue = 5
    failures += filter(None, [act(start, "press")])
    time.sleep(0.3)
    rows_then = rows_in(result_list)
    if not 100 < rows_then < LONG_RUN:
        return failures + [f"{rows_then} rows when the actions were done: not during the run"]
    if mask_box.getState().contains(pyatspi.STATE_CHECKED) or enabled(mask_field):
        failures.append("the toggle of Special mask was handled during the run")
    deadline = time.monotonic() + 30
    while result_list.childCount != 5 and time.monotonic() < deadline:
        time.sleep(0.1)
    count = result_list.childCount
    rows = [result_list.getChildAtIndex(i).name for i in range(min(count, 5))]
    if count != 5 or not all(re.fullmatch(r"[A-Z][0-9]", row) for row in rows):
        failures.append(f"the list holds {count} rows ({rows!r}...) after the held Start, "
                        "not 5 of the mask UN")
    if not mask_box.getState().contains(pyatspi.STATE_CHECKED):
        failures.append("Special mask is not ticked after the run")
    if not enabled(mask_field) or enabled(length):
        failures.append(f"after the run: mask field enabled {enabled(mask_field)}, Length "
                        f"enabled {enabled(length)}")
    return failures


def main():
    failures = []
    app = find_app("morvane")
    frames = [c for c in descendants(app) if c.getRoleName() == "frame"]
    if [f.name for f in frames] != ["Tavrin (Morvane)"]:
        sys.exit(f"frames: {[f.name for f in frames]}")
    frame = frames[0]
    nodes = list(descendants(frame))
    seen = {(n.getRoleName(), n.name): n for n in nodes}

    expected = [
        ("check box", "Uppercase letters", ""),
        ("check box", "Special mask", ""),
        ("push button", "Start", "Start generate"),
        ("push button", "Copy", "Copy current password to clipboard"),
        ("push button", "CharSet", ""),
        ("push button", "Length up", ""),
        ("push button", "Num down", ""),
        ("spin button", "Length", ""),
        ("spin button", "Num", ""),
        ("push button", "Append an uppercase letter", ""),
        ("push button", "Delete the last character", ""),
        ("text", "Current password", ""),
        ("text", "Special mask", "Syntax: U, L, N, S, ? for format char or another letter"),
        ("text", "Special characters", ""),
        ("progress bar", "Progress", ""),
        ("list", "Passwords", ""),
    ]
    for role, name, description in expected:
        node = seen.get((role, name))
        if node is None:
            failures.append(f"no {role} named {name!r}")
        elif node.description != description:
            failures.append(f"{role} {name!r}: description {node.description!r}")
    for node in nodes:
        if node.getRoleName() in ("push button", "check box", "text", "spin button",
                                  "progress bar", "list"):
            if not node.name:
                failures.append(f"a {node.getRoleName()} without a name")
        if node.getRoleName() in ("table", "table cell", "row header"):
            failures.append(f"a {node.getRoleName()} named {node.name!r}")

    # Start through its action, as a screen reader's user would; the rows become list items.
    start = seen[("push button", "Start")]
    start.queryAction().doAction(0)
    result_list = seen[("list", "Passwords")]
    deadline = time.monotonic() + 10
    while result_list.childCount != 10 and time.monotonic() < deadline:
        time.sleep(0.1)
    items = [result_list.getChildAtIndex(i) for i in range(result_list.childCount)]
    if len(items) != 10:
        failures.append(f"the list has {len(items)} items after Start, not 10")
    for item in items:
        if item.getRoleName() != "list item" or len(item.name) != 9:
            failures.append(f"list item: {item.getRoleName()} {item.name!r}")
    # A screen reader builds a field's line from its attribute runs: one run covers the text.
    password = seen[("text", "Current password")].queryText()
    whole = password.getText(0, -1)
    run = password.getAttributeRun(0, True)
    if (run[1], run[2]) != (0, len(whole)):
        failures.append(f"attribute run at 0 of {whole!r}: {run}")
    # Length and Num are spin buttons: their value is the number, within the arrows' range.
    num = seen.get(("spin button", "Num"))  # missing: reported above
    num = num.queryValue() if num is not None else None
    if num is not None and (num.currentValue, num.minimumValue, num.maximumValue) != (10, 0, 10000):
        failures.append(f"Num's value: {num.currentValue} in {num.minimumValue} .. "
                        f"{num.maximumValue}")
    bar = seen[("progress bar", "Progress")].queryValue()
    if bar.currentValue != 0 or bar.maximumValue != 10:
        failures.append(f"progress bar after the run: {bar.currentValue} of {bar.maximumValue}")

    failures += row_events(seen[("list", "Passwords")], seen[("text", "Current password")])
    failures += actions_during_a_run(seen)

    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
