#!/usr/bin/python3
"""Journeys through the real program, each from a fresh home: started as a user starts it, used
through its window, closed, and started again to see what was kept.

    journeys.py NAME    (VELMORA_BIN names the program; VELMORA_SHOTS a folder for screenshots)
"""

import contextlib
import datetime
import json
import os
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import Desk, Failure, Program, cleanup, fresh_home, _wait  # noqa: E402

READY_SECONDS = 15
TAB = "page tab"
MODE_TITLES = {"warranty": "Dealership warranty", "shop": "Shop", "both": "Both"}


def check(cond, message):
    if not cond:
        raise Failure(message)


def read_store(program, key):
    """A value of the program's store, read as another reader would, read-only."""
    db = sqlite3.connect("file:%s?mode=ro" % program.store(), uri=True, timeout=10)
    try:
        row = db.execute("SELECT value FROM kv WHERE key = ?", (key,)).fetchone()
        return row[0] if row else None
    finally:
        db.close()


def read_jobs(program):
    db = sqlite3.connect("file:%s?mode=ro" % program.store(), uri=True, timeout=10)
    db.text_factory = bytes  # a recovered row may hold damaged bytes, which the program skips
    try:
        jobs = []
        for r in db.execute("SELECT value FROM rows WHERE list = 'tickets_v1' ORDER BY pos"):
            try:
                jobs.append(json.loads(r[0].decode("utf-8")))
            except ValueError:
                pass
        return jobs
    finally:
        db.close()


def close_unreadable(p):
    """Random damage may leave a job whose stored text still reads but no longer decodes; the
    program rightly says so in a dialog of its own, which this closes."""
    for d in p.find_all("dialog", "Some jobs could not be read"):
        p.press("push button", "OK", root=d)


def damaged_dialog(p, name, timeout=60):
    """The dialog `name` of a start with a damaged store, closing any "Some jobs could not be
    read" on the way."""
    def found():
        close_unreadable(p)
        return (p.find_all("dialog", name) or [None])[0]
    return _wait("dialog %r" % name, found, timeout, 0.2)


def home_ready(p, timeout=READY_SECONDS, damaged=False):
    """The home page takes input: no busy cover, no dialog, and the New job button enabled. With
    `damaged`, a "Some jobs could not be read" on the way is closed."""
    def ready():
        if damaged:
            close_unreadable(p)
        if p.find_all("dialog"):
            return False
        if p.has_text("Getting ready") or p.has_text("Loading the shop"):
            return False
        buttons = p.find_all("push button", "New job")
        return buttons and p.enabled(buttons[0])
    _wait("the home page to take input", ready, timeout, 0.25)


def new_job(p):
    """New job: the job page opens, in warranty mode with its customer-and-vehicle sheet."""
    p.press("push button", "New job")
    _wait("the new job", lambda: p.find_all(TAB, "Write-up") or p.find_all("dialog"), 10, 0.2)
    sheet = p.find_all("dialog", "Customer and vehicle")
    if sheet:
        p.press("push button", "Done", root=sheet[0])
        p.gone("dialog", "Customer and vehicle")


def first_run(p, mode, manager="Dana Ruiz"):
    dialog = p.find("dialog", "Welcome to Velmora", timeout=READY_SECONDS)
    p.desk.shot("welcome")
    p.press("push button", contains=MODE_TITLES[mode] + ",", root=dialog)
    if mode != "warranty":
        dialog = p.find("dialog", ("How will your shop use Velmora?", "Create the manager account"),
                        timeout=READY_SECONDS)
        if dialog.name == "How will your shop use Velmora?":
            p.press("push button", contains="Just this device,", root=dialog)
            dialog = p.find("dialog", "Create the manager account", timeout=READY_SECONDS)
        p.type_into(p.find("text", "Your name", root=dialog), manager)
        p.press("push button", "Create", root=dialog)
        p.gone("dialog", "Create the manager account")


def sign_in_offline(p, email, shot):
    """The cloud account page signing in where the cloud cannot be reached: it says so, and
    Back leaves it. `shot` takes a picture by name."""
    p.find("label", "Cloud account", timeout=15)
    shot("cloud_sign_in")
    p.type_into(p.find("text", "Email"), email)
    p.type_into(p.find("password text"), "secret12")
    p.press("push button", "Sign in")
    p.wait_text("No internet connection.", timeout=30)
    shot("no_network")
    p.press("push button", "Back")


def journey_first_run(mode):
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, mode)
            home_ready(p)
            elapsed = time.monotonic() - p.started
            check(elapsed < READY_SECONDS, "ready after %.1f s" % elapsed)
            desk.shot("first_run_" + mode)
            # It takes input: a new job opens, and Back leads home again.
            new_job(p)
            p.find(TAB, "Write-up" if mode != "warranty" else "Warranty")
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Started again: the mode and the signed-in manager were kept, no first-run step.
            p = Program(desk, home)
            home_ready(p)
            check(not p.find_all(name="Welcome to Velmora"), "the mode was asked again")
            shop = json.loads(read_store(p, "shop_v1"))
            check(shop.get("mode") == mode, "stored mode %r" % shop.get("mode"))
            if mode != "warranty":
                check(p.find_all("push button", "Dana Ruiz"), "the manager is not signed in")
            p.close()
        finally:
            cleanup(home)


def switch_user(p, name):
    """Who is using the app: the user button, then the person's row."""
    p.press("push button", p.current_user)
    p.find("label", "Who is using the app?")
    p.press("push button", contains=name)
    p.gone("label", "Who is using the app?")
    p.current_user = name
    home_ready(p)


def add_person(p, name, role_label):
    p.press("push button", "Add a person")
    p.find("label", "Add a person")
    p.type_into(p.find("text", "Name or username"), name)
    p.press("radio button", role_label)
    p.press("push button", "Add")
    p.gone("label", "Add a person")


def open_job(p, customer):
    p.press("push button", contains=customer, timeout=15)
    p.find(TAB, "Write-up")


def stage_move(p, customer, user, button):
    switch_user(p, user)
    open_job(p, customer)
    forward = p.find("push button", button)
    check(p.enabled(forward), "%s may not press %r" % (user, button))
    p.activate(forward)
    home_ready(p)  # every forward move closes the job page


def journey_shop_job():
    customer, vehicle = "Maria Lopez", "2017 Honda Accord"
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop", manager="Dana Ruiz")
            home_ready(p)
            p.current_user = "Dana Ruiz"
            # The manager puts the team on the staff list.
            p.press("push button", "Shop settings")
            for name, role in (("Ann Advisor", "Service advisor"), ("Tom Tech", "Technician"),
                               ("Pat Parts", "Parts")):
                add_person(p, name, role)
            p.press("push button", "Back")
            home_ready(p)

            # The advisor writes the job up.
            switch_user(p, "Ann Advisor")
            p.press("push button", "New job")
            p.find(TAB, "Write-up")
            p.type_into(p.find("text", "Customer name"), customer)
            p.type_into(p.find("text", "Year, make, model"), vehicle)
            p.press("push button", "Add a concern")
            p.type_into(p.find("text", "Concern 1: What the customer says"),
                        "Grinding noise when braking")
            p.press("push button", "Send to tech")
            home_ready(p)

            # Each move is made by the one the stage bar waits on.
            stage_move(p, customer, "Tom Tech", "Accept job")
            stage_move(p, customer, "Tom Tech", "Inspection done: send to parts")
            stage_move(p, customer, "Pat Parts", "Parts priced: send to advisor")
            stage_move(p, customer, "Ann Advisor", "Customer answered: approve work")
            stage_move(p, customer, "Tom Tech", "Work done: create invoice")

            # The advisor bills the job, takes the payment, prints the invoice and checks out.
            switch_user(p, "Ann Advisor")
            open_job(p, customer)
            p.press(TAB, "Invoice")
            p.press("push button", "Add a part line")
            p.type_into(p.find("text", "Description, line 1"), "Front brake pads")
            p.type_into(p.find("text", "Price each, line 1"), "120")
            # A discount below zero is refused and leaves none; a fitting one lowers the bill.
            discount = p.find("text", "Discount")
            p.type_into(discount, "-5")
            p.wait_text("The discount can't be less than $0.00.")
            check(p.field_text(discount) in ("", "0"), "refused discount stayed: %r"
                  % p.field_text(discount))
            p.type_into(discount, "10")
            p.wait_text("-$10.00")
            p.press("push button", "Take payment")
            p.find("label", "Take a payment")
            p.press("push button", "Record payment")
            p.wait_text("Paid in full")
            # Once paid, a bigger discount would overpay: it is refused and the 10 stays.
            p.type_into(discount, "20")
            p.wait_text("$110.00 is already paid, so the discount can be at most $10.00.")
            check(p.field_text(discount) in ("10", "10.00"), "refused discount stayed: %r"
                  % p.field_text(discount))
            desk.shot("shop_invoice")
            pdf = os.path.join(home, "invoice.pdf")
            print_to_file(p, pdf)
            # The printed file is the document itself: its text can be read back.
            text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True,
                                  text=True).stdout
            for want in ("Invoice", customer, "Front brake pads", "Discount", "-$10.00",
                         "$110.00", "PAID - Card"):
                check(want in text, "the printed invoice lacks %r" % want)
            check(text.count("-$") == 1 and "Balance due" not in text,
                  "the printed invoice shows a negative figure or a balance:\n" + text)
            p.press("push button", "Check out")
            p.wait_text("Checked out.")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Started again: the job is in History, checked out and paid.
            p = Program(desk, home)
            home_ready(p)
            p.press("push button", "History (checked out and deleted jobs)")
            p.find("push button", contains=customer)
            jobs = [j for j in read_jobs(p) if j.get("customer") == customer]
            check(len(jobs) == 1, "stored jobs for the customer: %d" % len(jobs))
            job = jobs[0]
            check(job.get("stage") == "closed", "stored stage %r" % job.get("stage"))
            check(job.get("paid") is True, "the job is not stored as paid")
            check(job.get("vehicle") == vehicle, "stored vehicle %r" % job.get("vehicle"))
            check(any("Grinding" in c.get("t", "") for c in job.get("concerns", [])),
                  "the concern was not kept")
            p.close()
        finally:
            cleanup(home)


def printed(path):
    """Whether the file holds more than a start of a PDF. The print dialog itself makes and
    removes the file when it checks that it can be written, so it may be gone between two
    looks."""
    try:
        return os.path.getsize(path) > 1000
    except OSError:
        return False


def print_to_file(p, path, document="Invoice-"):
    """Print, then the system print dialog's print-to-file printer, into `path`."""
    p.press("push button", contains="Print / save PDF, " + document)
    dialog = p.find("dialog", contains="Print", timeout=15)
    # The output file's field is the one holding a path.
    target = None
    for f in p.find_all("text", root=dialog):
        try:
            if "/" in p.field_text(f) or f.name in ("Output file", "File"):
                target = f
        except Exception:
            pass
    check(target, "no output file field in the print dialog")
    p.type_into(target, path)
    p.press("push button", "Print", root=dialog)
    _wait("the printed file", lambda: printed(path), 30)

    # The file grows while the print runs: it is read until it is a whole PDF.
    def readable():
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
        return info.returncode == 0 and "Pages:" in info.stdout

    _wait("the printed file to be a whole PDF", readable, 30)
    if p.desk.shots:
        shutil.copy(path, p.desk.shots)


def long_story_stays_quick(p, story):
    """20,000 characters of "What failed" pasted in, then keys typed at its end: each key shows
    in the field, and the window answers again, within half a second."""
    failure = p.find("text", "What failed, in your words")
    sentence = "Found the ignition coil on cylinder %d shorted internally, the driver failed. "
    text = "".join(sentence % (i % 8 + 1) for i in range(400))[:20000]
    failure.queryEditableText().setTextContents(text)
    count = lambda: failure.queryText().characterCount
    _wait("the long failure text", lambda: count() == 20000, 20, 0.25)
    wording = p.find("text", "Warranty wording")
    _wait("the wording of every sentence", lambda: p.field_text(wording).count("\n") >= 200, 20,
          0.25)
    p.type_into(failure, "", replace=False)
    p.key("ctrl+End")
    slowest = 0.0
    for i in range(12):
        before = count()
        started = time.monotonic()
        p.key("x" if i % 2 == 0 else "BackSpace")
        _wait("the key in the field", lambda: count() != before, 10, 0.005)
        story.queryText().characterCount  # answered once the key's work is done
        slowest = max(slowest, time.monotonic() - started)
    print("slowest key in a 20,000-character story: %.3f s" % slowest)
    check(slowest < 0.5, "a key in a 20,000-character story took %.2f s" % slowest)
    check(count() == 20000, "the keys did not all reach the field: %d" % count())
    failure.queryEditableText().setTextContents("ignition coil cylinder 3 shorted")
    _wait("the short failure text back", lambda: count() < 100, 20, 0.25)


