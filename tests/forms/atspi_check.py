"""The window program as a screen reader sees it over the AT-SPI bus: every control with a role
and a name, tooltips as descriptions, the result list as a list of rows, the progress bar's
value. Run by run_in_x.sh with the program already started."""
import sys
import time

import pyatspi


def find_app(name, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    sys.exit(f"no application {name!r} on the accessibility bus")


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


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
        ("text", "Length", ""),
        ("text", "Num", ""),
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
        if node.getRoleName() in ("push button", "check box", "text", "progress bar", "list"):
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
    bar = seen[("progress bar", "Progress")].queryValue()
    if bar.currentValue != 0 or bar.maximumValue != 10:
        failures.append(f"progress bar after the run: {bar.currentValue} of {bar.maximumValue}")

    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
