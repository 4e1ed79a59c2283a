"""An HTTPS file server on 127.0.0.1 for the bench, trusted through a throw-away CA made with
openssl. It streams each file from disk: the status line goes out at once and the body follows
in pieces, so no client waits for a whole file to be read before its first byte.

LoopbackServer starts this file as a child process (`loopback_server.py --serve ...`).
"""

import argparse
import os
import select
import ssl
import subprocess
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SEND_PIECE = 1024 * 1024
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
            [sys.executable, os.path.abspath(__file__), "--serve", "--root", root,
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


class FileHandler(BaseHTTPRequestHandler):
    """GET /files/<path>: the file below the root with its length, streamed; else 404."""
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        self.request.do_handshake()

    def do_GET(self):
        try:
            self.serve_file()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, TimeoutError):
            self.close_connection = True

    def local_path(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if not path.startswith("/files/"):
            return None
        root = os.path.realpath(self.server.root)
        local = os.path.realpath(os.path.join(root, path[len("/files/"):]))
        return local if local.startswith(root + os.sep) and os.path.isfile(local) else None

    def serve_file(self):
        local = self.local_path()
        if local is None:
            body = b"no such file\n"
            self.send_response(404, "Not Found")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(local, "rb", buffering=0) as source:
            self.send_response(200, "OK")
            self.send_header("Content-Length", str(os.fstat(source.fileno()).st_size))
            self.end_headers()
            piece = bytearray(SEND_PIECE)
            view = memoryview(piece)
            while True:
                read = source.readinto(piece)
                if not read:
                    break
                self.wfile.write(view[:read])


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def serve(arguments):
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", action="store_true")
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args(arguments)
    server = QuietServer(("127.0.0.1", 0), FileHandler)
    server.root = args.root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # Each handshake runs in its request's thread.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(serve(sys.argv[1:]))
