"""The tests' HTTPS server (tests/fixtures/https_server.py) on 127.0.0.1 for the bench, trusted
through a throw-away CA from tests/fixtures/make_test_certificates.sh. It streams each file from
disk: the status line goes out at once and the body follows in pieces, so no client waits for a
whole file to be read before its first byte.
"""

import os
import select
import subprocess
import sys

FIXTURES_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "tests", "fixtures")
CERTIFICATE_WAIT_SECONDS = 60
START_WAIT_SECONDS = 15
STOP_WAIT_SECONDS = 5


class BenchError(Exception):
    pass


def make_certificates(directory):
    script = os.path.join(FIXTURES_DIR, "make_test_certificates.sh")
    try:
        done = subprocess.run(["bash", script, directory], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=CERTIFICATE_WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise BenchError("make_test_certificates.sh did not finish")
    if done.returncode != 0:
        raise BenchError("make_test_certificates.sh failed: %s"
                         % done.stderr.decode(errors="replace"))


class LoopbackServer:
    """Serves `root` as /files/<path> until closed."""

    def __init__(self, root, directory):
        make_certificates(directory)
        self.ca_file = os.path.join(directory, "ca.pem")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(FIXTURES_DIR, "https_server.py"), "--root", root,
             "--cert", os.path.join(directory, "server.pem"),
             "--key", os.path.join(directory, "server.key")],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            self.base_url = "https://127.0.0.1:%d" % self.read_port()
        except BaseException:
            self.close()
            raise

    def read_port(self):
        # The port line comes only once the socket listens.
        ready, _, _ = select.select([self.process.stdout], [], [], START_WAIT_SECONDS)
        line = self.process.stdout.readline() if ready else b""
        if not line.strip().isdigit():
            raise BenchError("the loopback server did not start")
        return int(line)

    def url(self, path):
        return "%s/files/%s" % (self.base_url, path)

    def close(self):
        if self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(STOP_WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(STOP_WAIT_SECONDS)
