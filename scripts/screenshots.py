#!/usr/bin/python3
"""Walks the running program's screens and grabs each one (scripts/screenshots.sh runs it).

  screenshots.py <out dir> <width>x<height> [only]

For one screen size it starts an X server with the openbox window manager (on DISPLAY_NUMBER
when set), then, in each mode (warranty, shop, both) and each scenario, a fresh home with the
program in it:
  first-run  an empty store: the first-run dialogs, the cloud sign-in page as it answers without
             a network, the manager account, the empty home page and the demo vehicles;
  demo       the demo vehicles, signed in as the technician: every job of the list (others'
             steps show their buttons disabled), each tab of a job with the dialogs it opens,
             the checked-out view, home, history, settings and the shop tools;
  many       10,000 generated jobs, signed in as the manager: the same walk, plus reports, the
             canned jobs, the pricing matrix and the cloud account page; in the shop modes also
             "Add a person" (a second technician, with a PIN), the mode change, the user picker
             and the PIN, "Send to which technician?", the delete confirmation, the
             authorisation dialog with its signature pad, an invoice with lines and the check-out
             dialog, selection mode, a customer and the appointment dialog.
  large      (shop mode) fleet work whose sales come to $123,456,789.01, as the manager: the
             home cards, Reports over all time, and the invoice and payments of the largest job.
  look       (both modes) the demo vehicles, as a manager with a long name: home scrolled to its
             end, a Tell it result, the photo viewer zoomed, the add sheets, the examples, the
             mode dialog, Reports and the booking card with the window partly off the screen.
  cloud      (shop mode; only this one when VELMORA_CLOUD_PEERS names the state folder of
             tests/cloud/peers.sh, with a program built for those peers' ports) the cloud account
             page signed in as a shop's manager (the team with its roles, an invite, the invite
             dialog and a member's role menu), then as a platform owner: every shop, another
             shop opened, and its History with the owner view.
`only` is a glob over <size>-<mode>-<scenario> (e.g. "700x900-shop-*").

Controls are found through the accessibility tree as the real-program journeys find them
(tests/real/desk.py). A step that fails is reported and skipped, so one missing control costs
its pictures, not the run.
"""

import ctypes
import fnmatch
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "real"))
import desk  # noqa: E402
from desk import Desk, Failure, Program, cleanup, fresh_home  # noqa: E402
from journeys import MODE_TITLES, TAB, home_ready, sign_in_offline, switch_user  # noqa: E402

desk.VELMORA = os.environ.get("VELMORA_BIN", os.path.join(ROOT, "build/bin/velmora"))
SEED = os.environ.get("VELMORA_SEED_STORE", os.path.join(ROOT, "build/bin/velmora_seed_store"))
CLOUD_PEERS = os.environ.get("VELMORA_CLOUD_PEERS")
PASSWORD = "shop-pictures-1"
MANAGER = ("Max Rivera", "max.rivera@northside-auto.example")
OWNER = ("Noor Haddad", "noor.haddad@stavenor-support.example")
OTHER_SHOP = "Harbor Street Garage"
LONG_NAME = "Alexandria Montgomery-Whitfield"
# The scenarios taken in one mode only.
LOOK_MODES = {"large": "shop", "look": "both"}

# The program's window is maximised by the window manager, as a user would on a workshop PC.
WM_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application title="Velmora by Stavenor" type="normal"><maximized>yes</maximized></application>
  </applications>
