"""A desk to use the built program on as a person would: a real X server with a window manager,
a session bus with the accessibility bus on it, and the program's own window, read and pressed
through its accessibility tree. Keys and clicks go through the X server (xdotool) only where the
tree offers no action."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

VELMORA = os.environ.get("VELMORA_BIN", "build/bin/velmora")


class Failure(AssertionError):
    pass


def _wait(what, check, timeout, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = check()
        empty = value is None or value is False or (isinstance(value, (list, str)) and not value)
        if not empty:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


class Desk:
    """Xvfb, openbox, a session bus and the accessibility bus; torn down on exit."""

    def __init__(self, width=1280, height=800, display=None, wm_config=None):
        self.size = (width, height)
        self.display = display  # a fixed X display number; by default the server picks one
        self.wm_config = wm_config  # an openbox rc.xml, when the default will not do
        self.procs = []
        self.shots = os.environ.get("VELMORA_SHOTS")  # a folder for screenshots, when set

    def _start_x(self):
        if self.display is not None:
            socket = "/tmp/.X11-unix/X%d" % self.display
            if os.path.exists(socket):
                raise Failure("display :%d is taken" % self.display)
            self._spawn(["Xvfb", ":%d" % self.display, "-screen", "0",
                         "%dx%dx24" % self.size, "-nolisten", "tcp"])
            _wait("the X server", lambda: os.path.exists(socket), 20)
            return str(self.display)
        r, w = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0",
                     "%dx%dx24" % self.size, "-nolisten", "tcp"], pass_fds=(w,))
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], 20)
            if not ready:
                raise Failure("the X server did not start")
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("the X server did not start")
            number += chunk
        os.close(r)
        return number.decode().strip()

    def __enter__(self):
        try:
            return self._start()
        except BaseException:
            self.__exit__(None, None, None)  # nothing started is left running
            raise

    def _start(self):
        os.environ["DISPLAY"] = ":" + self._start_x()
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--print-address=1"], stdout=subprocess.PIPE)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self._start_wm()
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        _wait("the accessibility bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True).returncode == 0, 20)
        import pyatspi  # reads the buses set above
        self.atspi = pyatspi
        return self

    def _start_wm(self):
        """Openbox, until it manages the screen: on a loaded machine it can fail to connect to a
        server that has just started, and without it no window can be activated or closed."""
        def managing():
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                               capture_output=True, text=True)
            return "window id" in r.stdout

        for _ in range(3):
            wm = self._spawn(["openbox", "--sm-disable"] +
                             (["--config-file", self.wm_config] if self.wm_config else []))
            try:
                _wait("the window manager", lambda: managing() or wm.poll() is not None, 20)
            except Failure:
                break
            if managing():
                return
            time.sleep(0.5)
        raise Failure("the window manager did not start")

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.shot("failure")
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        return False

    def _spawn(self, args, **kw):
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def shot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(self.shots, name + ".png")],
                           capture_output=True)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True)


class Program:
    """One run of the program with its own HOME, found in the accessibility tree by its pid."""

    runs = []

    def __init__(self, desk, home, extra_env=None):
        self.desk = desk
        self.home = home
        env = dict(os.environ, HOME=home, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        env.pop("QT_QPA_PLATFORM", None)
        env.update(extra_env or {})
        self.log = open(home.rstrip("/") + ".log", "ab")  # kept apart: a failure prints it
        self.started = time.monotonic()
        self.proc = subprocess.Popen([VELMORA], env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log)
        desk.procs.append(self.proc)
        Program.runs.append(self)
        self._app = None

    def cpu_seconds(self):
        """The processor time the program has used so far (user and system)."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    # ---- the tree ----

    def app(self, timeout=20):
        if self._app is None:
            def found():
                if self.proc.poll() is not None:
                    raise Failure("the program ended (%s): %s" % (self.proc.returncode, self.output()))
                desktop = self.desk.atspi.Registry.getDesktop(0)
                for a in desktop:
                    try:
                        if a is not None and a.get_process_id() == self.proc.pid:
                            return a
                    except Exception:
                        pass
                return None
            self._app = _wait("the program in the accessibility tree", found, timeout, 0.2)
        return self._app

    def nodes(self, root=None, showing=True):
        """Every node below `root` (the whole program by default) that is on screen."""
        states = self.desk.atspi
        out = []
        stack = [root if root is not None else self.app()]
        while stack:
            n = stack.pop()
            try:
                if showing and n is not self._app:
                    st = n.getState()
                    if not st.contains(states.STATE_SHOWING):
                        continue
                out.append(n)
                stack.extend(reversed([c for c in n if c is not None]))
            except Exception:
                continue  # gone while it was read
        return out

    def scope(self):
        """What a person can reach: the open dialog (they are modal), else the main window."""
        app = self.app()
        dialogs = []
        for w in app:
            try:
                if w is not None and w.getRoleName() == "dialog" and \
                        w.getState().contains(self.desk.atspi.STATE_SHOWING):
                    dialogs.append(w)
            except Exception:
                pass
        return dialogs[-1] if dialogs else app

    def find_all(self, role=None, name=None, contains=None, root=None):
        if root is None and role != "dialog":
            root = self.scope()
        out = []
        for n in self.nodes(root):
            try:
                if role and n.getRoleName() not in ((role,) if isinstance(role, str) else role):
                    continue
                if name is not None and n.name not in ((name,) if isinstance(name, str) else name):
                    continue
                if contains is not None and contains not in n.name:
                    continue
            except Exception:
                continue
            out.append(n)
        return out

    def find(self, role=None, name=None, contains=None, root=None, timeout=10):
        what = "%s %r" % (role or "node", name if name is not None else contains)
        return _wait(what, lambda: (self.find_all(role, name, contains, root) or [None])[0],
                     timeout, 0.2)

    def gone(self, role=None, name=None, contains=None, timeout=10):
        _wait("%s %r to go" % (role, name or contains),
              lambda: not self.find_all(role, name, contains), timeout, 0.2)

    def texts(self, root=None):
        out = []
        for n in self.nodes(root):
            try:
                if n.getRoleName() in ("label", "static") and n.name:
                    out.append(n.name)
            except Exception:
                self.alive()
        return out

    def alive(self):
        if self.proc.poll() is not None:
            raise Failure("the program ended (%s): %s" % (self.proc.returncode, self.output()))

    def has_text(self, text, root=None):
        return any(text in t for t in self.texts(root))

    def wait_text(self, text, timeout=10):
        return _wait("the text %r" % text, lambda: self.has_text(text), timeout, 0.25)

    # ---- acting ----

    def press(self, role=None, name=None, contains=None, root=None, timeout=10):
        node = self.find(role, name, contains, root, timeout)
        self.activate(node)
        return node

    def activate(self, node):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("press", "Press", "click", "activate", "toggle", "Toggle"):
                action.doAction(i)
                return
        if action.nActions:
            action.doAction(0)
            return
        self.click(node)

    def enabled(self, node):
        return node.getState().contains(self.desk.atspi.STATE_ENABLED)

    def click(self, node):
        x, y, w, h = node.queryComponent().getExtents(self.desk.atspi.DESKTOP_COORDS)
        self.desk.xdotool("mousemove", x + w // 2, y + h // 2, "click", 1)

    def type_into(self, node, text, replace=True):
        """Focuses a field through the tree and types into it with the keyboard."""
        focused = self.desk.atspi.STATE_FOCUSED

        def focus():
            if node.getState().contains(focused):
                return True
            self.raise_window()  # keys go to the active window only
            if not node.queryComponent().grabFocus():
                self.click(node)
            return False
        _wait("focus on %r" % node.name, focus, 20, 0.3)
        if replace:
            self.desk.xdotool("key", "ctrl+a", "BackSpace")
        if text:
            self.desk.xdotool("type", "--delay", "5", "--", text)

    def field_text(self, node):
        t = node.queryText()
        return t.getText(0, t.characterCount)

    def key(self, *keys):
        self.desk.xdotool("key", *keys)

    # ---- the window ----

    def windows(self):
        return subprocess.run(["xdotool", "search", "--all", "--pid", str(self.proc.pid),
                               "--onlyvisible", "--name", "^Velmora by Stavenor$"],
                              capture_output=True, text=True).stdout.split()

    def raise_window(self):
        wins = self.windows()
        if wins:
            # Not waited for: with a dialog open the window manager activates the dialog.
            subprocess.run(["xdotool", "windowactivate", wins[0]], capture_output=True)
            time.sleep(0.2)

    def close(self, timeout=15):
        """Closes the window as a person does (the window manager's Alt+F4) and waits for the
        process to end."""
        wins = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.proc.pid),
                               "--onlyvisible", "--name", "^Velmora by Stavenor$"],
                              capture_output=True, text=True).stdout.split()
        if wins:
            # The window manager's own key for closing the active window.
            self.desk.xdotool("windowactivate", "--sync", wins[0])
            self.desk.xdotool("key", "--clearmodifiers", "alt+F4")
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("the program did not end when its window was closed")
        return self.proc.returncode

    def output(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode(errors="replace")[-4000:]

    def store(self):
        return os.path.join(self.home, ".local/share/velmora/velmora_store.sqlite")


def fresh_home():
    return tempfile.mkdtemp(prefix="velmora-home-")


def cleanup(home):
    shutil.rmtree(home, ignore_errors=True)