def journey_warranty_job():
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "warranty")
            home_ready(p)
            p.press("push button", contains="Warranty story only,")
            p.type_into(p.find("text", "Customer concern"), "Check engine light on, runs rough")
            p.type_into(p.find("text", "What failed, in your words"),
                        "ignition coil cylinder 3 shorted")
            p.type_into(p.find("text", "Parts replaced"), "Ignition coil")
            story = p.find("text", "Story")
            _wait("the story to follow what was typed",
                  lambda: "runs rough" in p.field_text(story).lower(), 10, 0.25)
            long_story_stays_quick(p, story)
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            p = Program(desk, home)
            home_ready(p)
            jobs = read_jobs(p)
            check(len(jobs) == 1, "stored jobs: %d" % len(jobs))
            w = jobs[0].get("w", {})
            check(jobs[0].get("warrantyOnly") is True, "not a warranty-only job")
            check("runs rough" in w.get("concern", ""), "the concern was not kept: %r" % w)
            check("coil" in w.get("failure", ""), "the failure was not kept")
            p.press("push button", contains="Warranty")
            p.find("text", "Customer concern")
            p.close()
        finally:
            cleanup(home)


def tell_it(p, said):
    """Tell it on the Inspect tab: the summary typed, Fill it in, the result dialog's text."""
    p.type_into(p.find("text", "Tell it"), said)
    p.press("push button", "Fill it in")
    dialogs = lambda: [d for d in p.find_all("dialog") if "filled in" in d.name.lower()]
    _wait("the Tell it result", dialogs, 10, 0.2)
    dialog = dialogs()[0]
    text = " ".join(p.texts(dialog))
    p.desk.shot("tell_it")
    p.press("push button", "OK", root=dialog)
    p.gone("dialog", dialog.name)
    return text


def journey_story_meaning():
    """What the technician says is what the job states: tire readings dictated without commas go
    to the tire each was said with, and a failure the technician ruled out stays as typed in the
    story, the quick story and the story PDF."""
    customer = "Sam Story"
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "both")
            home_ready(p)
            p.press("push button", "New job")
            p.find(TAB, "Write-up")
            p.type_into(p.find("text", "Customer name"), customer)
            p.press(TAB, "Inspect")
            told = tell_it(p, "left front 6/32 right front 6/32 rears 3/32 all at 33 psi spec 35")
            check("Spec 35" in told, "the unplaced reading is not in the notes: %r" % told)
            tell_it(p, "spare 60 psi LF 28 psi RF 30 psi")

            p.press(TAB, "Warranty")
            p.type_into(p.find("text", "What failed, in your words"),
                        "Harness checked, no short to ground. Coil not shorted. Pump seized after "
                        "2.5 hrs of running. Crank end play .020 in., max. .002 in.")
            p.type_into(p.find("text", "Tech story"),
                        "Customer states misfire. Swapped coil 2 with coil 3 and misfire moved to "
                        "cyl 3. Found coil 3 shorted internally. Replaced coil 3. Draw now 30 mA.")
            story = p.find("text", "Story")
            _wait("the story to follow what was typed",
                  lambda: "COIL NOT SHORTED" in p.field_text(story).upper(), 10, 0.25)
            said = p.field_text(story).upper()
            for want in ("HARNESS CHECKED, NO SHORT TO GROUND.", "COIL NOT SHORTED.",
                         "PUMP SEIZED AFTER 2.5 HRS OF RUNNING.",
                         "CRANK END PLAY .020 IN., MAX. .002 IN."):
                check(want in said, "the story lacks %r:\n%s" % (want, said))
            check("NOT HAD" not in said and "NO HAD" not in said,
                  "a ruled-out failure was worded as one:\n" + said)
            quick = p.field_text(p.find("text", "Quick story"))
            cause = quick.split("\n\n")[1].upper()
            correction = quick.split("\n\n")[2].upper()
            check("SWAPPED COIL 2 WITH COIL 3" in cause, "the swap test is not a cause:\n" + quick)
            check("DRAW NOW 30 MA" in correction, "the reading after the repair is not a "
                  "correction:\n" + quick)
            desk.shot("story_meaning")
            pdf = os.path.join(home, "story.pdf")
            print_to_file(p, pdf, "Warranty-story-")
            text = " ".join(subprocess.run(["pdftotext", pdf, "-"], capture_output=True,
                                           text=True).stdout.split()).upper()
            for want in ("NO SHORT TO GROUND.", "COIL NOT SHORTED.",
                         "PUMP SEIZED AFTER 2.5 HRS OF RUNNING."):
                check(want in text, "the story PDF lacks %r:\n%s" % (want, text))
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Started again: each tire holds what was said with it, and nothing else.
            p = Program(desk, home)
            home_ready(p)
            job = [j for j in read_jobs(p) if j.get("customer") == customer][0]
            tires = {k: (v.get("t"), v.get("p")) for k, v in job.get("tires", {}).items()}
            want = {"LF": (6, 28), "RF": (6, 30), "LR": (3, 33), "RR": (3, 33), "SP": (None, 60)}
            check(tires == want, "stored tires %r" % tires)
            check("Spec 35" in job.get("inspectNote", ""), "notes %r" % job.get("inspectNote"))
            check("no short to ground" in job.get("w", {}).get("failure", ""),
                  "the failure was not kept")
            p.close()
        finally:
            cleanup(home)


def timed(what, act, done):
    """Does `act` and waits for `done`; the seconds until the window answered (the tree is read
    through the program's UI thread, so a freeze shows as a late answer)."""
    start = time.monotonic()
    act()
    _wait(what, done, 15, 0.02)
    took = time.monotonic() - start
    print("%s: %.2f s" % (what, took))
    return took


def customer_with_every_visit(p, limit=0.5, tries=3):
    """The stored jobs share one phone: one customer with all 10,000 visits opens and closes
    without a pause. The best of a few tries counts, so that a machine busy with other tests
    does not pass for a slow page (a page that builds every visit takes seconds each time)."""
    tools = "Customers, appointments and reports"
    p.activate(menu_entry(p, tools, "Customers, service due and declined work"))
    opened, closed = [], []
    for i in range(tries):
        card = p.find("push button", contains="10000 visits", timeout=15)
        opened.append(timed("the customer page", lambda: p.activate(card),
                            lambda: p.find_all("label", contains="customer since")))
        check(p.find_all("push button", contains=" · "), "no visit on the customer page")
        if i == 0:
            p.desk.shot("customer_every_visit")
        back = p.find("push button", "Back")
        closed.append(timed("the Customers list again", lambda: p.activate(back),
                            lambda: p.find_all("push button", contains="10000 visits")))
        if max(min(opened), min(closed)) <= limit:
            break
    check(min(opened) <= limit, "the customer page took %.2f s at best" % min(opened))
    check(min(closed) <= limit, "the Customers list took %.2f s at best" % min(closed))
    p.press("push button", "Back")
    home_ready(p)


def make_store(home, count, open_jobs):
    """A shop's store of `count` jobs (the first `open_jobs` open) where the program in `home`
    keeps its data; returns its path."""
    store = os.path.join(home, ".local/share/velmora/velmora_store.sqlite")
    os.makedirs(os.path.dirname(store))
    make_store_in(store, count, open_jobs)
    return store


def make_store_in(store, count, open_jobs):
    subprocess.run([os.environ.get("VELMORA_MAKE_STORE", "build/bin/velmora_make_store"),
                    store, str(count), str(open_jobs)], check=True)


def journey_big_store():
    with Desk() as desk:
        home = fresh_home()
        try:
            make_store(home, 10000, 30)
            p = Program(desk, home)
            home_ready(p, timeout=60)  # how soon is for the start-up benchmark to say
            p.press("push button", "History (checked out and deleted jobs)")
            p.find("push button", contains="· Customer 30 ·", timeout=15)
            p.press("push button", "Back to jobs")
            customer_with_every_visit(p)
            # An edit reaches the store file while the program runs.
            p.press("push button", contains="· Customer 0 ·")
            p.press(TAB, "Write-up")
            p.type_into(p.find("text", "Customer name"), "Customer Zero Renamed")
            p.press("push button", "Back")
            home_ready(p)
            _wait("the edit in the store file", lambda: any(
                j.get("customer") == "Customer Zero Renamed" for j in read_jobs(p)), 15, 0.5)
            check(len(read_jobs(p)) == 10000, "jobs in the store: %d" % len(read_jobs(p)))
            check(p.close() == 0, "the program did not end cleanly")
        finally:
            cleanup(home)