</openbox_config>
"""

# The tools menu's entries, in their order; reports only for those who may see them.
TOOLS = [("Appointments", "calendar"), ("Customers, service due and declined work", "customers"),
         ("Reports", "reports")]


def maximised(window, on):
    """Maximises the window or gives it back its own size, as a window manager's button does: the
    request the window manager takes (_NET_WM_STATE), sent through libX11 on DISPLAY."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):  # an XEvent: 24 longs
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]

    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("no X display")
    try:
        def atom(name):
            return x11.XInternAtom(display, name.encode(), 0)
        event = ClientMessage(type=33, window=int(window), message_type=atom("_NET_WM_STATE"),
                              format=32)
        event.data[:] = [1 if on else 0, atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                         atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 1, 0]
        substructure = (1 << 19) | (1 << 20)
        x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, substructure,
                       ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class Walk:
    def __init__(self, p, out, prefix, size):
        self.p = p
        self.out = out
        self.prefix = prefix
        self.width, self.height = size
        self.count = 0
        self.missed = []

    # ---- pictures ----

    def shot(self, name, settle=0.8):
        time.sleep(settle)
        self.count += 1
        path = os.path.join(self.out, "%s-%02d-%s.png" % (self.prefix, self.count, name))
        subprocess.run(["import", "-window", "root", path], capture_output=True)
        print("  " + os.path.basename(path), flush=True)

    def step(self, what, fn, *args):
        """Runs one part of the walk; a failure is reported and the walk goes on from home."""
        try:
            fn(*args)
            return True
        except Failure as e:
            self.p.alive()
            self.missed.append(what)
            print("  (%s: %s)" % (what, e), flush=True)
            self.shot("failed-" + what.replace(" ", "-"), 0.2)
            self.recover()
            return False

    def recover(self):
        """Back to the home page: dialogs and menus closed, pages popped."""
        for _ in range(6):
            if self.p.find_all("push button", "New job") and not self.p.find_all("dialog"):
                return
            self.p.key("Escape")
            time.sleep(0.3)
            for name in ("Back", "Back to jobs"):
                found = self.p.find_all("push button", name)
                if found:
                    self.p.activate(found[0])
                    time.sleep(0.6)
                    break

    # ---- moving about ----

    def scroll(self, clicks):
        """Turns the mouse wheel over the middle of the screen (down for positive clicks)."""
        self.p.desk.xdotool("mousemove", self.width // 2, self.height // 2 + 40)
        self.p.desk.xdotool("click", "--repeat", abs(clicks), "--delay", 30,
                            5 if clicks > 0 else 4)
        time.sleep(0.4)

    def pages(self, name, count=4, clicks=8):
        """The screen, then further down it a page at a time; back at its top afterwards."""
        self.shot(name)
        for i in range(1, count):
            self.scroll(clicks)
            self.shot("%s-%d" % (name, i), 0.4)
        self.scroll(-clicks * count)

    def back(self, name="Back"):
        self.p.press("push button", name)
        time.sleep(0.5)

    def wait_history(self):
        self.p.gone(contains="Loading the shop's history", timeout=90)

    def tool(self, entry):
        """An entry of the tools menu: the menu is a popup outside the tree, so its entries are
        picked with the keyboard."""
        names = [e for e, _ in TOOLS if e != "Reports" or self.manager]
        self.p.press("push button", "Customers, appointments and reports")
        time.sleep(0.6)
        keys = ["Down"] * (names.index(entry) + 1) + ["Return"]
        self.p.key(*keys)
        time.sleep(1)

    # ---- the walks ----

    def first_run(self, mode):
        p = self.p
        dialog = p.find("dialog", "Welcome to Velmora", timeout=30)
        self.shot("welcome")
        p.press("push button", contains=MODE_TITLES[mode] + ",", root=dialog)
        if mode != "warranty":
            dialog = p.find("dialog", "How will your shop use Velmora?", timeout=30)
            self.shot("account-offer")
            p.press("push button", contains="Shop account (recommended),", root=dialog)
            sign_in_offline(p, "dana.ruiz-service-department@northside-auto.example",
                            lambda name: self.shot(name.replace("_", "-")))
            dialog = p.find("dialog", "Create the manager account", timeout=30)
            self.shot("manager-account")
            p.type_into(p.find("text", "Your name", root=dialog), "Max Rivera")
            self.shot("manager-account-filled", 0.3)
            p.press("push button", "Create", root=dialog)
            p.gone("dialog", "Create the manager account")
            self.shot("after-first-run", 0.6)  # the message that points to Shop settings
        home_ready(p, 30)
        self.shot("home-empty")
        if mode != "warranty":
            p.press("push button", "Try demo vehicles")
            self.shot("home-demo", 2)

    def home(self):
        home_ready(self.p, 120)
        self.pages("home", 3)
        for filt in ("Available", "All"):
            found = [n for n in self.p.find_all("radio button") if n.name.startswith(filt)]
            if found:
                self.p.activate(found[0])
                self.shot("home-" + filt.lower(), 1)

    def history(self):
        self.p.press("push button", "History (checked out and deleted jobs)")
        time.sleep(0.3)
        self.shot("history-loading", 0.1)
        self.wait_history()
        self.pages("history", 2)
        # The newest checked-out job, as its checked-out view shows it.
        cards = self.cards()
        if cards:
            self.p.activate(cards[0])
            time.sleep(1.5)
            self.pages("checked-out", 3)
            added = self.p.find_all("push button", "Add a correction")
            if added:
                # The view is rebuilt with the correction and stays where it was scrolled to.
                self.scroll(10)
                self.p.activate(added[0])
                dialog = self.p.find("dialog", "Correction")
                self.shot("correction-dialog")
                self.p.type_into(self.p.find("text", root=dialog),
                                 "Odometer out was 30,112, not 30,060")
                self.p.press("push button", "Add", root=dialog)
                self.p.gone("dialog", "Correction")
                self.shot("checked-out-corrected")
            self.back()
            self.wait_history()
        self.back("Back to jobs")

    def settings(self):
        self.p.press("push button", "Shop settings")
        self.pages("settings", 5)
        if self.manager and self.mode != "warranty":
            for row, name, add in (("Jobs you do all the time", "canned-jobs", "Add"),
                                   ("Type the part cost", "pricing-matrix",
                                    "Start with a common matrix")):
                self.p.press("push button", contains=row)
                self.shot(name)
                self.p.press("push button", add)  # an editor with something in it
                self.pages(name + "-filled", 2)
                self.back()
        cloud = [n for n in self.p.find_all("push button")
                 if n.name.startswith(("Not signed in", "Signed in as"))]
        if cloud:
            self.p.activate(cloud[0])
            self.shot("cloud-account", 1)
            self.back()
        self.back()

    def tools(self):
        self.p.press("push button", "Customers, appointments and reports")
        self.shot("tools-menu", 0.6)
        self.p.key("Escape")
        for entry, name in TOOLS:
            if entry == "Reports" and not self.manager:
                continue
            self.tool(entry)
            self.pages(name, 3)
            if name == "customers":
                self.customer()
            if name == "calendar":
                self.booking()
            self.back()

    def customer(self):
        """The first customer of the list, as the customer page shows them."""
        found = [n for n in self.p.find_all("push button") if " visit" in n.name]
        if not found:
            return
        self.p.activate(found[0])
        time.sleep(1)
        self.pages("customer", 2)
        self.back()

    def booking(self):
        """The appointment dialog for a new booking: date, time, length chips and fields."""
        self.p.press("push button", "Book")
        dialog = self.p.find("dialog", "New appointment")
        self.shot("booking", 0.6)
        self.p.press("push button", "Cancel", root=dialog)
        self.p.gone("dialog", "New appointment")

    def people(self):
        """A second technician with a PIN ("Add a person"), the mode change, then the user picker
        and the PIN dialog on the way to that technician and back to the manager."""
        p = self.p
        p.press("push button", "Shop settings")
        p.press("push button", "Add a person")
        dialog = p.find("dialog", "Add a person")
        self.shot("add-person", 0.6)
        p.type_into(p.find("text", "Name or username", root=dialog), "Sam Shah")
        p.press("radio button", "Technician", root=dialog)
        p.type_into(p.find(("password text", "text"), "PIN", root=dialog), "1234")
        self.shot("add-person-filled", 0.3)
        p.press("push button", "Add", root=dialog)
        p.gone("dialog", "Add a person")
        p.press("push button", "Change")
        p.find("dialog", "How do you use Velmora?")
        self.shot("mode-change", 0.6)
        p.key("Escape")
        p.gone("dialog", "How do you use Velmora?")
        self.back()
        home_ready(p, 30)
        p.press("push button", "Max Rivera")
        p.find("dialog", "Who is using the app?")
        self.shot("user-picker", 0.6)
        p.press("push button", contains="Sam Shah")
        dialog = p.find("dialog", "PIN for Sam Shah")
        p.type_into(p.find(("password text", "text"), "PIN", root=dialog), "1234")
        self.shot("pin", 0.3)
        p.press("push button", "Sign in", root=dialog)
        p.gone("dialog", "PIN for Sam Shah", timeout=20)
        home_ready(p, 30)
        self.shot("signed-in-with-pin")
        p.press("push button", "Sam Shah")
        p.find("dialog", "Who is using the app?")
        p.press("push button", contains="Max Rivera")
        p.gone("dialog", "Who is using the app?")
        home_ready(p, 30)

    def open_card(self, stage):
        found = [n for n in self.cards() if n.name.startswith(stage)]
        if not found:
            raise Failure("no %s job on the home page" % stage)
        self.p.activate(found[0])
        self.opened()

    def job_dialogs(self):
        """A write-up job: whom to send it to (two technicians now), the delete confirmation and
        the customer's authorisation with its signature pad. An invoiced job: its invoice lines
        and the check-out dialog."""
        p = self.p
        self.open_card("Write-up")
        p.press("push button", "Send to tech")
        dialog = p.find("dialog", "Send to which technician?")
        self.shot("send-to-which", 0.6)
        p.key("Escape")
        p.gone("dialog", "Send to which technician?")
        p.press("push button", "Delete job")
        dialog = p.find("dialog", contains="Delete")
        self.shot("delete-confirm", 0.6)
        p.press("push button", "Keep", root=dialog)
        time.sleep(0.5)
        p.press("push button", contains="Get customer authorization")
        dialog = p.find("dialog")
        self.shot("authorization", 0.6)
        p.press(("push button", "radio button"), "In person", root=dialog)
        time.sleep(0.6)
        self.sign(dialog)
        self.shot("signature-pad", 0.4)
        p.press("push button", "Cancel", root=dialog)
        time.sleep(0.5)
        self.back()
        home_ready(p, 30)

        self.open_card("Invoiced")
        p.press(TAB, "Invoice")
        time.sleep(0.8)
        self.pages("invoice-lines", 2)
        p.press("push button", "Check out")
        dialog = p.find("dialog", "Not ready to check out")
        self.shot("check-out", 0.6)
        p.press("push button", "Go fix it", root=dialog)
        p.gone("dialog", "Not ready to check out")
        self.back()
        home_ready(p, 30)

    def sign(self, dialog):
        """A signature drawn across the pad: below its caption, with the mouse."""
        caption = self.p.find("label", "Customer signs here", root=dialog)
        x, y, w, h = caption.queryComponent().getExtents(self.p.desk.atspi.DESKTOP_COORDS)
        top = y + h + 30
        self.p.desk.xdotool("mousemove", x + 20, top + 30, "mousedown", 1)
        for i in range(1, 16):
            self.p.desk.xdotool("mousemove", x + 20 + i * 18, top + 30 + (25 if i % 2 else -5))
        self.p.desk.xdotool("mouseup", 1)

    def selection(self):
        """Selection mode: a long press on the first job card (the card's menu action)."""
        cards = self.cards()
        if not cards:
            raise Failure("no job card on the home page")
        action = cards[0].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        menu = [i for i, n in enumerate(names) if "menu" in n.lower()]
        if not menu:
            raise Failure("the job card has no long-press action: %s" % names)
        action.doAction(menu[0])
        self.p.find("push button", "Delete selected")
        self.shot("selection", 0.6)
        self.p.press("push button", "Cancel")
        home_ready(self.p, 30)

    def cards(self):
        """The job cards on screen, top first: buttons named by a job's texts."""
        found = [n for n in self.p.find_all("push button") if " · " in n.name]
        def top(n):
            return n.queryComponent().getExtents(self.p.desk.atspi.DESKTOP_COORDS).y
        return sorted(found, key=top)

    def opened(self):
        """A job page open: its tabs, or a warranty story's page (which has none)."""
        desk._wait("the job page", lambda: self.p.find_all(TAB) or
                   self.p.find_all("label", "Quick story"), 10, 0.2)
        time.sleep(1)

    def job_tops(self):
        """The top of every job in the list: a technician's view of others' steps."""
        names = [n.name for n in self.cards()]
        for i, name in enumerate(names[:6]):
            self.p.press("push button", name)
            self.opened()
            self.shot("job-%d" % (i + 1))
            self.back()
            home_ready(self.p, 30)

    def colleagues_job(self):
        """The parts person on the technician's inspection: its filled button is disabled."""
        self.p.current_user = "Tia Moreno"
        switch_user(self.p, "Pat Lee")
        self.p.press("push button", contains="Tech inspecting,")
        self.opened()
        self.shot("job-colleague")
        self.back()
        home_ready(self.p, 30)
        switch_user(self.p, "Tia Moreno")

    def job(self, mode):
        p = self.p
        cards = self.cards()
        cards = [n for n in cards if "Warranty" not in n.name] or cards  # stories have a walk
        # The job under inspection has the most on every tab.
        cards = [n for n in cards if n.name.startswith("Tech inspecting")] + cards
        if not cards:
            raise Failure("no job card on the home page")
        p.activate(cards[0])
        self.opened()
        tabs = [t.name for t in p.find_all(TAB)]
        if not tabs:
            self.warranty("job-story")
        for tab in tabs:
            p.press(TAB, tab)
            time.sleep(0.8)
            slug = "job-" + tab.lower().replace(" ", "-")
            if tab == "Warranty":
                self.warranty(slug)
            else:
                self.pages(slug, {"Write-up": 4, "Inspect": 7}.get(tab, 3))
            if tab == "Write-up":
                self.photo_spot()
            if tab == "Inspect":
                self.alignment()
        sheet = p.find_all("push button", "Customer and vehicle")
        if sheet:
            p.activate(sheet[0])
            self.shot("job-customer-sheet", 1)
            p.key("Escape")
        self.back()
        home_ready(p, 30)

    def photo_spot(self):
        """A walk-around spot with its picture: the done tile and the sheet with the photo."""
        found = [n for n in self.p.find_all("push button") if n.name.startswith("Left front")]
        if not found:
            return
        self.p.activate(found[0])
        self.p.find("dialog", "Left front corner")
        self.shot("job-walkaround-photo", 1)
        self.p.key("Escape")
        time.sleep(0.4)

    def alignment(self):
        """An alignment dropdown opened, then set: its label stays with the reading."""
        self.scroll(16)
        wheel = ("Steering wheel", "Centered", "Off to the left", "Off to the right")
        drops = [n for n in self.p.find_all("combo box") if n.name in wheel]
        if not drops:
            self.scroll(-16)
            return
        self.p.click(drops[0])
        self.shot("job-alignment-open", 0.6)
        self.p.key("Down", "Return")
        self.shot("job-alignment-set", 0.6)
        self.scroll(-16)

    def warranty(self, slug):
        p = self.p
        for name, what in (("Examples", "examples"), ("Saved stories", "saved-stories")):
            found = p.find_all("push button", name)
            if found:
                p.activate(found[0])
                self.shot("%s-%s" % (slug, what), 1)
                p.key("Escape")
                time.sleep(0.4)
        # The Quick story's Year, the first dropdown of the page.
        year = sorted(p.find_all("combo box"), key=lambda n: n.queryComponent().getExtents(
            p.desk.atspi.DESKTOP_COORDS).y)
        if year:
            p.click(year[0])
            self.shot(slug + "-year-open", 0.6)
            p.key("Escape")
            time.sleep(0.3)
        tips = [n for n in p.find_all("push button") if n.name.startswith("Warranty admin tips")]
        if tips:
            p.activate(tips[0])
            time.sleep(0.5)
        self.pages(slug, 8, 6)

    def story(self, mode):
        p = self.p
        if mode == "shop":
            return
        stories = [n for n in self.cards() if "Warranty" in n.name]
        if not stories and mode == "both":
            self.scroll(40)  # listed under the dashboard
            stories = [n for n in self.cards() if "Warranty" in n.name]
        if not stories:
            raise Failure("no warranty story on the home page")
        p.activate(stories[0])
        self.opened()
        self.warranty("story")
        self.save_story()
        self.back()
        home_ready(p, 30)

    def save_story(self):
        """A story saved under a long name with a long list of parts: its row in Saved stories."""
        p = self.p
        p.type_into(p.find("text", "Parts replaced"),
                    "Transmission control module, fuel pump module, fuel pump relay and the "
                    "harness connector at the fuel tank")
        p.press("push button", "Saved stories")
        p.press("push button", contains="Save this story")
        dialog = p.find("dialog", "Name this story")
        p.type_into(p.find("text", root=dialog),
                    "Nissan Rogue TCM and fuel pump replacement after a shorted harness")
        self.shot("story-name")
        p.press("push button", "Save", root=dialog)
        p.gone("dialog", "Name this story")
        time.sleep(0.5)
        p.press("push button", "Saved stories")
        self.shot("story-saved-stories-one", 1)
        p.key("Escape")
        time.sleep(0.4)

    def cloud_page(self):
        """Shop settings' cloud row: the cloud account page."""
        self.p.press("push button", "Shop settings")
        cloud = [n for n in self.p.find_all("push button")
                 if n.name.startswith(("Not signed in", "Signed in as"))]
        if not cloud:
            raise Failure("no cloud row in Shop settings")
        self.p.activate(cloud[0])
        self.p.find("label", "Cloud account", timeout=15)

    def cloud_sign_in(self, email, then):
        p = self.p
        p.type_into(p.find("text", "Email"), email)
        p.type_into(p.find("password text"), PASSWORD)
        p.press("push button", "Sign in")
        p.find("label", then, timeout=60)

    def cloud_manager(self):
        """A manager signed in: the team with its roles and an invite, the invite dialog and the
        role menu of a member."""
        p = self.p
        home_ready(p, 60)
        self.cloud_page()
        self.cloud_sign_in(MANAGER[1], "Your team")
        p.find("label", "Sam Shah (invited)", timeout=30)
        self.shot("cloud-manager")
        self.scroll(20)
        p.press("push button", "Invite someone")
        dialog = p.find("dialog", "Invite someone")
        p.type_into(p.find("text", "Name", root=dialog), "Jo Becker")
        p.type_into(p.find("text", "Their email", root=dialog), "jo.becker@northside-auto.example")
        p.press("radio button", "Service advisor", root=dialog)
        self.shot("cloud-invite", 0.4)
        p.press("push button", "Cancel", root=dialog)
        p.gone("dialog", "Invite someone")
        p.click(p.find("push button", "Change role or remove Tia Moreno"))
        self.shot("cloud-member-menu", 0.6)
        p.key("Escape")
        self.scroll(-20)
        p.press("push button", "Sign out")
        p.find("text", "Email", timeout=30)
        self.shot("cloud-signed-out", 0.4)

    def cloud_owner(self):
        """A platform owner: every shop, another shop opened, and that shop's History with the
        owner view; then back to the owner's own shop."""
        p = self.p
        self.cloud_sign_in(OWNER[1], "Owner: every shop")
        p.press("push button", "Show all shops")
        p.find("label", OTHER_SHOP, timeout=30)
        self.shot("cloud-owner")
        p.press("push button", "Open " + OTHER_SHOP)
        p.gone("label", "Cloud account", timeout=60)
        self.back()
        home_ready(p, 60)
        self.shot("owner-home", 2)
        p.press("push button", "History (checked out and deleted jobs)")
        self.wait_history()
        p.find("label", contains="Owner view: " + OTHER_SHOP, timeout=30)
        self.pages("owner-history", 2)
        self.back("Back to jobs")
        home_ready(p, 30)
        self.cloud_page()
        self.shot("cloud-owner-viewing")
        self.back()
        self.back()
        home_ready(p, 30)
        p.press("push button", "History (checked out and deleted jobs)")
        self.wait_history()
        p.press("push button", "My shop")
        p.gone("label", contains="Owner view: ", timeout=60)
        self.shot("owner-my-shop", 2)
        self.back("Back to jobs")

    def large(self):
        """Figures in the hundreds of millions, each shown whole."""
        p = self.p
        home_ready(p, 60)
        self.pages("home", 2)
        search = p.find("text", "Search")
        p.type_into(search, "Harbor Fleet")
        self.shot("home-largest-job", 1)
        p.type_into(search, "")
        self.tool("Reports")
        p.press(None, "All time")
        self.pages("reports-all-time", 3)
        self.back()
        p.press("push button", contains="Harbor Fleet Services")
        self.opened()
        p.press(TAB, "Invoice")
        time.sleep(0.8)
        self.pages("job-invoice", 4)
        self.scroll(16)
        p.press("push button", "Take payment")
        p.find("dialog", "Take a payment")
        self.shot("take-payment", 0.6)
        p.key("Escape")
        time.sleep(0.4)
        self.back()
        home_ready(p, 30)

    # ---- the look: sheets, the floating button, the viewer, card rows ----

    def look(self):
        """Signed in under a long name, in both modes: home at its end (nothing under "New job"),
        the dialogs of a job (a Tell it result that wraps, the photo viewer zoomed, the add
        sheets, the examples), the mode dialog, Reports, and the booking card of a window partly
        off the screen's left edge."""
        p = self.p
        home_ready(p, 120)
        self.shot("look-home")
        self.scroll(60)
        self.shot("look-home-end", 0.6)
        self.scroll(-60)
        self.open_card("Tech inspecting")
        p.press(TAB, "Inspect")
        time.sleep(0.8)
        p.type_into(p.find("text", "Tell it"),
                    "customer says it grinds when braking and a loud clunk comes from the front "
                    "left over every bump and on every turn in the parking lot, left front 3/32 "
                    "34 psi, door ding")
        p.press("push button", "Fill it in")
        dialog = p.find("dialog", contains="Filled in")
        self.shot("look-tell-it", 0.6)
        p.press("push button", "OK", root=dialog)
        p.gone("dialog", contains="Filled in")
        p.press(TAB, "Write-up")
        time.sleep(0.8)
        spot = [n for n in p.find_all("push button") if n.name.startswith("Left front")]
        if not spot:
            raise Failure("no walk-around photo")
        p.activate(spot[0])
        sheet = p.find("dialog", "Left front corner")
        photo = [n for n in p.find_all("push button", root=sheet) if n.name.startswith("Photo 1")]
        if photo:
            p.activate(photo[0])
            viewer = p.find("dialog", "Photo")
            self.shot("look-photo-viewer", 1)
            x, y, w, h = viewer.queryComponent().getExtents(p.desk.atspi.DESKTOP_COORDS)
            p.desk.xdotool("mousemove", x + w * 3 // 4, y + h // 3)
            p.desk.xdotool("click", "--repeat", 3, "--delay", 60, 4)
            self.shot("look-photo-zoomed", 0.8)
            p.key("Escape")
            p.gone("dialog", "Photo")
        adds = [n for n in p.find_all("push button", root=sheet) if n.name.startswith("Add")]
        if adds:
            p.activate(adds[0])
            p.find("dialog", "Add photos or a video")
            self.shot("look-add-photos", 0.6)
            p.key("Escape")
            p.gone("dialog", "Add photos or a video")
        p.key("Escape")
        time.sleep(0.4)
        p.press(TAB, "Inspect")
        time.sleep(0.8)
        for _ in range(12):  # under the checklist
            if p.find_all("push button", "Add a service"):
                break
            self.scroll(10)
        p.press("push button", "Add a service")
        p.find("dialog", "Add a service")
        self.shot("look-add-a-service", 0.6)
        p.key("Escape")
        p.gone("dialog", "Add a service")
        p.press(TAB, "Warranty")
        time.sleep(0.8)
        p.press("push button", "Examples")
        p.find("dialog", "Start from an example")
        self.shot("look-examples", 0.8)
        p.key("Escape")
        time.sleep(0.4)
        self.back()
        home_ready(p, 30)
        p.press("push button", "Shop settings")
        p.press("push button", "Change")
        p.find("dialog", "How do you use Velmora?")
        self.shot("look-mode", 0.6)
        p.key("Escape")
        p.gone("dialog", "How do you use Velmora?")
        self.back()
        self.tool("Reports")
        self.pages("look-reports", 3)
        self.back()
        self.tool("Appointments")
        p.press("push button", "Book")
        p.find("dialog", "New appointment")
        self.shot("look-booking", 0.6)
        # The window taken off its maximised state and moved partly off the left edge.
        window = subprocess.run(["xdotool", "search", "--name", "Velmora by Stavenor"],
                                capture_output=True, text=True).stdout.split()
        if not window:
            raise Failure("no program window")
        maximised(window[0], False)
        time.sleep(0.4)
        p.desk.xdotool("windowsize", window[0], self.width, self.height)
        p.desk.xdotool("windowmove", "--", window[0], -self.width // 2, 0)
        self.shot("look-booking-off-left", 1)
        p.desk.xdotool("windowmove", window[0], 0, 0)
        maximised(window[0], True)
        time.sleep(0.6)
        p.press("push button", "Cancel")
        p.gone("dialog", "New appointment")
        self.back()

    def new_job(self, mode):
        self.p.press("push button", "New job")
        time.sleep(1.2)
        self.shot("new-job")
        sheet = self.p.find_all("dialog", "Customer and vehicle")
        if sheet:
            self.p.press("push button", "Done", root=sheet[0])
            time.sleep(0.4)
        self.back()
        # A job left empty asks nothing; if something asks, it is answered "Discard".
        found = self.p.find_all("push button", "Discard")
        if found:
            self.p.activate(found[0])
        home_ready(self.p, 30)


def peers():
    found = {}
    with open(os.path.join(CLOUD_PEERS, "peers.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            found[key] = value
    return found


def auth_call(port, method, path, body=None):
    request = urllib.request.Request(
        "http://127.0.0.1:%s%s" % (port, path), method=method,
        data=json.dumps(body).encode() if body is not None else None,
        headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read() or b"{}")


def seed_cloud(work):
    """The peers as a platform with three shops: the manager's (a team of four and an invite),
    another one with its jobs, and the owner's own; the manager and the owner can sign in."""
    env = peers()
    port = env["AUTH_PORT"]
    auth_call(port, "DELETE", "/emulator/v1/projects/demo-test/accounts")

    def account(name, email):
        made = auth_call(port, "POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k",
                         {"email": email, "password": PASSWORD, "displayName": name,
                          "returnSecureToken": True})
        return made["localId"]

    def member(name, email, role, shop):
        return {"name": name, "email": email, "role": role, "shopId": shop}

    def shop(name, owner):
        return {"name": name, "owner": owner, "created": {"$serverTimestamp": True}}

    mine, owner, other = account(*MANAGER), account(*OWNER), "harbor-street-garage"
    docs = {
        "shops/" + mine: shop("Northside Auto Care", mine),
        "users/" + mine: member(MANAGER[0], MANAGER[1], "manager", mine),
        "users/northside-ada": member("Ada Park", "ada.park@northside-auto.example", "advisor",
                                      mine),
        "users/northside-tia": member("Tia Moreno", "tia.moreno@northside-auto.example", "tech",
                                      mine),
        "users/northside-pat": member("Pat Lee", "pat.lee@northside-auto.example", "parts", mine),
        "invites/sam.shah@northside-auto.example": {"shopId": mine, "role": "tech",
                                                     "name": "Sam Shah", "by": MANAGER[0]},
        "shops/" + owner: shop("Stavenor support", owner),
        "users/" + owner: member(OWNER[0], OWNER[1], "manager", owner),
        "admins/" + owner: {"since": {"$serverTimestamp": True}},
        "shops/" + other: shop(OTHER_SHOP, "harbor-lena"),
        "users/harbor-lena": member("Lena Ortiz", "lena@harborstreetgarage.example", "manager",
                                    other),
        "users/harbor-ray": member("Ray Okafor", "ray@harborstreetgarage.example", "tech", other),
    }
    # The other shop's jobs as the program stores them, open and checked out, and its settings.
    data = os.path.join(work, "harbor")
    subprocess.run([SEED, data, "shop", "100", "Lena Ortiz"], check=True, capture_output=True)
    db = sqlite3.connect(os.path.join(data, "velmora", "velmora_store.sqlite"))
    for key, value in db.execute(
            "SELECT key, value FROM rows WHERE list = 'tickets_v1' ORDER BY pos"):
        docs["shops/%s/tickets/%s" % (other, key)] = {
            "json": value, "by": "Lena Ortiz", "updated": {"$serverTimestamp": True}}
    settings = json.loads(db.execute("SELECT value FROM kv WHERE key = 'shop_v1'").fetchone()[0])
    db.close()
    for shop_id, name in ((other, OTHER_SHOP), (owner, "Stavenor support")):
        docs["shops/" + shop_id]["settings"] = json.dumps(dict(settings, name=name))
    plan = os.path.join(work, "cloud-plan.json")
    with open(plan, "w") as f:
        json.dump({"docs": docs}, f)
    subprocess.run(["node", os.path.join(ROOT, "scripts", "screenshots_cloud.js"), plan],
                   check=True, env=dict(os.environ, NODE_MODULES=env["NODE_MODULES"],
                                        FIRESTORE_EMULATOR_HOST="127.0.0.1:" +
                                        env["FIRESTORE_PORT"], PROJECT="demo-test"))


def run(d, out, size, mode, scenario):
    prefix = "%dx%d-%s-%s" % (size[0], size[1], mode, scenario)
    print(prefix, flush=True)
    home = fresh_home()
    try:
        data = os.path.join(home, ".local/share")
        if scenario == "demo":  # a technician: others' steps are shown disabled
            # A walk-around picture, in the folder the program keeps its pictures in.
            photo = os.path.join(home, "Documents", "velmora_media", "front-corner.jpg")
            os.makedirs(os.path.dirname(photo))
            subprocess.run(["convert", "-size", "800x600", "plasma:steelblue-gray20", photo],
                           check=True)
            subprocess.run([SEED, data, mode, "demo", "Tia Moreno", photo], check=True)
        elif scenario == "many":
            subprocess.run([SEED, data, mode, "10000"], check=True)
        elif scenario == "large":
            subprocess.run([SEED, data, mode, "large"], check=True)
        elif scenario == "look":  # a manager with a long name, the walk-around picture
            photo = os.path.join(home, "Documents", "velmora_media", "front-corner.jpg")
            os.makedirs(os.path.dirname(photo))
            subprocess.run(["convert", "-size", "800x600", "plasma:steelblue-gray20", photo],
                           check=True)
            subprocess.run([SEED, data, mode, "demo", LONG_NAME, photo], check=True)
        elif scenario == "cloud":
            seed_cloud(home)
            subprocess.run([SEED, data, mode, "demo", MANAGER[0]], check=True)
        p = Program(d, home)
        w = Walk(p, out, prefix, size)
        if scenario == "many":  # the busy cover while the history is read
            p.app(30)
            w.shot("getting-ready", 0.3)
        w.manager = scenario in ("many", "large")
        w.mode = mode
        if scenario == "first-run":
            w.step("first run", w.first_run, mode)
        elif scenario == "look":
            w.manager = True
            w.step("look", w.look)
        elif scenario == "large":
            w.step("large figures", w.large)
        elif scenario == "cloud":
            if w.step("cloud manager", w.cloud_manager):
                w.step("cloud owner", w.cloud_owner)
        else:
            w.step("home", w.home)
            if scenario == "demo":
                w.step("each job", w.job_tops)
                if mode != "warranty":
                    w.step("colleague's job", w.colleagues_job)
            w.step("job", w.job, mode)
            w.step("story", w.story, mode)
            w.step("history", w.history)
            w.step("settings", w.settings)
            if mode != "warranty":
                w.step("tools", w.tools)
            if scenario == "many" and mode != "warranty":
                w.step("people", w.people)
                w.step("job dialogs", w.job_dialogs)
                w.step("selection", w.selection)
            w.step("new job", w.new_job, mode)
        try:
            p.close(30)
        except Failure:
            pass
        print("  %d pictures%s" % (w.count, (", failed: " + "; ".join(w.missed)) if w.missed
                                   else ""), flush=True)
        return not w.missed
    finally:
        cleanup(home)


def main():
    out, size = sys.argv[1], sys.argv[2]
    only = sys.argv[3] if len(sys.argv) > 3 else "*"
    width, height = (int(v) for v in size.split("x"))
    if CLOUD_PEERS:  # a program built for the cloud peers: only the cloud pictures
        runs = [("shop", "cloud")]
    else:
        runs = [(mode, scenario) for mode in ("warranty", "shop", "both")
                for scenario in ("first-run", "demo", "many", "large", "look")
                if scenario not in ("large", "look") or mode == LOOK_MODES.get(scenario, mode)]
    runs = [r for r in runs if fnmatch.fnmatch("%s-%s-%s" % ((size,) + r), only)]
    if not runs:
        return 0
    os.makedirs(out, exist_ok=True)
    number = os.environ.get("DISPLAY_NUMBER")
    with tempfile.NamedTemporaryFile("w", suffix=".xml") as rc:
        rc.write(WM_CONFIG)
        rc.flush()
        ok = True
        with Desk(width, height, display=int(number) if number else None,
                  wm_config=rc.name) as d:
            for mode, scenario in runs:
                ok = run(d, out, (width, height), mode, scenario) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
