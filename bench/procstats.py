"""What the bench scripts measure of a running process, and how they read
its output."""
import os
import select
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def socket_count(pid):
    """The sockets a process holds (with the avahi back-end, its bus connections)."""
    n = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            n += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except FileNotFoundError:
            pass
    return n


class Peaks:
    """Samples a process every 20 ms: threads, descriptors, sockets, resident memory."""

    def __init__(self, pid):
        self.pid, self.threads, self.fds, self.sockets, self.rss = pid, 0, 0, 0, 0
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            try:
                self.threads = max(self.threads, len(os.listdir("/proc/%d/task" % self.pid)))
                self.fds = max(self.fds, len(os.listdir("/proc/%d/fd" % self.pid)))
                self.sockets = max(self.sockets, socket_count(self.pid))
                with open("/proc/%d/statm" % self.pid) as f:
                    self.rss = max(self.rss, int(f.read().split()[1]) * PAGE)
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                pass
            time.sleep(0.02)

    def done(self):
        self.stop = True
        self.thread.join()
        return self


def cpu_seconds(pid):
    """User and system CPU time of a live process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class LineReader:
    """Lines of a child's output by a deadline. It reads the pipe itself: a
    text stream's readline() takes every line the pipe holds into its own
    buffer, where select() no longer sees them."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.pending = b""

    def line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode("utf-8", "replace")
