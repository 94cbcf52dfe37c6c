#!/usr/bin/python3
"""Walks the running program's screens and grabs each one (scripts/screenshots.sh runs it).

  screenshots.py <out dir> <prefix> <scenario> <mode>

scenario "first-run": an empty store; the first-run dialogs are answered on the way.
scenario "demo" or "many": a seeded store; home, history, settings, the shop tools, a job on each
of its tabs with the dialogs they open, a warranty story and a checked-out job.

Controls are found through the accessibility tree by their names (or, for icon buttons, their
tooltips) and pressed with the pointer, as a person would. A step that finds nothing is reported
and skipped, so one missing control costs its pictures, not the run.
"""

import os
import subprocess
import sys
import time

import pyatspi

OUT, PREFIX, SCENARIO, MODE = sys.argv[1:5]
count = 0
missed = []


def sh(*args):
    subprocess.run(args, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def shot(name, settle=0.8):
    global count
    time.sleep(settle)
    count += 1
    path = os.path.join(OUT, f"{PREFIX}-{count:02d}-{name}.png")
    sh("import", "-window", "root", path)
    print("  " + os.path.basename(path), flush=True)


def program(timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name in ("velmora", "Velmora"):
                return a
        time.sleep(0.5)
    raise SystemExit("the program did not appear on the accessibility bus")


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def nodes(root):
    """Every node on screen, windows last opened first (dialogs before the main window)."""
    stack = [root]
    while stack:
        n = stack.pop()
        if n is None:
            continue
        yield n
        try:
            if n.getRole() != pyatspi.ROLE_APPLICATION and not showing(n):
                continue
            for i in range(n.childCount):
                stack.append(n.getChildAtIndex(i))
        except Exception:
            pass


def matches(n, name, desc, prefix, role):
    try:
        if role is not None and n.getRole() != role:
            return False
        if name is not None and n.name != name:
            return False
        if prefix is not None and not (n.name or "").startswith(prefix):
            return False
        if desc is not None and n.description != desc:
            return False
        return n.getRole() != pyatspi.ROLE_APPLICATION and showing(n)
    except Exception:
        return False


def find(name=None, desc=None, prefix=None, role=None, timeout=8.0, quiet=False):
    end = time.time() + timeout
    while True:
        for n in nodes(APP):
            if matches(n, name, desc, prefix, role):
                return n
        if time.time() >= end:
            if not quiet:
                missed.append(name or desc or prefix)
                print(f"  (not found: {name or desc or prefix})", flush=True)
            return None
        time.sleep(0.4)


def centre(n):
    e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def click(n):
    if n is None:
        return False
    x, y = centre(n)
    sh("xdotool", "mousemove", str(x), str(y), "click", "1")
    time.sleep(0.4)
    return True


def press(**what):
    return click(find(**what))


def key(*keys):
    sh("xdotool", "key", *keys)
    time.sleep(0.4)


def scroll(times):
    sh("xdotool", "mousemove", str(WIDTH // 2), str(HEIGHT // 2 + 40))
    sh("xdotool", "click", "--repeat", str(abs(times)), "--delay", "40", "5" if times > 0 else "4")
    time.sleep(0.5)


def back():
    press(desc="Back", role=pyatspi.ROLE_PUSH_BUTTON)


def wait_gone(prefix, timeout=90):
    """A busy text ("Getting ready…", "Loading the shop's history…") gone."""
    end = time.time() + timeout
    while time.time() < end:
        if not find(prefix=prefix, timeout=0, quiet=True):
            return
        time.sleep(0.5)
    print(f"  (still showing: {prefix})", flush=True)


def wait_ready():
    wait_gone("Getting ready")


def open_history():
    if not press(desc="History (checked out and deleted jobs)"):
        return False
    time.sleep(0.5)
    wait_gone("Loading the shop's history")
    return True


def first_run():
    titles = {"warranty": "Dealership warranty", "shop": "Shop", "both": "Both"}
    if find(name="Welcome to Velmora", timeout=30):
        shot("mode-dialog")
        press(name=titles[MODE])
    if MODE != "warranty":
        if find(name="How will your shop use Velmora?", timeout=15, quiet=True):
            shot("account-offer")
            press(name="Just this device")
        if find(name="Create the manager account", timeout=30):
            shot("manager-dialog")
            sh("xdotool", "type", "--delay", "30", "Max Rivera")
            shot("manager-dialog-filled", 0.3)
            press(name="Create")
    wait_ready()
    shot("home-empty")
    if MODE != "warranty" and press(name="Try demo vehicles"):
        shot("home-demo", 2)


def home_and_tools():
    shot("home")
    scroll(8)
    shot("home-scrolled")
    scroll(-30)
    if open_history():
        shot("history")
        press(desc="Back to jobs")
    if press(desc="Shop settings"):
        shot("settings")
        scroll(10)
        shot("settings-scrolled")
        back()
    if MODE != "warranty":
        for entry in ("Appointments", "Customers, service due and declined work", "Reports"):
            if press(desc="Customers, appointments and reports"):
                if entry == "Appointments":
                    shot("tools-menu", 0.4)
                if press(name=entry):
                    shot(entry.split(",")[0].lower().replace(" ", "-"), 1.5)
                    back()
                else:
                    key("Escape")


def first_of(texts, timeout=8):
    for t in texts:
        n = find(prefix=t, role=pyatspi.ROLE_LABEL, timeout=timeout, quiet=True)
        if n:
            return n
        timeout = 0.5
    missed.append("one of " + ", ".join(texts))
    print("  (no job to open)", flush=True)
    return None


JOB_CARS = ["2018 Toyota Camry", "2016 Ford F-150", "2020 Chevrolet Silverado", "2015 Honda Civic",
            "2020 Ford F-150", "2012 Subaru Outback", "2019 Chevrolet Equinox"]
STORY_CARS = ["Warranty · 2021 Nissan Rogue", "Warranty · 2019 Chevrolet Volt", "2021 Nissan Rogue"]


def warranty_screens(tag):
    shot(tag)
    if press(name="Examples"):
        shot(tag + "-examples", 1)
        key("Escape")
    if press(name="Saved stories"):
        shot(tag + "-saved-stories", 1)
        key("Escape")
    for i in range(1, 9):
        scroll(6)
        shot(f"{tag}-{i}", 0.5)
    tips = find(prefix="Warranty admin tips", role=pyatspi.ROLE_LABEL, quiet=True)
    if click(tips):
        shot(tag + "-tips-open")


def job_screens():
    if not click(first_of(JOB_CARS if MODE != "warranty" else ["RO "])):
        return
    time.sleep(1.5)
    if MODE == "warranty":
        warranty_screens("job-warranty")
        tabs = ["Chat"]
    else:
        shot("job-writeup")
        for i in range(1, 4):
            scroll(8)
            shot(f"job-writeup-{i}", 0.5)
        tabs = ["Inspect", "Parts", "Invoice"] + (["Warranty"] if MODE == "both" else [])
        tabs += ["Chat"]
    for tab in tabs:
        if not press(name=tab, role=pyatspi.ROLE_PUSH_BUTTON):
            continue
        if tab == "Warranty":
            warranty_screens("job-warranty")
            continue
        shot("job-" + tab.lower(), 1)
        if tab == "Inspect":
            for i in range(1, 7):
                scroll(8)
                shot(f"job-inspect-{i}", 0.5)
        if tab in ("Parts", "Invoice"):
            scroll(10)
            shot(f"job-{tab.lower()}-1", 0.5)
    if press(desc="Customer and vehicle"):
        shot("job-customer-sheet", 1)
        key("Escape")
    back()


def story_screens():
    if MODE == "shop":
        return
    if MODE == "both":
        scroll(30)  # the stories are listed under the dashboard
    if not click(first_of(STORY_CARS)):
        return
    warranty_screens("story")
    back()
    scroll(-60)


def checked_out():
    if MODE == "warranty" or not open_history():
        return
    if click(first_of(["RO "] + JOB_CARS)):
        shot("checked-out", 1.5)
        scroll(10)
        shot("checked-out-1", 0.5)
        back()
    press(desc="Back to jobs")


def new_job():
    if press(name="New job"):
        shot("new-job", 1.5)
        if MODE == "warranty":
            key("Escape")
        back()


WIDTH, HEIGHT = (int(v) for v in os.environ.get("SCREEN", "1280x800").split("x"))
APP = program()
time.sleep(2)
if SCENARIO == "first-run":
    first_run()
else:
    wait_ready()
    home_and_tools()
    job_screens()
    story_screens()
    checked_out()
    new_job()
print(f"  {count} pictures" + (f", not found: {'; '.join(missed)}" if missed else ""), flush=True)