def journey_big_field():
    """A customer name and a concern stored 10 MB long: the job opens, the name takes the focus
    and keys at once, and what the keys did is saved with the rest of the name whole, across a
    restart; the concern (one paragraph) is edited at its end the same way."""
    with Desk() as desk:
        home = fresh_home()
        try:
            store = make_store(home, 3, 3)
            name = "Customer 0 " + "Ann Smith fleet " * 655360
            db = sqlite3.connect(store)
            key, value = db.execute("SELECT key, value FROM rows WHERE list = 'tickets_v1' "
                                    "AND value LIKE '%\"Customer 0\"%'").fetchone()
            job = json.loads(value)
            job["customer"] = name
            concern = "Noise from the front " * 500000 + "at 40 mph."
            job["concerns"] = [{"t": concern, "s": "Diagnosis"}]
            db.execute("UPDATE rows SET value = ? WHERE list = 'tickets_v1' AND key = ?",
                       (json.dumps(job), key))
            db.commit()
            db.close()
            p = Program(desk, home)
            home_ready(p)
            p.press("push button", contains="Customer 0 Ann", timeout=15)
            p.press(TAB, "Write-up")
            field = p.find("text", "Customer name")
            p.type_into(field, "", replace=False)
            p.key("End", "BackSpace", "BackSpace", "Home", "Delete")
            desk.shot("big_field_edited")
            # What a key costs, told for the record (the benchmark holds the bar): the seconds
            # until the field answers with the key in it, and the program's processor time.
            p.key("End")
            text = field.queryText()
            _wait("the caret at the end", lambda: text.caretOffset == text.characterCount, 15, 0.1)
            before = text.getText(0, -1)
            for letter in "qq":
                used = p.cpu_seconds()
                timed("a key at the end of the 10 MB name", lambda: p.key(letter),
                      lambda: text.getText(0, -1) == before + letter)
                print("  processor time: %.3f s" % (p.cpu_seconds() - used))
                p.key("BackSpace")
                _wait("the key taken back", lambda: text.getText(0, -1) == before, 15, 0.1)
            said = p.find("text", "Concern 1: What the customer says")
            p.type_into(said, "", replace=False)
            p.key("ctrl+End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "h", "period")
            text = said.queryText()
            _wait("the concern's end in its box", lambda: text.getText(0, -1).endswith(" at 40 h."),
                  15, 0.1)
            desk.shot("big_concern_edited")
            p.press("push button", "Back")
            home_ready(p)
            _wait("the edits of the name and the concern in the store file", lambda: any(
                j.get("customer") == name[1:-2] and j.get("concerns") and
                j["concerns"][0]["t"] == concern[:-4] + "h." for j in read_jobs(p)), 30, 0.5)
            check(p.close() == 0, "the program did not end cleanly")
            p = Program(desk, home)
            home_ready(p)
            check(any(j.get("customer") == name[1:-2] for j in read_jobs(p)),
                  "the name after a restart is not the edited one")
            p.press("push button", contains="ustomer 0 Ann", timeout=15)
            p.press(TAB, "Write-up")
            p.type_into(p.find("text", "Customer name"), "", replace=False)
            p.key("End", "BackSpace", "x")
            _wait("a key after a restart in the store file", lambda: any(
                j.get("customer") == name[1:-3] + "x" for j in read_jobs(p)), 30, 0.5)
            # Select all and type: the whole name is replaced, as in any box.
            p.key("ctrl+a")
            desk.xdotool("type", "--delay", "5", "--", "Ann Smith")
            check(p.close() == 0, "the program did not end cleanly")
            check(any(j.get("customer") == "Ann Smith" for j in read_jobs(p)),
                  "typing over the whole name selected did not replace it")
        finally:
            cleanup(home)

def journey_no_network():
    """The default build's cloud addresses cannot be reached here: the start still ends, the
    shop account offer leads to a page that says so, and the shop carries on on this device."""
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            dialog = p.find("dialog", "Welcome to Velmora", timeout=READY_SECONDS)
            p.press("push button", contains="Shop,", root=dialog)
            dialog = p.find("dialog", "How will your shop use Velmora?", timeout=READY_SECONDS)
            p.press("push button", contains="Shop account (recommended),", root=dialog)
            sign_in_offline(p, "dana@example.com", desk.shot)
            # Left without an account: the shop goes on with a manager on this device.
            dialog = p.find("dialog", "Create the manager account", timeout=READY_SECONDS)
            p.press("push button", "Create", root=dialog)
            home_ready(p)
            check(p.find_all("push button", "Manager"), "the manager is not signed in")
            check(p.close() == 0, "the program did not end cleanly")

            p = Program(desk, home)
            home_ready(p)
            p.press("push button", "Shop settings")
            p.find("push button", contains="Not signed in,")
            p.close()
        finally:
            cleanup(home)


def menu_entry(p, button, entry):
    """An entry of a button's menu, found in the tree below the button (the menu need not be
    open)."""
    for n in p.nodes(p.find("push button", button), showing=False):
        if n.getRoleName() == "menu item" and n.name == entry:
            return n
    raise Failure("no menu entry %r under %r" % (entry, button))


def journey_screen_reader():
    """What a screen reader user does without the mouse: the tools menu's entries are in the
    tree and open their page; a day of the calendar pressed through its action is selected, and
    Book opens on it; the appointment booked there at a typed time is still on that day at that
    time after a restart; closing the window over a typed booking asks before it is dropped."""
    tools = "Customers, appointments and reports"
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            entries = [n.name for n in p.nodes(p.find("push button", tools), showing=False)
                       if n.getRoleName() == "menu item"]
            check(entries == ["Appointments", "Customers, service due and declined work",
                              "Reports"], "tools menu entries in the tree: %r" % entries)
            p.activate(menu_entry(p, tools, "Appointments"))
            p.find("label", "Appointments", timeout=15)
            day = [n for n in p.find_all("radio button")
                   if not n.getState().contains(desk.atspi.STATE_CHECKED)][-1]
            picked = day.name.split(",")[0]  # "Sun 12/20/2026"
            p.activate(day)
            _wait("the day selected", lambda: [
                n for n in p.find_all("radio button", contains=picked + ",")
                if n.getState().contains(desk.atspi.STATE_CHECKED)], 10, 0.2)
            p.press("push button", "Book")
            dialog = p.find("dialog", "New appointment")
            date = p.find("push button", contains="Date: ", root=dialog).name
            check(date == "Date: " + picked, "Book opened on %r, not %r" % (date, picked))
            # A typed time is the time kept.
            p.press("push button", contains="Time: ", root=dialog)
            picker = p.find("dialog", "Pick a time")
            p.type_into(p.find("text", "Time", root=picker), "9:30 AM")
            p.key("Return")
            p.gone("dialog", "Pick a time")
            p.find("push button", "Time: 9:30 AM", root=dialog)
            p.type_into(p.find("text", "Customer", root=dialog), "Ada Lane")
            p.press("push button", "Save", root=dialog)
            p.gone("dialog", "New appointment")
            p.find("radio button", picked + ", 1 appointment")
            check(p.close() == 0, "the program did not end cleanly")

            p = Program(desk, home)
            home_ready(p)
            p.activate(menu_entry(p, tools, "Appointments"))
            p.press("radio button", picked + ", 1 appointment", timeout=15)
            p.wait_text("9:30 AM  ·  Ada Lane")

            # Alt+F4 over a typed booking with the date picker open on it asks first: Keep
            # editing keeps both dialogs and the text, Discard closes the program.
            p.press("push button", "Book")
            dialog = p.find("dialog", "New appointment")
            p.type_into(p.find("text", "Customer", root=dialog), "Ben Ortiz")
            p.press("push button", contains="Date: ", root=dialog)
            p.find("dialog", "Pick a date")
            p.key("--clearmodifiers", "alt+F4")
            ask = p.find("dialog", "Discard this appointment?")
            desk.shot("close_over_typed_work")
            p.press("push button", "Keep editing", root=ask)
            p.gone("dialog", "Discard this appointment?")
            p.find("dialog", "Pick a date")
            check(p.field_text(p.find("text", "Customer", root=dialog)) == "Ben Ortiz",
                  "the typed customer went")
            check(p.proc.poll() is None, "the program quit over the typed booking")
            p.key("--clearmodifiers", "alt+F4")
            ask = p.find("dialog", "Discard this appointment?")
            p.press("push button", "Discard", root=ask)
            try:
                p.proc.wait(15)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end after Discard")
            check(p.proc.returncode == 0, "the program ended with %s" % p.proc.returncode)
        finally:
            cleanup(home)


def grab_focus(p, node):
    """Gives `node` the keyboard focus through the tree, as a screen reader does."""
    def focused():
        if node.getState().contains(p.desk.atspi.STATE_FOCUSED):
            return True
        p.raise_window()
        node.queryComponent().grabFocus()
        return False
    _wait("focus on %r" % node.name, focused, 20, 0.3)


class Ears:
    """Listens on the accessibility bus as a screen reader does: the notifications that show
    (what it speaks as messages) and the focus events."""

    def __init__(self, desk):
        from gi.repository import GLib
        self.glib = GLib
        self.atspi = desk.atspi
        self.notes = []
        self.focus = []  # (node, name, alive when heard)
        self.log = []  # everything heard, for the journey's output

        def note(event):
            try:
                if event.detail1 == 1 and event.source.getRoleName() == "notification":
                    self.notes.append(event.source.name)
                    self.log.append("notification: " + event.source.name)
            except Exception:
                pass

        def focused(event):
            if event.detail1 != 1:
                return
            try:
                node = event.source
                states = node.getState()
                self.focus.append((node, node.name,
                                   not states.contains(self.atspi.STATE_DEFUNCT)))
                self.log.append("focus: %s %r" % (node.getRoleName(), node.name))
            except Exception:
                self.focus.append((None, "", False))  # gone before it could be read
        self.atspi.Registry.registerEventListener(note, "object:state-changed:showing")
        self.atspi.Registry.registerEventListener(focused, "object:state-changed:focused")

    def pump(self):
        while self.glib.MainContext.default().iteration(False):
            pass

    def clear(self):
        self.pump()
        self.notes.clear()
        self.focus.clear()

    def hear(self, text, timeout=10):
        """A notification holding `text` was shown."""
        def heard():
            self.pump()
            return [n for n in self.notes if text in n]
        try:
            return _wait("a notification with %r" % text, heard, timeout, 0.1)[0]
        except Failure:
            raise Failure("no notification with %r; heard %r" % (text, self.notes))

    def settled_focus(self, p, what, contains=None):
        """After `what`, the focus events told name live controls only, and the last one names a
        control that has the keyboard focus and a name (holding `contains`, when given)."""
        def rested():
            self.pump()
            if not self.focus:
                return None
            node, name, _ = self.focus[-1]
            try:
                ok = node is not None and node.getState().contains(self.atspi.STATE_FOCUSED)
            except Exception:
                ok = False
            return ok and name and (contains is None or contains in name)
        try:
            _wait("the focus told after " + what, rested, 10, 0.2)
        except Failure:
            raise Failure("after %s the focus events told %r" % (
                what, [(name, alive) for _, name, alive in self.focus]))
        time.sleep(0.5)
        self.pump()
        dead = [name for _, name, alive in self.focus if not alive]
        check(not dead, "after %s a focus event named a destroyed control: %r" % (what, dead))
        return self.focus[-1][1]


def journey_announcements():
    """A screen reader hears what a sighted user reads, and always where the focus is: the demo
    vehicles added, a stage move's result, a payment, a wrong PIN are each a notification with its
    text on the accessibility bus; after a stage move, opening a job, Back and History the focus
    event names the live control that has the keyboard focus; the window is a frame named for the
    page, and entering a job tells its step."""
    customer, vehicle = "Maria Lopez", "2017 Honda Accord"
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop", manager="Dana Ruiz")
            home_ready(p)
            ears = Ears(desk)
            frames = [n for n in p.app() if n is not None and n.getRoleName() == "frame"]
            check(frames and frames[0].name.startswith("Home - "),
                  "the window is not a frame named for the page: %r"
                  % [(n.getRoleName(), n.name) for n in p.app() if n is not None])

            ears.clear()
            p.press("push button", "Try demo vehicles")
            ears.hear("Added 3 demo vehicles")

            # A new job sent on: the page closes, the result is told, and the focus is told where
            # it comes to rest.
            p.press("push button", "New job")
            p.find(TAB, "Write-up")
            ears.hear("Step 1 of")  # the page and its step are told on entering
            p.type_into(p.find("text", "Customer name"), customer)
            p.type_into(p.find("text", "Year, make, model"), vehicle)
            ears.clear()
            p.press("push button", "Send to tech")
            home_ready(p)
            ears.hear(vehicle + ": ")
            ears.settled_focus(p, "the stage move")

            # Opened from its card, then Back: the focus comes back to that job's card.
            card = p.find("push button", contains=customer, timeout=15)
            grab_focus(p, card)  # where a screen reader user stands on it
            ears.clear()
            p.activate(card)
            p.find(TAB, "Write-up")
            ears.hear(vehicle)
            ears.settled_focus(p, "opening the job")
            ears.clear()
            p.press("push button", "Send back a step")
            ears.settled_focus(p, "Send back a step")
            ears.clear()
            p.press("push button", "Back")
            home_ready(p)
            ears.settled_focus(p, "Back", contains=customer)

            # A payment on the job: its result is told.
            open_job(p, customer)
            p.press(TAB, "Invoice")
            p.press("push button", "Add a part line")
            p.type_into(p.find("text", "Description, line 1"), "Front brake pads")
            p.type_into(p.find("text", "Price each, line 1"), "120")
            ears.clear()
            p.press("push button", "Take payment")
            p.find("label", "Take a payment")
            p.press("push button", "Record payment")
            ears.hear("Paid in full")
            p.press("push button", "Back")
            home_ready(p)

            # History: told with what it holds, the focus on a live control.
            ears.clear()
            p.press("push button", "History (checked out and deleted jobs)")
            ears.hear("History, ")
            ears.settled_focus(p, "History")
            p.press("push button", "Back to jobs")
            home_ready(p)

            # A wrong PIN is told.
            manager_pin(p, "1234")
            p.press("push button", "Back")
            home_ready(p)
            p.press("push button", "Dana Ruiz")
            picker = p.find("dialog", "Who is using the app?")
            p.press("push button", contains="Dana Ruiz", root=picker)
            dialog = p.find("dialog", "PIN for Dana Ruiz")
            p.type_into(p.find("password text", "PIN", root=dialog), "9999")
            ears.clear()
            p.press("push button", "Sign in", root=dialog)
            ears.hear("Wrong PIN.")
            desk.shot("announcements")
            ears.pump()
            print("\n".join(ears.log))
            check(p.close() == 0, "the program did not end cleanly")
        finally:
            cleanup(home)


def journey_quit_by_signal():
    """A logout, a shutdown or Ctrl+C ends the program by a signal right after an edit, well
    within the save's delay: the edit is found after a restart, and the program ended cleanly."""
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            for number, sig in enumerate((signal.SIGTERM, signal.SIGINT, signal.SIGHUP)):
                customer = "Signal Customer %d" % number
                p.press("push button", "New job")
                name = p.find("text", "Customer name")
                p.type_into(name, customer)
                _wait("the typed name", lambda: p.field_text(name) == customer, 10, 0.05)
                p.proc.send_signal(sig)
                try:
                    code = p.proc.wait(15)
                except subprocess.TimeoutExpired:
                    p.proc.kill()
                    raise Failure("the program did not end on %s" % sig.name)
                check(code == 0, "%s: the program ended with %s" % (sig.name, code))
                customers = [j.get("customer") for j in read_jobs(p)]
                check(customer in customers, "%s lost the edit: stored %r" % (sig.name, customers))
                p = Program(desk, home)
                home_ready(p)
                p.find("push button", contains=customer)
            desk.shot("quit_by_signal")
            p.close()
        finally:
            cleanup(home)


SKIPPED = 77  # CTest's skip code for this journey (SKIP_RETURN_CODE)


@contextlib.contextmanager
def small_data_disk(megabytes):
    """A fresh home whose data folder is a small file system of its own, to be filled up; the
    journey is skipped where none can be mounted."""
    home = fresh_home()
    data = os.path.join(home, ".local/share/velmora")
    os.makedirs(data)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % megabytes, "tmpfs", data],
                      capture_output=True).returncode != 0:
        cleanup(home)
        print("skipped: no small file system can be mounted here")
        sys.exit(SKIPPED)
    try:
        yield home, data
    finally:
        subprocess.run(["umount", "-l", data], capture_output=True)
        cleanup(home)


