"""The tests' HTTPS server (tests/fixtures/https_server.py) on 127.0.0.1, trusted through a
throw-away CA made with openssl, as the test fixture makes it."""

import os
import select
import subprocess
import sys

FIXTURE_SERVER = os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "fixtures",
    "https_server.py")

OPENSSL_WAIT_SECONDS = 30
START_WAIT_SECONDS = 15
STOP_WAIT_SECONDS = 5

SERVER_EXTENSIONS = (
    "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
    "basicConstraints=critical,CA:FALSE\n"
    "keyUsage=critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage=serverAuth\n"
)

EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


class BenchError(Exception):
    pass


def run_openssl(arguments, directory):
    try:
        done = subprocess.run(["openssl"] + arguments, cwd=directory, capture_output=True,
                              timeout=OPENSSL_WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise BenchError("openssl %s did not finish" % arguments[0])
    if done.returncode != 0:
        raise BenchError("openssl %s failed: %s" % (" ".join(arguments),
                                                   done.stderr.decode(errors="replace")))


def make_certificates(directory):
    with open(os.path.join(directory, "server.ext"), "w") as extensions:
        extensions.write(SERVER_EXTENSIONS)
    run_openssl(["req", "-x509"] + EC_KEY + [
        "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Veltra Bench CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign"], directory)
    run_openssl(["req"] + EC_KEY + [
        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"], directory)
    run_openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2",
                 "-extfile", "server.ext"], directory)


class LoopbackServer:
    """Serves `root` as /files/<path> until closed."""

    def __init__(self, root, directory):
        make_certificates(directory)
        self.ca_file = os.path.join(directory, "ca.pem")
        self.process = subprocess.Popen(
            [sys.executable, FIXTURE_SERVER, "--root", root,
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
            raise BenchError("https_server.py did not start")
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
