#!/usr/bin/env python3
# Prints the accessible tree of the running reelconv as a screen reader sees
# it (role, name, hidden or not, the text of text fields) and counts the
# push buttons shown without a name. With an argument, presses the shown push
# button of that name afterwards.
#
#   Xvfb :57 & export DISPLAY=:57 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
#   dbus-run-session -- sh -c 'reelconv clip.mp4 & sleep 6; tools/a11y/atspi-dump.py'
#
# Needs python3-pyatspi and at-spi2-core.
import sys, time, pyatspi

def find_app():
    for _ in range(40):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "reelconv":
                return app
        time.sleep(0.5)
    return None

def walk(node, depth, out):
    try:
        role = node.getRoleName()
        name = node.name
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
    except Exception:
        return
    text = ""
    try:
        t = node.queryText()
        text = t.getText(0, -1)
    except Exception:
        pass
    out.append((depth, role, name, showing, text, node))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)

app = find_app()
if app is None:
    print("no reelconv on the accessibility bus"); sys.exit(1)
out = []
walk(app, 0, out)
for depth, role, name, showing, text, _ in out:
    if role in ("table cell",) and depth > 6:
        continue
    print("  " * depth + f"[{role}] {name!r}" + ("" if showing else " (hidden)") + (f" text={text!r}" if text and role != "label" else ""))
buttons = [n for d, r, n, s, t, _ in out if r == "push button" and s]
unnamed = [n for d, r, n, s, t, _ in out if r == "push button" and not n]
print(f"push buttons showing: {len(buttons)}; without a name: {len(unnamed)}")
if len(sys.argv) > 1:
    # Press the push button with that name.
    for d, r, n, s, t, node in out:
        if r == "push button" and n == sys.argv[1] and s:
            node.queryAction().doAction(0)
            print("pressed", n)
            break