def damage_inside(store):
    """Writes up to 200 KB of random bytes a third of the way into `store`, as a failing disk
    might, and gives the damaged file's bytes."""
    with open(store, "r+b") as f:
        size = f.seek(0, 2)
        f.seek(size // 3)
        f.write(os.urandom(min(200_000, size - size // 3)))
    with open(store, "rb") as f:
        return f.read()


def fill_disk(folder):
    """Fills the file system of `folder` to the last byte; returns the filler's path."""
    filler = os.path.join(folder, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        for size in (65536, 512, 1):
            try:
                while os.write(fd, b"\0" * size) == size:
                    pass
            except OSError:
                pass
    finally:
        os.close(fd)
    return filler


def alt_f4(p):
    wins = subprocess.run(["xdotool", "search", "--all", "--pid", str(p.proc.pid), "--onlyvisible",
                           "--name", "^Velmora by Stavenor$"], capture_output=True,
                          text=True).stdout.split()
    check(wins, "no window to close")
    p.desk.xdotool("windowactivate", "--sync", wins[0])
    p.desk.xdotool("key", "--clearmodifiers", "alt+F4")


def listen_for_alerts(desk):
    """Listens, as a screen reader does, for alerts that show; returns a call that gives the names
    of those heard so far."""
    from gi.repository import GLib
    heard = []

    def note(event):
        try:
            if event.detail1 == 1 and event.source.getRoleName() == "alert":
                heard.append(event.source.name)
        except Exception:
            pass
    desk.atspi.Registry.registerEventListener(note, "object:state-changed:showing")

    def so_far():
        while GLib.MainContext.default().iteration(False):
            pass
        return heard
    return so_far


def journey_full_disk():
    """The data folder on a small file system that fills up: an edit made then is kept in the
    program with a lasting banner, saved once there is room again, and Alt+F4 asks before quitting
    without it; after a restart the edit is there."""
    with Desk() as desk:
        with small_data_disk(8) as (home, data):
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            filler = fill_disk(data)

            # A concern typed with the disk full: the banner says so, and stays; a screen reader
            # hears it as an alert as it shows.
            heard = listen_for_alerts(desk)
            p.press("push button", "New job")
            name = p.find("text", "Customer name")
            p.type_into(name, "Typed On Full Disk")
            p.wait_text("The disk is full. Free some space: Velmora keeps trying.", timeout=20)
            desk.shot("full_disk_banner")
            alert = p.find("alert", "Changes are not saved", root=p.app())
            check(alert.description.startswith("Changes to 1 job are not saved."),
                  "the alert says %r" % alert.description)
            _wait("the alert to be heard", lambda: heard(), 10, 0.2)
            p.press("push button", "Back")
            home_ready(p)
            check(p.has_text("Changes to 1 job are not saved."), "the banner went")

            # Alt+F4 tries once more and asks; Try again while still full asks again.
            alt_f4(p)
            dialog = p.find("dialog", "Changes are not saved", timeout=15)
            desk.shot("full_disk_quit_question")
            check(p.has_text("The disk is full. Free some space, then try again."),
                  "the question does not say why")
            p.press("push button", "Try again", root=dialog)
            time.sleep(1)
            dialog = p.find("dialog", "Changes are not saved", timeout=15)
            check(p.proc.poll() is None, "the program quit without the edit")

            # Room again: Try again saves and quits.
            os.remove(filler)
            p.press("push button", "Try again", root=dialog)
            try:
                code = p.proc.wait(15)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not quit after saving")
            check(code == 0, "the program ended with %s" % code)
            customers = [j.get("customer") for j in read_jobs(p)]
            check("Typed On Full Disk" in customers, "the edit was lost: %r" % customers)

            # Started again: the job is there. Full once more, an edit waits for room and is
            # written by the retry without any further edit; the banner then goes.
            p = Program(desk, home)
            home_ready(p)
            p.find("push button", contains="Typed On Full Disk")
            filler = fill_disk(data)
            p.press("push button", "New job")
            p.type_into(p.find("text", "Customer name"), "Second Full Disk")
            p.wait_text("Free some space: Velmora keeps trying.", timeout=20)
            os.remove(filler)
            _wait("the banner to go", lambda: not p.has_text("Velmora keeps trying."), 20, 0.5)
            customers = [j.get("customer") for j in read_jobs(p)]
            check("Second Full Disk" in customers, "the retry did not save: %r" % customers)
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Started on the full disk: the page names the full disk, not permissions; with room
            # again, Try again (by keys) opens the shop with every job, without a restart.
            filler = fill_disk(data)
            p = Program(desk, home)
            page = p.find("label", contains="The disk is full.", timeout=READY_SECONDS)
            desk.shot("full_disk_start")
            told = page.name
            for words in ("Free at least", "Then press Try again.", data):
                check(words in told, "the page does not say %r: %r" % (words, told))
            for words in ("writable", "database", "SQL"):
                check(words not in told, "the page says %r: %r" % (words, told))
            again = p.find("push button", "Try again")
            check(again.getState().contains(desk.atspi.STATE_FOCUSED), "Try again has no focus")
            p.raise_window()
            p.key("Return")  # still full: the page stays
            time.sleep(1)
            p.find("label", contains="The disk is full.", timeout=15)
            os.remove(filler)
            p.raise_window()
            _wait("the focus on Try again", lambda: p.find("push button", "Try again").getState()
                  .contains(desk.atspi.STATE_FOCUSED), 10, 0.2)
            p.key("Return")
            home_ready(p)
            for customer in ("Typed On Full Disk", "Second Full Disk"):
                p.find("push button", contains=customer)
            desk.shot("full_disk_start_room_again")
            check(p.close() == 0, "the program did not end cleanly")


def journey_damaged_store_full_disk():
    """A damaged store on a full disk: the start says the disk is full and how much room the
    recovery needs, keeps the damaged file where it was, and recovers it after Try again once
    there is room."""
    with Desk() as desk:
        with small_data_disk(16) as (home, data):
            store = os.path.join(data, "velmora_store.sqlite")
            subprocess.run([os.environ.get("VELMORA_MAKE_STORE", "build/bin/velmora_make_store"),
                            store, "2000", "30"], check=True)
            with open(store, "r+b") as f:
                f.write(b"\xa5" * 4096)  # the first page: found as the file opens
            with open(store, "rb") as f:
                damaged = f.read()
            filler = fill_disk(data)

            p = Program(desk, home)
            page = p.find("label", contains="The disk is full.", timeout=60)
            desk.shot("damaged_store_full_disk")
            told = page.name
            for words in ("needs", "to recover it", "Free at least", "Try again"):
                check(words in told, "the page does not say %r: %r" % (words, told))
            for words in ("writable", "database", "SQL"):
                check(words not in told, "the page says %r: %r" % (words, told))
            with open(store, "rb") as f:
                check(f.read() == damaged, "the damaged file changed")
            check(not [n for n in os.listdir(data) if ".damaged-" in n or ".recovered" in n],
                  "leftovers: %r" % os.listdir(data))

            os.remove(filler)
            p.press("push button", "Try again")
            dialog = damaged_dialog(p, "The data file was damaged", timeout=60)
            desk.shot("damaged_store_full_disk_recovered")
            p.press("push button", "OK", root=dialog)
            home_ready(p, timeout=30, damaged=True)
            check(len(read_jobs(p)) >= 1000, "only %d jobs recovered" % len(read_jobs(p)))
            check(p.close() == 0, "the program did not end cleanly")


def anywhere(p, role, name):
    """The controls of that role named so (a row's control: after its row) on the page, scrolled
    into view or not."""
    out = []
    for n in p.nodes(showing=False):
        try:
            if n.getRoleName() == role and (n.name == name or n.name.endswith(": " + name)):
                out.append(n)
        except Exception:
            pass
    return out


def journey_team_pin():
    """A manager with a PIN switches the shop to warranty: after a restart nobody is asked and the
    warranty pages work, but Change asks who is using the app, and only the manager's PIN (by
    mouse, then by keys alone) opens the mode; back in shop mode the next start asks again."""
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            manager_pin(p, "1234")
            p.press("push button", "Change")
            p.press("push button", contains="Dealership warranty,",
                    root=p.find("dialog", "How do you use Velmora?"))
            p.gone("dialog", "How do you use Velmora?")
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Warranty mode: nobody is asked, and the Team is nowhere; Change asks who it is.
            p = Program(desk, home)
            home_ready(p)
            p.press("push button", "Shop settings")
            p.find("label", "Shop settings")
            check(not anywhere(p, "push button", "Role and PIN"), "the Team shows without a PIN")
            p.press("push button", "Change")
            picker = p.find("dialog", "Who is using the app?")
            desk.shot("team_pin_picker")
            p.press("push button", contains="Dana Ruiz", root=picker)
            dialog = p.find("dialog", "PIN for Dana Ruiz")
            p.type_into(p.find("password text", "PIN", root=dialog), "9999")
            p.press("push button", "Sign in", root=dialog)
            p.wait_text("Wrong PIN.", timeout=15)
            check(not p.find_all("dialog", "How do you use Velmora?"), "a wrong PIN changes the mode")

            # By keys alone: the picker's first row is Dana; the PIN field has the focus.
            p.press("push button", "Change")
            p.find("dialog", "Who is using the app?")
            time.sleep(0.5)
            p.key("Return")
            p.find("dialog", "PIN for Dana Ruiz")
            time.sleep(0.5)
            p.desk.xdotool("type", "--delay", "50", "1234")
            p.key("Return")
            dialog = p.find("dialog", "How do you use Velmora?", timeout=15)
            desk.shot("team_pin_mode")
            p.press("push button", contains="Shop,", root=dialog)
            p.gone("dialog", "How do you use Velmora?")
            _wait("the Team", lambda: anywhere(p, "push button", "Role and PIN"), 10, 0.2)
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Shop mode with a PIN: the start asks who is using the app.
            p = Program(desk, home)
            p.find("dialog", "Who is using the app?", timeout=READY_SECONDS)
            desk.shot("team_pin_restart")
            p.close()
        finally:
            cleanup(home)


def in_tree(p, role, contains):
    """Controls of that role whose name holds `contains`, anywhere in the program: hidden, or
    under a dialog, as an assistive tool reaches them."""
    out = []
    for n in p.nodes(showing=False):
        try:
            if n.getRoleName() == role and contains in n.name:
                out.append(n)
        except Exception:
            pass
    return out


def write_in_tree(node, text):
    """Text written into a box through the tree, as an assistive tool writes it."""
    edit = node.queryEditableText()
    edit.setTextContents(text)


def shop_settings(p):
    return json.loads(read_store(p, "shop_v1"))


def manager_pin(p, pin):
    """Shop settings, then a PIN for Dana Ruiz, the first of the team; the settings stay open."""
    p.press("push button", "Shop settings")
    p.find("label", "Shop settings")
    _wait("the Team", lambda: anywhere(p, "push button", "Role and PIN"), 10, 0.2)
    p.activate(anywhere(p, "push button", "Role and PIN")[0])
    dialog = p.find("dialog", "Dana Ruiz")
    p.type_into(p.find("password text", "PIN", root=dialog), pin)
    p.press("push button", "Save", root=dialog)
    p.gone("dialog", "Dana Ruiz")


def pin_sign_in(p, name, pin):
    dialog = p.find("dialog", "PIN for " + name)
    p.type_into(p.find("password text", "PIN", root=dialog), pin)
    p.press("push button", "Sign in", root=dialog)
    p.gone("dialog", "PIN for " + name, timeout=15)


def journey_rights():
    """A right is asked for where the action happens: a technician presses the hidden manager
    controls through the tree and nothing changes; behind the forced picker a job card and the
    settings do nothing; a switch ends a selection; a manager taking herself off the team is
    signed out; a forgotten manager PIN comes back only through a file in the data folder."""
    customer = "Rita Gomez"
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            p.current_user = "Dana Ruiz"
            # Dana gets a PIN; Tom the technician and Eve, a second manager, get theirs.
            manager_pin(p, "1234")
            for name, role, pin in (("Tom", "Technician", "1111"), ("Eve", "Manager", "2222")):
                p.press("push button", "Add a person")
                dialog = p.find("dialog", "Add a person")
                p.type_into(p.find("text", "Name or username", root=dialog), name)
                p.press("radio button", role, root=dialog)
                pin_box = p.find("password text", "PIN", root=dialog)
                write_in_tree(pin_box, "ab")  # the field takes digits only
                check(p.field_text(pin_box) == "", "the PIN field took letters")
                p.type_into(pin_box, pin)
                p.press("push button", "Add", root=dialog)
                p.gone("dialog", "Add a person")
            p.press("push button", "Back")
            home_ready(p)
            # A job, sent on to the technician: it stands a step past write-up.
            p.press("push button", "New job")
            p.find(TAB, "Write-up")
            p.type_into(p.find("text", "Customer name"), customer)
            p.activate(p.find("push button", "Send to tech"))
            home_ready(p)
            check(read_jobs(p)[0]["stage"] == "dispatched", "the job was not sent to the tech")

            # Tom, a technician, presses what only a manager may, through the tree.
            p.press("push button", "Dana Ruiz")
            picker = p.find("dialog", "Who is using the app?")
            p.press("push button", contains="Tom", root=picker)
            pin_sign_in(p, "Tom", "1111")
            p.current_user = "Tom"
            home_ready(p)
            p.press("push button", "Shop settings")
            p.find("label", "Shop settings")
            for row in ("Canned jobs (0)", "Parts pricing matrix (off)"):
                hidden = in_tree(p, "push button", row)
                check(hidden, "no %r in the tree" % row)
                p.activate(hidden[0])
                p.wait_text("Only a manager can change that.")
                time.sleep(0.5)
                check(not p.find_all("label", "Canned jobs") and
                      not p.find_all("label", "Parts pricing matrix"),
                      "a technician opened %r" % row)
            desk.shot("rights_tech_settings")
            p.press("push button", "Back")
            home_ready(p)
            p.press("push button", contains=customer, timeout=15)
            p.find(TAB, "Write-up")
            rate = in_tree(p, "text", "Default labor rate per hour")
            save = in_tree(p, "push button", "Save rate and fill in labor")
            check(rate and save, "the Invoice tab's rate is not in the tree")
            write_in_tree(rate[0], "99")
            p.activate(save[0])
            p.wait_text("Only a manager can change that.")
            desk.shot("rights_tech_rate")
            p.press("push button", "Back")
            home_ready(p)
            check(shop_settings(p).get("laborRate", 0) == 0, "a technician set the labor rate")
            check(p.close() == 0, "the program did not end cleanly")

            # Behind the forced picker nothing acts: a job card, Send back a step, the settings.
            p = Program(desk, home)
            picker = p.find("dialog", "Who is using the app?", timeout=READY_SECONDS)
            cards = in_tree(p, "push button", customer)
            check(cards, "no job card in the tree")
            p.activate(cards[0])
            for n in in_tree(p, "push button", "Shop settings"):
                p.activate(n)
            time.sleep(1)
            check(not in_tree(p, "push button", "Send back a step"), "a job opened behind the picker")
            check(not in_tree(p, "label", "Canned jobs ("), "the settings opened behind the picker")
            desk.shot("rights_behind_picker")
            check(read_jobs(p)[0]["stage"] == "dispatched", "the job moved behind the picker")
            p.press("push button", contains="Dana Ruiz", root=picker)
            pin_sign_in(p, "Dana Ruiz", "1234")
            p.current_user = "Dana Ruiz"
            home_ready(p)

            # A selection a manager opened ends with a switch to the technician.
            p.press("push button", "Select jobs to delete")
            p.find("push button", "Delete selected")
            p.press("push button", "Dana Ruiz")
            picker = p.find("dialog", "Who is using the app?")
            p.press("push button", contains="Tom", root=picker)
            pin_sign_in(p, "Tom", "1111")
            p.current_user = "Tom"
            home_ready(p)
            check(not in_tree(p, "push button", "Delete selected"), "the selection outlived the switch")
            p.press("push button", "Tom")
            picker = p.find("dialog", "Who is using the app?")
            p.press("push button", contains="Dana Ruiz", root=picker)
            pin_sign_in(p, "Dana Ruiz", "1234")
            home_ready(p)

            # Dana takes herself off the team: signed out at once, the picker comes.
            p.press("push button", "Shop settings")
            p.find("label", "Shop settings")
            _wait("the Team", lambda: anywhere(p, "push button", "Dana Ruiz: Remove"), 10, 0.2)
            p.activate(anywhere(p, "push button", "Dana Ruiz: Remove")[0])
            picker = p.find("dialog", "Who is using the app?", timeout=10)
            desk.shot("rights_removed_herself")
            check(not anywhere(p, "push button", "Dana Ruiz"), "Dana is still signed in")
            team = lambda: [u.get("n") for u in json.loads(read_store(p, "users_v1") or "[]")]
            _wait("the team without Dana in the store",
                  lambda: team() == ["Tom", "Eve"], 10, 0.2)

            # Eve forgot her PIN: the screen alone gets nowhere, a file in the data folder does.
            p.press("push button", contains="Eve", root=picker)
            dialog = p.find("dialog", "PIN for Eve")
            check(p.has_text("reset-manager-pin.txt", root=dialog), "the PIN dialog says nothing")
            desk.shot("rights_forgot_pin")
            p.press("push button", "Forgot PIN", root=dialog)
            p.wait_text("No reset file for Eve")
            check(p.find_all("dialog", "PIN for Eve"), "the screen alone got past the PIN")
            reset = os.path.join(home, ".local/share/velmora/reset-manager-pin.txt")
            with open(reset, "w") as f:
                f.write("Eve\n")
            p.press("push button", "Forgot PIN", root=dialog)
            p.gone("dialog", "PIN for Eve", timeout=15)
            p.current_user = "Eve"
            p.wait_text("is cleared")
            _wait("Eve's team", lambda: anywhere(p, "push button", "Role and PIN"), 10, 0.2)
            p.press("push button", "Back")
            home_ready(p)
            check(not os.path.exists(reset), "the reset file was left behind")
            check(p.close() == 0, "the program did not end cleanly")

            # Started again: Eve, without a PIN now, is still signed in; Tom keeps his PIN.
            p = Program(desk, home)
            home_ready(p)
            desk.shot("rights_restart")
            check(p.find_all("push button", "Eve"), "Eve is not signed in")
            users = json.loads(read_store(p, "users_v1") or "[]")
            check(bool(users[0].get("p")) and not users[1].get("p"), "PINs %r" % users)
            p.close()
        finally:
            cleanup(home)


def journey_unreadable_jobs():
    """A store with a job whose price is out of range and a job whose text is cut: after start the
    program names both, and their stored text is saved, by keys alone, to a file the user picks,
    byte for byte; the store still keeps them."""
    with Desk() as desk:
        home = fresh_home()
        try:
            store = make_store(home, 12, 6)
            db = sqlite3.connect(store)
            rows = db.execute("SELECT key, value FROM rows WHERE list = 'tickets_v1' "
                              "ORDER BY pos").fetchall()
            priced = json.loads(rows[1][1])
            priced.update({"ro": "1042", "customer": "Ann Smith",
                           "lines": [{"kind": "part", "desc": "Pads", "qty": 1, "price": 1e12}]})
            bad = {rows[1][0]: json.dumps(priced, separators=(",", ":")),
                   rows[8][0]: rows[8][1][:len(rows[8][1]) // 2]}
            for key, text in bad.items():
                db.execute("UPDATE rows SET value = ? WHERE list = 'tickets_v1' AND key = ?",
                           (text, key))
            db.commit()
            db.close()
            cut = json.loads(rows[8][1])

            p = Program(desk, home)
            dialog = p.find("dialog", "Some jobs could not be read", timeout=READY_SECONDS)
            desk.shot("unreadable_jobs")
            check(p.has_text("2 jobs could not be read: RO 1042 Ann Smith (a price out of range), "
                             "RO %s %s (damaged text). They are kept unchanged in a backup."
                             % (cut["ro"], cut["customer"])), "the message: %r" % p.texts(dialog))

            # By keys: Tab to the save button, Return; the file dialog takes the path typed.
            save = p.find("push button", "Save their text to a file", root=dialog)
            focused = desk.atspi.STATE_FOCUSED
            for _ in range(6):
                if save.getState().contains(focused):
                    break
                p.key("Tab")
                time.sleep(0.3)
            check(save.getState().contains(focused), "Tab never reaches the save button")
            p.key("Return")
            target = os.path.join(home, "unreadable.json")
            files = p.find("dialog", contains="Save", timeout=15)
            desk.shot("unreadable_jobs_save")
            time.sleep(0.5)
            p.key("ctrl+a")
            desk.xdotool("type", "--delay", "5", "--", target)
            p.key("Return")
            _wait("the saved file", lambda: os.path.exists(target), 15)
            p.wait_text("Saved.", timeout=10)
            with open(target, "rb") as f:
                saved = f.read()
            texts = [t.encode() for t in bad.values()]
            check(saved in (b"[" + texts[0] + b"," + texts[1] + b"]",
                            b"[" + texts[1] + b"," + texts[0] + b"]"),
                  "the file does not hold the stored text: %r" % saved[:200])
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Both texts are still in the store, in their rows or in a backup.
            db = sqlite3.connect("file:%s?mode=ro" % store, uri=True)
            held = b"".join(str(v).encode() for (v,) in db.execute(
                "SELECT value FROM rows UNION ALL SELECT value FROM kv"))
            db.close()
            for text in texts:
                check(text in held, "a job's text is gone from the store")
        finally:
            cleanup(home)


def journey_signal_unsaved():
    """A signal while saves fail (the disk is full): nobody is asked, so the program says on
    stderr what was not saved and ends with a code other than 0."""
    with Desk() as desk:
        with small_data_disk(8) as (home, data):
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            fill_disk(data)
            p.press("push button", "New job")
            p.type_into(p.find("text", "Customer name"), "Lost To A Full Disk")
            p.wait_text("The disk is full. Free some space: Velmora keeps trying.", timeout=20)
            p.proc.send_signal(signal.SIGTERM)
            try:
                code = p.proc.wait(15)
            except subprocess.TimeoutExpired:
                p.proc.kill()
                raise Failure("the program did not end on SIGTERM")
            check(code not in (0, None), "the program ended with %s" % code)
            check("velmora: Changes to 1 job are not saved. The disk is full." in p.output(),
                  "nothing on stderr: %r" % p.output()[-400:])


def journey_damaged_store():
    """A store of 2,000 jobs with 200 KB of random bytes written a third of the way in: the
    program finds the damage after it starts, keeps the damaged file byte for byte, goes on with
    what could be read and says so; a job made then is kept across a restart."""
    with Desk() as desk:
        home = fresh_home()
        try:
            store = make_store(home, 2000, 30)
            damaged = damage_inside(store)

            p = Program(desk, home)
            dialog = damaged_dialog(p, "The data file was damaged", timeout=60)
            desk.shot("damaged_store_told")
            told = " ".join(p.texts(dialog))
            check("jobs are now in the list" in told and "may be missing" in told,
                  "the message: %r" % told)
            kept = [n for n in os.listdir(os.path.dirname(store)) if ".damaged-" in n and
                    n.endswith(".sqlite")]
            check(len(kept) == 1 and kept[0] in told, "the kept copy %r is not named" % kept)
            with open(os.path.join(os.path.dirname(store), kept[0]), "rb") as f:
                check(f.read() == damaged, "the damaged file was not kept byte for byte")
            p.press("push button", "OK", root=dialog)
            home_ready(p, damaged=True)
            recovered = len(read_jobs(p))
            check(recovered >= 1000, "only %d jobs recovered" % recovered)

            p.press("push button", "New job")
            p.type_into(p.find("text", "Customer name"), "After The Damage")
            p.press("push button", "Back")
            home_ready(p, damaged=True)
            check(p.close() == 0, "the program did not end cleanly")

            p = Program(desk, home)
            home_ready(p, timeout=30, damaged=True)
            check(not p.find_all("dialog"), "damage was reported again")
            p.find("push button", contains="After The Damage")
            check(len(read_jobs(p)) == recovered + 1, "jobs after the restart: %d of %d" %
                  (len(read_jobs(p)), recovered + 1))
            check(p.close() == 0, "the program did not end cleanly")
        finally:
            cleanup(home)


def journey_recovery_full_disk():
    """Damage found after the start, with too little room to recover it: the program says the disk
    is full and how much the recovery needs, in its own words, and an edit made then is held
    with a banner that says to free space."""
    with Desk() as desk:
        with small_data_disk(16) as (home, data):
            store = os.path.join(data, "velmora_store.sqlite")
            subprocess.run([os.environ.get("VELMORA_MAKE_STORE", "build/bin/velmora_make_store"),
                            store, "2000", "30"], check=True)
            damaged = damage_inside(store)
            disk = os.statvfs(data)
            with open(os.path.join(data, "filler"), "wb") as f:
                f.write(b"\0" * (disk.f_bavail * disk.f_frsize - 3 * 1024 * 1024))

            p = Program(desk, home)
            dialog = damaged_dialog(p, "The disk is full", timeout=60)
            desk.shot("recovery_full_disk")
            told = " ".join(p.texts(dialog))
            for words in ("could not recover it: the disk is full.", "Recovering it needs",
                          "Free some space there"):
                check(words in told, "the message does not say %r: %r" % (words, told))
            check("database" not in told and "SQL" not in told, "SQLite's words: %r" % told)
            with open(store, "rb") as f:
                check(f.read() == damaged, "the damaged file changed")
            p.press("push button", "OK", root=dialog)
            home_ready(p, timeout=30, damaged=True)
            p.press("push button", "New job")
            p.type_into(p.find("text", "Customer name"), "Typed While Full")
            p.wait_text("The disk is full. Free some space: Velmora keeps trying.", timeout=20)
            check(not p.has_text("damaged"), "the banner says damaged")
            desk.shot("recovery_full_disk_banner")
            p.proc.kill()
            p.proc.wait(10)


def journey_recovery_killed():
    """A store of 2,000 jobs damaged inside; the program is killed (SIGKILL, as a power cut ends
    it) as the damaged copy appears, and again 50 ms later in a second round. The next start
    finishes the recovery (or, when it was finished, tells what was not yet told), says so before
    anything else, and the jobs are back."""
    with Desk() as desk:
        for delay in (0, 0.05):
            home = fresh_home()
            try:
                store = make_store(home, 2000, 30)
                folder = os.path.dirname(store)
                damaged = damage_inside(store)

                p = Program(desk, home)

                def copy():
                    return [n for n in os.listdir(folder) if ".damaged-" in n and
                            n.endswith(".sqlite")]
                _wait("the damaged copy", copy, 60, 0.001)
                time.sleep(delay)
                p.proc.kill()
                p.proc.wait(10)
                left = sorted(os.listdir(folder))
                cut = not os.path.exists(store) or any(".recovered" in n for n in left)
                print("killed %d ms after the copy appeared, leaving %r" % (delay * 1000, left))

                p = Program(desk, home)
                dialog = damaged_dialog(p, "The data file was damaged", timeout=60)
                desk.shot("recovery_killed_%d" % int(delay * 1000))
                told = " ".join(p.texts(dialog))
                check(("cut short" in told) == cut and "jobs are now in the list" in told,
                      "the message: %r" % told)
                kept = copy()
                check(len(kept) == 1 and kept[0] in told, "the kept copy %r is not named" % kept)
                check(not p.find_all("dialog", "Welcome to Velmora"), "the first run came first")
                p.press("push button", "OK", root=dialog)
                kept = copy()
                check(len(kept) == 1, "damaged copies: %r" % kept)
                with open(os.path.join(folder, kept[0]), "rb") as f:
                    check(f.read() == damaged, "the damaged file was not kept byte for byte")
                home_ready(p, timeout=30, damaged=True)
                recovered = len(read_jobs(p))
                check(recovered >= 1000, "only %d jobs recovered" % recovered)
                check(p.close() == 0, "the program did not end cleanly")

                p = Program(desk, home)
                home_ready(p, timeout=30, damaged=True)
                check(not p.find_all("dialog"), "damage was reported again")
                check(len(read_jobs(p)) == recovered, "jobs after the restart: %d of %d" %
                      (len(read_jobs(p)), recovered))
                check(p.close() == 0, "the program did not end cleanly")
            finally:
                cleanup(home)


def journey_stranded_copy():
    """A store without jobs beside a damaged copy that holds 500 (as an older build's crash left
    it). The start asks before anything else; "Start without them" (by mouse) opens the empty
    shop, and the next start asks again; "Recover the jobs" (Return on it, by keyboard) brings
    them back and says where both files are kept. Later starts open the jobs as they are."""
    with Desk() as desk:
        home = fresh_home()
        try:
            store = make_store(home, 500, 30)
            folder = os.path.dirname(store)
            damaged = damage_inside(store)
            held = os.path.join(folder, "held")
            os.rename(store, held)
            make_store_in(store, 0, 0)
            copy = os.path.join(folder, "velmora_store.damaged-2026-03-02-101500.sqlite")
            os.rename(held, copy)

            def ask(p):
                text = p.find("label", contains="holds no jobs", timeout=60)
                desk.shot("stranded_copy_asked")
                held = re.search(r"holds ([\d,]+) jobs that can still be read", text.name)
                check(held and int(held.group(1).replace(",", "")) >= 250 and copy in text.name,
                      "the question: %r" % text.name)
                check(not p.find_all("dialog"), "a dialog came before the question")
                return int(held.group(1).replace(",", ""))

            p = Program(desk, home)
            ask(p)
            p.click(p.find("push button", "Start without them"))
            home_ready(p, timeout=30, damaged=True)
            check(len(read_jobs(p)) == 0, "jobs without the copy: %d" % len(read_jobs(p)))
            check(p.close() == 0, "the program did not end cleanly")

            p = Program(desk, home)
            offered = ask(p)
            button = p.find("push button", "Recover the jobs")
            check(button.getState().contains(desk.atspi.STATE_FOCUSED),
                  "the recovery is not the focused choice")
            p.key("Return")
            dialog = damaged_dialog(p, "The data file was damaged", timeout=60)
            desk.shot("stranded_copy_recovered")
            told = " ".join(p.texts(dialog))
            check("recovered the jobs from the damaged copy" in told and copy in told and
                  "velmora_store.replaced-" in told, "the message: %r" % told)
            p.key("Return")
            home_ready(p, timeout=30, damaged=True)
            recovered = len(read_jobs(p))
            check(recovered == offered, "%d jobs recovered of %d offered" % (recovered, offered))
            with open(copy, "rb") as f:
                check(f.read() == damaged, "the damaged copy was not kept byte for byte")
            check(p.close() == 0, "the program did not end cleanly")

            p = Program(desk, home)
            home_ready(p, timeout=30, damaged=True)
            check(not p.find_all("label", contains="holds no jobs"), "asked again")
            check(not p.find_all("dialog", "The data file was damaged"), "told again")
            check(len(read_jobs(p)) == recovered, "jobs after the restart: %d of %d" %
                  (len(read_jobs(p)), recovered))
            check(p.close() == 0, "the program did not end cleanly")
        finally:
            cleanup(home)


@contextlib.contextmanager
def read_only_file(path):
    """`path` cannot be written, though its folder can: made immutable, mounted read-only on
    itself, or (for a user other than root) its write permission taken away. The journey is
    skipped where none of these holds."""
    undo = None
    if os.geteuid() != 0:
        os.chmod(path, 0o400)
        undo = ["chmod", "600", path]
    elif subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0:
        undo = ["chattr", "-i", path]
    elif subprocess.run("mount --bind '%s' '%s' && mount -o remount,bind,ro '%s' '%s'" %
                        (path, path, path, path), shell=True, capture_output=True).returncode == 0:
        undo = ["umount", "-l", path]
    if undo is None or os.access(path, os.W_OK):
        if undo:
            subprocess.run(undo, capture_output=True)
        print("skipped: no read-only file can be made here")
        sys.exit(SKIPPED)
    try:
        yield
    finally:
        subprocess.run(undo, capture_output=True)


def journey_read_only_store():
    """The data file cannot be written, its folder can: the start page names the file and says to
    make it writable; once it is, Try again opens the shop. Then another program holds the file's
    write lock while an edit is saved: the banner says so in the program's own words, and the
    edit is saved once that program lets go."""
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            new_job(p)
            p.type_into(p.find("text", "Customer name"), "Made Before")
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")
            store = p.store()
            with read_only_file(store):
                p = Program(desk, home)
                page = p.find("label", contains="Velmora cannot write to its data",
                              timeout=READY_SECONDS)
                desk.shot("read_only_store_start")
                told = page.name
                check(told.startswith("Velmora cannot write to its data file %s." % store) and
                      "Make the file writable" in told and "folder" not in told,
                      "the page says %r" % told)
            p.press("push button", "Try again")
            home_ready(p)
            p.find("push button", contains="Made Before")

            # Another program takes the write lock and keeps it until told to let go.
            holder = subprocess.Popen(
                [sys.executable, "-c",
                 "import sqlite3, sys\n"
                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                 "db.execute('BEGIN EXCLUSIVE')\n"
                 "print('held', flush=True)\n"
                 "sys.stdin.read()\n"
                 "db.execute('ROLLBACK')\n", store],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                check(holder.stdout.readline().strip() == "held", "the lock was not taken")
                p.press("push button", "New job")
                p.type_into(p.find("text", "Customer name"), "Typed While Locked")
                p.wait_text("Another program is using Velmora's data file in %s" %
                            os.path.dirname(store), timeout=20)
                desk.shot("read_only_store_locked")
                check(p.has_text("Close that program: Velmora keeps trying."),
                      "the banner does not say what to do")
                check(not p.has_text("database is locked"), "the banner quotes SQLite")
            finally:
                holder.communicate("", timeout=10)
            _wait("the banner to go", lambda: not p.has_text("Another program is using"), 20, 0.5)
            check("Typed While Locked" in [j.get("customer") for j in read_jobs(p)],
                  "the edit was not saved once the lock went")
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            p = Program(desk, home)
            home_ready(p)
            p.find("push button", contains="Typed While Locked")
            check(p.close() == 0, "the program did not end cleanly")
        finally:
            cleanup(home)


def focus_on(p, node, key="Tab", limit=150):
    """Presses `key` (Tab by default) until `node` has the keyboard focus, as a person looks for
    a control with the keyboard; the tree is only read."""
    focused = p.desk.atspi.STATE_FOCUSED
    for _ in range(limit):
        if node.getState().contains(focused):
            return node
        p.key(key)
        time.sleep(0.04)
    raise Failure("%s never reached %r" % (key, node.name))


def focused_node(p, root=None):
    """The control with the keyboard focus: the innermost focused node (a field's frame reports
    the focus of the field inside it)."""
    focused, found = p.desk.atspi.STATE_FOCUSED, None
    for n in p.nodes(root):
        try:
            if n.getState().contains(focused) and n.getRoleName() not in ("frame", "dialog"):
                found = n
        except Exception:
            pass
    return found


def focus_card(p, card, limit=150):
    """A list of job cards is one Tab stop: Tab reaches one of its cards (named with the
    "·"-joined parts of a job), and Up and Down move along them to `card`."""
    focused = p.desk.atspi.STATE_FOCUSED
    for _ in range(limit):
        now = focused_node(p)
        if card.getState().contains(focused):
            return card
        if now is not None and now.getRoleName() == "push button" and "·" in (now.name or ""):
            break
        p.key("Tab")
        time.sleep(0.04)
    p.key("Home")
    for _ in range(limit):
        if card.getState().contains(focused):
            return card
        p.key("Down")
        time.sleep(0.05)
    raise Failure("the arrows never reached %r" % card.name)


def key_press(p, node, key="Return"):
    """Reaches `node` with Tab and works it with `key`."""
    focus_on(p, node)
    p.key(key)


def key_type(p, node, text):
    focus_on(p, node)
    p.key("ctrl+a", "BackSpace")
    p.desk.xdotool("type", "--delay", "5", "--", text)


def choose_in_group(p, group, choice, limit=150):
    """A choice of one is one Tab stop: Tab reaches the group `group` (its radio buttons are named
    "group: choice"), the arrow keys move to `choice`, and Space chooses it when the arrows only
    moved the focus (nothing was chosen yet). The screen reader hears a checked radio button."""
    atspi = p.desk.atspi
    prefix = group + ": "
    for _ in range(limit):
        now = focused_node(p)
        if now is not None and now.getRoleName() == "radio button" and \
                (now.name or "").startswith(prefix):
            break
        p.key("Tab")
        time.sleep(0.04)
    else:
        raise Failure("Tab never reached the group %r" % group)
    for _ in range(8):
        now = focused_node(p)
        if now is not None and now.name == prefix + choice:
            break
        p.key("Right")
        time.sleep(0.1)
    else:
        raise Failure("the arrows never reached %r" % (prefix + choice))
    if not now.getState().contains(atspi.STATE_CHECKED):
        p.key("space")
    _wait("%s chosen" % (prefix + choice), lambda: [
        n for n in p.find_all("radio button", prefix + choice)
        if n.getState().contains(atspi.STATE_CHECKED) and
        n.getState().contains(atspi.STATE_FOCUSED)], 10, 0.1)


def last(nodes, what):
    check(nodes, "no " + what)
    return nodes[-1]


def write_png(path, width=8, height=6):
    """A small red picture, written without any imaging library."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + b"\xcc\x22\x22" * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def keyboard_write_up(p, home):
    """On the write-up tab by keys: concerns typed after "Add a concern" and one removed with
    Return twice; a photo of the interior added through the file dialog, which has the keys at
    once, and the dialog closed with Escape. Returns the concerns' words."""
    desk, focused = p.desk, p.desk.atspi.STATE_FOCUSED

    def removes():
        return [n for n in p.find_all("push button", contains="Concern ")
                if n.name.endswith(": Remove")]

    had = len(removes())
    words = ["Grinding noise when braking", "Pulls to the left", "Engine light on"]
    for n, said in enumerate(words, had + 1):
        key_press(p, p.find("push button", "Add a concern"))
        field = p.find("text", "Concern %d: What the customer says" % n)
        _wait("the new concern's words to have the focus",
              lambda: field.getState().contains(focused), 10, 0.1)
        desk.xdotool("type", "--delay", "5", "--", said)
    _wait("the concerns typed", lambda: p.field_text(field) == words[-1], 10, 0.2)
    check(len(removes()) == had + 3, "concerns after typing: %d" % len(removes()))
    # Return on the last concern's Remove, and Return again where the focus went: one goes.
    key_press(p, p.find("push button", "Concern %d: Remove" % (had + 3)))
    _wait("one concern removed", lambda: len(removes()) == had + 2, 10, 0.1)
    before = p.find("text", "Concern %d: What the customer says" % (had + 2))
    try:
        _wait("the focus on the concern before", lambda: before.getState().contains(focused),
              5, 0.1)
    except Failure:
        now = focused_node(p)
        raise Failure("after the removal the focus is on %s %r" %
                      (now.getRoleName() if now else None, now.name if now else None))
    p.key("Return")
    time.sleep(0.5)
    check(len(removes()) == had + 2, "a second Return removed another concern")
    words.pop()
    desk.shot("keyboard_concerns")

    # The interior's photo through the file dialog, its path typed.
    photo = os.path.join(home, "interior.png")
    write_png(photo)
    key_press(p, p.find("push button", contains="Interior"))
    sheet = p.find("dialog", "Interior")
    for round_ in ("add", "escape"):
        key_press(p, p.find("push button", "Add photos", root=sheet))
        menu = p.find("dialog", "Add photos or a video")
        gallery = p.find("push button", "Add photos from gallery", root=menu)
        _wait("the menu's focus", lambda: gallery.getState().contains(focused), 10, 0.1)
        p.key("Return")
        files = p.find("dialog", "Add photos", timeout=15)

        def on_file_name():
            n = focused_node(p, files)
            return n is not None and n.getRoleName() == "text"
        _wait("the file name to have the focus", on_file_name, 10, 0.1)
        desk.shot("keyboard_file_dialog_" + round_)
        if round_ == "add":
            desk.xdotool("type", "--delay", "5", "--", photo)
            p.key("Return")
            p.gone("dialog", "Add photos")
            tile = p.find("push button", "Photo 1 of 1", root=sheet, timeout=15)
            _wait("the photo added to have the focus",
                  lambda: tile.getState().contains(focused), 10, 0.1)
        else:
            p.key("Escape")
            p.gone("dialog", "Add photos")
            opener = p.find("push button", "Add photos", root=sheet)
            _wait("the focus back on the Add tile",
                  lambda: opener.getState().contains(focused), 10, 0.1)
    check(len(p.find_all("push button", contains="Photo ", root=sheet)) == 1,
          "photos of the interior after Escape")
    key_press(p, p.find("push button", "Done", root=sheet))
    p.gone("dialog", "Interior")
    return words


def typed_after(p, node, key, text):
    """Reaches `node` by Tab, presses it with `key` and types `text` at once, as a person types
    after an Add: no click and no select-all on the way."""
    key_press(p, node, key)
    time.sleep(0.6)
    p.desk.xdotool("type", "--delay", "20", "--", text)
    time.sleep(1.2)  # past the store's save delay


def journey_focus():
    """By keys alone: the words typed after an Add land in what it added (an invoice part line, a
    canned job and its part line), a key after a remove replaces no text, and a tab opened by
    Return takes a second Return without changing the job; all kept after a restart."""
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            first_run(p, "shop")
            home_ready(p)
            p.raise_window()
            key_press(p, p.find("push button", "Try demo vehicles"))
            card = p.find("push button", contains="2020 Chevrolet Silverado", timeout=15)
            focus_card(p, card)
            p.key("Return")
            p.find(TAB, "Write-up")
            time.sleep(0.5)
            job_id = None
            for j in read_jobs(p):
                if "Silverado" in json.dumps(j):
                    job_id = j.get("id")
            check(job_id, "the demo job is not stored")

            def job():
                return [j for j in read_jobs(p) if j.get("id") == job_id][0]

            # The Parts tab, opened by Return, and a second Return: no job is marked "No parts".
            marked = [r.get("np", False) for r in job().get("recs", [])]
            key_press(p, p.find(TAB, "Parts"))
            time.sleep(0.6)
            now = focused_node(p)
            check(now is not None and not (now.name or "").startswith(("No parts", "Undo")),
                  "the Parts tab opened on %r" % (now.name if now else None))
            p.key("Return")
            time.sleep(1.2)
            check([r.get("np", False) for r in job().get("recs", [])] == marked,
                  "a second Return on the Parts tab marked a job")

            # The Invoice tab: "Part" by Return, then the words: a part line described by them.
            key_press(p, p.find(TAB, "Invoice"))
            time.sleep(0.6)
            now = focused_node(p)
            check(now is not None and not (now.name or "").startswith("Assign invoice number"),
                  "the Invoice tab opened on %r" % (now.name if now else None))
            typed_after(p, p.find("push button", "Add a labor line"), "Return", "Diagnosis")
            check(job().get("lines", [])[-1].get("desc") == "Diagnosis",
                  "the labour line added holds %r" % job().get("lines", [])[-1:])
            lines = len(job().get("lines", []))
            typed_after(p, p.find("push button", "Add a part line"), "Return", "Front brake pads")
            desk.shot("focus_invoice_part")
            added = job().get("lines", [])
            check(len(added) == lines + 1, "the lines went from %d to %d" % (lines, len(added)))
            check(added[-1].get("kind") == "part" and added[-1].get("desc") == "Front brake pads",
                  "the part line added holds %r" % added[-1])
            # Its delete by Return: the focus goes to a neighbour's field, and a Space there
            # replaces nothing.
            texts = [l.get("desc") for l in added[:-1]]
            key_press(p, last(p.find_all("push button", contains="Delete line"), "delete"))
            time.sleep(0.8)
            now = focused_node(p)
            check(now is not None and not (now.name or "").startswith(("Delete", "Remove")),
                  "after the delete the focus is on %r" % (now.name if now else None))
            p.key("space")
            time.sleep(1.2)
            check([(l.get("desc") or "").rstrip() for l in job().get("lines", [])] == texts,
                  "a Space after the delete changed %r into %r" %
                  (texts, [l.get("desc") for l in job().get("lines", [])]))
            p.key("BackSpace")
            time.sleep(0.2)
            key_press(p, p.find("push button", "Back"))
            home_ready(p)

            # The canned jobs page: "Add" and the job's "Part" by Return, each followed by words.
            key_press(p, p.find("push button", "Shop settings"))
            key_press(p, p.find("push button", contains="Jobs you do all the time"))
            p.find("label", "Canned jobs")
            time.sleep(0.5)
            typed_after(p, p.find("push button", "Add"), "Return", "Oil change")
            typed_after(p, p.find("push button", contains=": Part"), "Return", "Oil filter")
            typed_after(p, p.find("push button", "Add"), "Return", "Brake flush")
            desk.shot("focus_canned_jobs")
            canned = json.loads(read_store(p, "shop_v1")).get("canned", [])
            names = [c.get("name") for c in canned]
            check(names == ["Oil change", "Brake flush"], "the canned jobs are %r" % names)
            parts = [l.get("desc") for l in canned[0].get("parts", [])]
            check(parts == ["Oil filter"], "the first canned job's parts are %r" % parts)
            check(p.close() == 0, "the program did not end cleanly")

            # Started again: all of it was kept.
            p = Program(desk, home)
            home_ready(p)
            canned = json.loads(read_store(p, "shop_v1")).get("canned", [])
            check([c.get("name") for c in canned] == ["Oil change", "Brake flush"],
                  "after a restart the canned jobs are %r" % canned)
            check([l.get("desc") for l in job().get("lines", [])] == texts,
                  "after a restart the lines are %r" % job().get("lines", []))
            p.close()
        finally:
            cleanup(home)


def journey_keyboard_only():
    """A shop day without the mouse and without the tree's actions: keys through the X server
    only; the tree is read to see where the focus is and what the screen says."""
    customer, tools = "Kim Keyes", "Customers, appointments and reports"
    with Desk() as desk:
        home = fresh_home()
        try:
            p = Program(desk, home)
            dialog = p.find("dialog", "Welcome to Velmora", timeout=READY_SECONDS)
            p.raise_window()
            check(focused_node(p, dialog), "the welcome dialog opened without the focus")
            focus_on(p, p.find("push button", contains="Shop,", root=dialog))
            desk.shot("keyboard_welcome")
            p.key("Return")
            dialog = p.find("dialog", "How will your shop use Velmora?", timeout=READY_SECONDS)
            key_press(p, p.find("push button", contains="Just this device,", root=dialog),
                      "space")
            dialog = p.find("dialog", "Create the manager account", timeout=READY_SECONDS)
            name = p.find("text", "Your name", root=dialog)
            _wait("the name field to have the focus",
                  lambda: name.getState().contains(desk.atspi.STATE_FOCUSED), 10, 0.2)
            p.desk.xdotool("type", "--delay", "5", "--", "Dana Ruiz")
            p.key("Return")
            p.gone("dialog", "Create the manager account")
            home_ready(p)
            desk.shot("keyboard_home_empty")

            # A demo job, opened from home.
            key_press(p, p.find("push button", "Try demo vehicles"))
            card = p.find("push button", contains="2020 Chevrolet Silverado", timeout=15)
            focus_card(p, card)
            desk.shot("keyboard_card_focus")
            p.key("Return")
            p.find(TAB, "Write-up")
            key_type(p, p.find("text", "Customer name"), customer)
            concern_words = keyboard_write_up(p, home)

            # One checklist item graded: the section opened and the grade chosen by keys.
            key_press(p, p.find(TAB, "Inspect"))
            key_press(p, p.find("push button", contains="Brakes"))
            choose_in_group(p, "Front brake pads", "Soon")
            desk.shot("keyboard_graded")

            # A part and a labour line, then the payment.
            key_press(p, p.find(TAB, "Invoice"))
            key_press(p, p.find("push button", "Add a part line"))
            _wait("the part line", lambda: p.find_all("text", contains="Description"), 10, 0.2)
            key_type(p, last(p.find_all("text", contains="Description"), "description"),
                     "Front brake pads")
            key_type(p, last(p.find_all("text", contains="Price each"), "price"), "120")
            key_press(p, p.find("push button", "Add a labor line"))
            _wait("the labour line", lambda: len(p.find_all("text", contains="Description")) >= 2,
                  10, 0.2)
            key_type(p, last(p.find_all("text", contains="Description"), "description"),
                     "Replace front brake pads")
            key_press(p, p.find("push button", "Take payment"))
            dialog = p.find("dialog", "Take a payment")
            amount = p.find("text", "Amount", root=dialog)
            _wait("the amount to have the focus",
                  lambda: amount.getState().contains(desk.atspi.STATE_FOCUSED), 10, 0.2)
            p.key("Return")
            p.gone("dialog", "Take a payment")
            p.wait_text("Paid in full")
            desk.shot("keyboard_paid")
            # The button that opened the dialog is gone with the balance: the focus is on a
            # control in its place, never on nothing or on a nameless pane.
            back = focused_node(p)
            check(back is not None and back.name,
                  "after the payment the focus is on %r %r" %
                  (back.getRoleName() if back else None, back.name if back else None))
            check(not back.name.startswith(("Remove", "Delete", "Restore")),
                  "after the payment the focus is on %r" % back.name)
            # A second Return, as a person presses it on where the focus went, takes nothing
            # away: the bill stays paid in full.
            p.key("Return")
            time.sleep(0.5)
            for d in p.find_all("dialog"):
                if d.name == "Take a payment":
                    p.key("Escape")
                    p.gone("dialog", "Take a payment")
            p.wait_text("Paid in full")
            check(len(p.find_all("push button", contains="Remove payment")) == 1,
                  "a second Return changed the payments")

            # Through the stages to check-out, reopening the job from home each time.
            for step in ("Customer answered: approve work", "Work done: create invoice"):
                key_press(p, p.find("push button", step))
                home_ready(p)
                focus_card(p, p.find("push button", contains=customer, timeout=15))
                p.key("Return")
                p.find(TAB, "Write-up")
            key_press(p, p.find("push button", "Check out"))
            dialog = p.find_all("dialog", "Not ready to check out")
            if dialog:
                key_press(p, p.find("push button", "Manager: check out anyway", root=dialog[0]))
            p.wait_text("Checked out.")
            home_ready(p)

            # An appointment booked on the date and time the dialog offers.
            tools_button = p.find("push button", tools)
            focus_on(p, tools_button)
            p.key("space")
            entry = p.find("menu item", "Appointments", root=p.app())
            for _ in range(5):
                if entry.getState().contains(desk.atspi.STATE_SELECTED) or \
                        entry.getState().contains(desk.atspi.STATE_FOCUSED):
                    break
                p.key("Down")
                time.sleep(0.1)
            p.key("Return")
            p.find("label", "Appointments", timeout=15)
            key_press(p, p.find("push button", "Book"))
            dialog = p.find("dialog", "New appointment")

            # The date picker's days by arrows: each is read as a full date, and the choice and
            # the focus move together; Return on the chosen day picks it.
            def day_name(d):
                return "%s %d/%d/%d" % (("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[
                    d.weekday()], d.month, d.day, d.year)

            today = datetime.date.today()
            tomorrow = today + datetime.timedelta(days=1)
            key_press(p, p.find("push button", contains="Date:", root=dialog))
            picker = p.find("dialog", "Pick a date")
            focus_on(p, p.find("radio button", contains=day_name(today), root=picker))
            for key, day in (("Right", tomorrow), ("Left", today)):
                p.key(key)

                def on_picked_day(day=day):
                    n = focused_node(p)
                    return n is not None and n.getRoleName() == "radio button" and \
                        n.name.startswith(day_name(day)) and \
                        n.getState().contains(desk.atspi.STATE_CHECKED)
                _wait("the picker's focus on %s after %s" % (day_name(day), key), on_picked_day,
                      10, 0.1)
                check(p.field_text(p.find("text", "Date", root=picker)) ==
                      "%d/%d/%d" % (day.month, day.day, day.year), "the date field after " + key)
            desk.shot("keyboard_date_picker")
            p.key("Return")
            p.gone("dialog", "Pick a date")
            p.find("push button", "Date: " + day_name(today), root=dialog)
            key_type(p, p.find("text", "Customer", root=dialog), customer)
            p.key("Return")
            p.gone("dialog", "New appointment")
            p.wait_text(customer)
            desk.shot("keyboard_booked")

            # The day strip by arrows: the choice and the focus move together, and Space then
            # works the day, never "Back".
            focus_on(p, p.find("radio button", contains=day_name(today)))
            for key, day in (("Right", tomorrow), ("space", tomorrow), ("Left", today)):
                p.key(key)

                def on_day(day=day):
                    n = focused_node(p)
                    return n is not None and n.getRoleName() == "radio button" and \
                        day_name(day) in n.name and \
                        n.getState().contains(desk.atspi.STATE_CHECKED)
                _wait("the focus on the chosen %s after %s" % (day_name(day), key), on_day, 10,
                      0.1)
                check(p.find_all("label", "Appointments"), "%s left the calendar" % key)
                if key == "Right":
                    p.wait_text("Nothing booked this day.")
                    desk.shot("keyboard_day_by_arrows")
            p.wait_text(customer)
            key_press(p, p.find("push button", "Back"))
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Started again: the job checked out and paid with its lines and grade, and the
            # appointment, all kept.
            p = Program(desk, home)
            home_ready(p)
            jobs = [j for j in read_jobs(p) if j.get("customer") == customer]
            check(len(jobs) == 1, "stored jobs for the customer: %d" % len(jobs))
            job = jobs[0]
            check(job.get("stage") == "closed", "stored stage %r" % job.get("stage"))
            # Approving brought the demo's recommended jobs onto the bill: the payment stays.
            check(len(job.get("payments", [])) == 1, "stored payments %r" % job.get("payments"))
            descs = [l.get("desc") for l in job.get("lines", [])]
            check("Front brake pads" in descs and "Replace front brake pads" in descs,
                  "stored lines %r" % descs)
            check("Front brake pads" in json.dumps(job.get("mpi", {})),
                  "the grade was not kept: %r" % job.get("mpi"))
            appts = json.loads(read_store(p, "shop_v1")).get("appts", [])
            check(any(a.get("c") == customer for a in appts),
                  "the appointment was not kept: %r" % appts)
            said = [c.get("t", "").strip() for c in job.get("concerns", [])]
            check(said[-len(concern_words):] == concern_words,
                  "stored concerns %r" % said)
            interior = job.get("walk", {}).get("Interior", [])
            check(len(interior) == 1 and os.path.isfile(interior[0]),
                  "stored interior photos %r" % interior)

            jobs_before = len(read_jobs(p))
            # "Select jobs to delete" puts the focus on the job it selected, never on "Delete
            # selected": a second Return there asks nothing and deletes nothing.
            key_press(p, p.find("push button", "Select jobs to delete"))
            p.find("push button", "Delete selected")
            now = focused_node(p)
            check(now is not None and now.name and "Delete" not in now.name,
                  "after selecting the focus is on %r" % (now.name if now else None))
            p.key("Return")
            time.sleep(0.5)
            check(not p.find_all("dialog", contains="Delete"),
                  "a second Return asked to delete")
            # That Return unselected the job, which ends the selection.
            p.gone("push button", "Delete selected")
            check(len(read_jobs(p)) == jobs_before, "jobs after selecting: %d of %d" %
                  (len(read_jobs(p)), jobs_before))
            p.close()
        finally:
            cleanup(home)



def print_pdf(p, document, path, pages=()):
    """Prints `document` ("RO-", "Invoice-") to `path` through the system dialog. Each of `pages`
    is typed into the dialog's free page range in turn: all but the last must be refused with a
    message (returned in order), the last is printed."""
    p.press("push button", contains="Print / save PDF, " + document)
    dialog = p.find("dialog", contains="Print", timeout=15)
    p.type_into(p.find("text", "Output file:", root=dialog), path)
    told = []
    if pages:
        p.press("push button", "Options >>", root=dialog)
        p.press("radio button", "Pages", root=dialog)
        field = p.find("text", "Print range", root=dialog)
    for i, typed in enumerate(pages):
        field.queryEditableText().setTextContents(typed)
        p.press("push button", "Print", root=dialog)
        if i == len(pages) - 1:
            break

        def refusal():
            for n in p.nodes(p.app()):
                if n.getRoleName() in ("dialog", "alert") and n.name == "Pages":
                    return n
            return None
        box = _wait("the refusal of %r" % typed, refusal, 10, 0.2)
        told.append(" ".join(t for t in p.texts(box) if t))
        check(not os.path.exists(path), "%r was printed" % typed)
        p.activate([b for b in p.nodes(box) if b.getRoleName() == "push button"][0])
        _wait("the refusal to close", lambda: not refusal(), 10, 0.2)
    if not pages:
        p.press("push button", "Print", root=dialog)
    _wait("the printed file", lambda: printed(path), 30)
    _wait("a whole PDF", lambda: subprocess.run(["pdfinfo", path],
                                                capture_output=True).returncode == 0, 30)
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True,
                          text=True).stdout
    return " ".join(text.split()), told


def journey_figures():
    """The money a manager reads back, in a shop whose rate was $160.00 when its jobs were
    invoiced: declined work beside a flat-priced hand line is valued at that rate on the card, the
    repair order and the reports, also once the rate went up; an estimate billed as one sum shows
    no hours; a balance owed at check-out is paid later on the checked-out view and the invoice,
    History and the reports follow; a page range the document does not have is refused; a phone
    is found however its digits are typed."""
    seed = os.path.join(os.path.dirname(os.environ.get("VELMORA_BIN", "build/bin/velmora")),
                        "velmora_seed_store")
    tools = "Customers, appointments and reports"
    with Desk(800, 600) as desk:
        home = fresh_home()
        try:
            subprocess.run([seed, os.path.join(home, ".local/share"), "shop", "figures",
                            "Max Rivera"], check=True)
            p = Program(desk, home)
            home_ready(p)

            open_job(p, "Sam Ortiz")
            p.press(TAB, "Inspect")
            p.wait_text("Labor: 2.0 hrs x $160.00 = $320.00")
            p.press(TAB, "Invoice")
            ro, _ = print_pdf(p, "RO-", os.path.join(home, "ro.pdf"))
            check("Water pump replacement (est. $320.00)" in ro, "repair order:\n" + ro)
            # A message shows: the page leaves it room, so it covers none of the tabs.
            p.press("push button", contains="Clock in")
            p.wait_text("Max Rivera clocked in")
            desk.shot("figures_message")
            p.press("push button", "Back")
            home_ready(p)

            open_job(p, "Nora Quinn")
            p.press(TAB, "Invoice")
            check(p.find_all("text", "Qty, line 1") and not p.find_all("text", "Hours, line 1"),
                  "the estimate billed as one sum shows hours")
            invoice, told = print_pdf(p, "Invoice-", os.path.join(home, "flat.pdf"),
                                      ("abc", "0", "9", "2-", "1-"))
            check(told == ['"abc" is not a page or a range of pages. Type pages as 1-3, 5 or 2- '
                           '(page 2 to the end).', "There is no page 0: pages count from 1.",
                           "The document has 1 page: there is no page 9.",
                           "The document has 1 page: there is no page 2."], "told: %r" % told)
            check("Labor Noise diagnosis $120.00 $120.00" in invoice, "invoice:\n" + invoice)
            p.press("push button", "Back")
            home_ready(p)

            p.press("push button", "History (checked out and deleted jobs)")
            row = p.find("push button", contains="Lena Brooks", timeout=15)
            check(row.name.endswith("$131.46 · Balance due $81.46"), "History: " + row.name)
            p.activate(row)
            p.wait_text("Total $131.46  ·  Balance due $81.46")
            p.press("push button", "Take payment")
            p.find("label", "Take a payment")
            p.press("radio button", "Check")
            p.press("push button", "Record payment")
            p.wait_text("Paid in full")
            p.wait_text("Total $131.46  ·  Paid")
            desk.shot("figures_paid_later")
            invoice, _ = print_pdf(p, "Invoice-", os.path.join(home, "paid.pdf"))
            check("PAID - Cash + Check" in invoice and "Balance due" not in invoice,
                  "invoice:\n" + invoice)
            p.press("push button", "Back")
            row = p.find("push button", contains="Lena Brooks", timeout=15)
            check(row.name.endswith("$131.46 · Paid"), "History: " + row.name)
            p.press("push button", "Back to jobs")
            home_ready(p)

            p.activate(menu_entry(p, tools, "Customers, service due and declined work"))
            search = p.find("text", "Search customers", timeout=15)
            for typed in ("937 555 0142", "9375550142", "(937) 555-0142"):
                p.type_into(search, typed)
                p.find("push button", contains="Sam Ortiz")
            p.press("push button", "Back")
            home_ready(p)
            check(p.close() == 0, "the program did not end cleanly")

            # Started again: the payment was kept; the rate goes up and the figures stay.
            p = Program(desk, home)
            home_ready(p)
            lena = [j for j in read_jobs(p) if j.get("customer") == "Lena Brooks"][0]
            check([(x["a"], x["m"]) for x in lena["payments"]] == [(50, "Cash"), (81.46, "Check")]
                  and lena["paid"] is True and lena["stage"] == "closed", "stored: %r" % lena)
            p.press("push button", "Shop settings")
            p.type_into(p.find("text", "Default labor rate per hour"), "175")
            p.key("Tab")
            p.press("push button", "Back")
            home_ready(p)
            p.activate(menu_entry(p, tools, "Reports"))
            for figure in ("Declined this month: $320.00", "Collected this month: $131.46",
                           "Still owed this month: $505.00", "Check this month: $81.46"):
                p.find("label", figure, timeout=15)
            p.press("push button", "Back")
            home_ready(p)
            open_job(p, "Sam Ortiz")
            p.press(TAB, "Inspect")
            p.wait_text("Labor: 2.0 hrs x $160.00 = $320.00")
            p.press(TAB, "Invoice")
            p.wait_text("Labor fills in at the shop rate of $175.00 an hour (hours x rate).")
            p.press("push button", "Back")
            home_ready(p)
            p.close()
        finally:
            cleanup(home)

JOURNEYS = {
    "first_run_warranty": lambda: journey_first_run("warranty"),
    "first_run_shop": lambda: journey_first_run("shop"),
    "first_run_both": lambda: journey_first_run("both"),
    "shop_job": journey_shop_job,
    "warranty_job": journey_warranty_job,
    "story_meaning": journey_story_meaning,
    "big_store": journey_big_store,
    "no_network": journey_no_network,
    "screen_reader": journey_screen_reader,
    "announcements": journey_announcements,
    "quit_by_signal": journey_quit_by_signal,
    "keyboard_only": journey_keyboard_only,
    "focus": journey_focus,
    "full_disk": journey_full_disk,
    "signal_unsaved": journey_signal_unsaved,
    "team_pin": journey_team_pin,
    "rights": journey_rights,
    "unreadable_jobs": journey_unreadable_jobs,
    "damaged_store": journey_damaged_store,
    "damaged_store_full_disk": journey_damaged_store_full_disk,
    "recovery_killed": journey_recovery_killed,
    "recovery_full_disk": journey_recovery_full_disk,
    "stranded_copy": journey_stranded_copy,
    "read_only_store": journey_read_only_store,
    "figures": journey_figures,
    "big_field": journey_big_field,
}


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in JOURNEYS:
        print("journeys: " + ", ".join(sorted(JOURNEYS)))
        return 2
    started = time.monotonic()
    try:
        JOURNEYS[name]()
    except Exception as e:
        print("FAILED %s after %.1f s: %s" % (name, time.monotonic() - started, e))
        for p in Program.runs:
            if p.proc.poll() not in (None, 0):
                print("the program ended with %s:\n%s" % (p.proc.returncode, p.output()))
        raise
    print("passed %s in %.1f s" % (name, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
