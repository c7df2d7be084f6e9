#!/usr/bin/env python3
"""Stand-in for the chat-completions service, for tests on 127.0.0.1.

Listens on an ephemeral port (or the one given with --port N) and prints "PORT <n>" as its first line. The first path segment
chooses how it answers, so one server serves every case of a test table at once:

    POST /<mode>/v1/chat/completions

Every request to a mode is recorded exactly as received (method, path, headers in order, body);
GET /_requests returns the records as JSON. Requests to the "held" mode are answered like "reply"
only once the test lets one go with GET /_release (one held request per call), so a test can act
while a request is in flight however slow the machine is. The server exits when its standard input closes, so
it never outlives the test that started it.
"""

import base64
import json
import os
import socket
import struct
import sys
import time
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MIB = 1024 * 1024


def provider_answer(*contents):
    """A 200 answer shaped like the provider's, one choice per content."""
    return {
        "id": "chatcmpl-0f6bd1f8-9a3e-4c55-8f0e-5b8f2f1f2a10",
        "choices": [
            {
                "finish_reason": "stop",
                "index": index,
                "message": {
                    "role": "assistant",
                    "content": content,
                    "reasoning": "A short, friendly answer fits.",
                    "tool_calls": None,
                },
                "logprobs": None,
            }
            for index, content in enumerate(contents)
        ],
        "created": 1769729480,
        "model": "gpt-oss-120b",
        "object": "chat.completion",
        "system_fingerprint": "fp_e7ab83753cbd28777b40",
        "usage": {"completion_tokens": 24, "prompt_tokens": 61, "total_tokens": 85},
    }


def as_json(value):
    return json.dumps(value).encode()


# mode -> (status, extra headers, body bytes); the special modes are handled in Handler.
FIXED = {
    "reply": (200, [], as_json(provider_answer("  Sounds good, see you at 5! 👍\n"))),
    "ascii": (200, [], as_json(provider_answer("Thanks, see you at 5."))),
    "two-lines": (200, [], as_json(provider_answer("Sounds good.\n\nSee you at 5!"))),
    "error-like-reply": (200, [], as_json(provider_answer("Error: 404 means the page is gone, not you."))),
    "whitespace-content": (200, [], as_json(provider_answer(" \n\t "))),
    # What a terminal would act on: the end of a bracketed paste, Ctrl+O (runs the line), Ctrl+C,
    # a C1 CSI, bidi overrides and isolates, DEL, a carriage return.
    "hostile": (200, [], as_json(provider_answer(
        "touch vireot-pwned\x0f\x1b[201~\x03\u009b2J\u202eok\u2066!\u2069\x7f\r\nbye"))),
    "only-controls": (200, [], as_json(provider_answer("\x1b\x03\u202e\x07\x9b"))),
    "two-choices": (200, [], as_json(provider_answer("first choice", "second choice"))),
    "empty-choices": (200, [], as_json({**provider_answer(), "choices": []})),
    "null-content": (200, [], as_json(provider_answer(None))),
    "number-content": (200, [], as_json(provider_answer(42))),
    "not-json": (200, [("Content-Type", "text/html")], b"<html><body>Bad gateway</body></html>"),
    "truncated-json": (200, [], as_json(provider_answer("cut"))[:40]),
    "top-level-array": (200, [], as_json([provider_answer("inside an array")])),
    "status-201": (201, [], as_json(provider_answer("created?"))),
    "status-401": (401, [], as_json({"message": "Wrong API Key", "type": "invalid_request_error",
                                     "param": "api_key", "code": "wrong_api_key"})),
    "status-401-challenge": (401, [("WWW-Authenticate", 'Bearer realm="api"')],
                             as_json({"message": "Wrong API Key"})),
    "status-429": (429, [("Retry-After", "1")], as_json({"message": "Too many requests"})),
    "status-500": (500, [], b"Internal Server Error"),
    "redirect": (307, [("Location", "/redirect-target/v1/chat/completions")], b""),
    "redirect-target": (200, [], as_json(provider_answer("followed the redirect"))),
}

records = []
records_lock = threading.Lock()
stopping = threading.Event()
held_release = threading.Semaphore(0)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ChatStandIn/1"
    # The handler sends the headers and the body in two writes. With Nagle's algorithm the body
    # could wait for the client's acknowledgement of the headers, which a delayed ACK holds back
    # by up to 40 ms; a stand-in that answers "at once" must not add that.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/_requests":
            with records_lock:
                body = json.dumps(records).encode()
            self.answer(200, [], body)
        elif self.path == "/_release":
            held_release.release()
            self.answer(200, [], b"{}")
        else:
            self.answer(404, [], b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        mode = self.path.split("/")[1] if self.path.count("/") > 1 else ""
        with records_lock:
            records.append({
                "mode": mode,
                "method": self.command,
                "path": self.path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": base64.b64encode(body).decode(),
            })
        try:
            self.serve_mode(mode)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped listening, as it should for oversized answers

    def serve_mode(self, mode):
        if mode in FIXED:
            status, headers, body = FIXED[mode]
            self.answer(status, headers, body)
        elif mode == "huge-declared":
            # 5 MiB announced in Content-Length.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(5 * MIB))
            self.end_headers()
            self.write_filler(5 * MIB)
        elif mode == "huge-chunked":
            # 5 MiB with no length announced: only counting what arrives can stop it.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b" " * (64 * 1024)
            for _ in range(5 * MIB // len(chunk)):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        elif mode == "held":
            if held_release.acquire(timeout=120):
                self.answer(*FIXED["reply"])
        elif mode == "silent":
            # Takes the request and never answers.
            stopping.wait(120)
            self.close_connection = True
        elif mode == "close-mid-body":
            body = as_json(provider_answer("this answer is cut short"))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif mode == "reset-mid-body":
            # Half the announced body, then a connection reset (RST, not an orderly close).
            body = as_json(provider_answer("this answer is cut short"))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.reset_connection()
        elif mode in ("close-unframed", "reset-unframed"):
            # No length and no chunks: the body ends when the connection does, so a body broken
            # off halfway looks just like a whole one on the wire.
            body = as_json(provider_answer("this answer is cut short"))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            if mode == "reset-unframed":
                self.reset_connection()
            else:
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif mode == "chunked-reply":
            body = as_json(provider_answer("sent in chunks"))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(body), 100):
                piece = body[start:start + 100]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif mode == "chunked-cut":
            # A chunked body that stops halfway through a chunk.
            body = as_json(provider_answer("this answer is cut short"))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s" % (len(body), body[: len(body) // 2]))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        else:
            self.answer(404, [], b"unknown mode")

    def reset_connection(self):
        """Closes the connection with a reset: SO_LINGER with a zero time-out sends RST."""
        self.wfile.flush()
        time.sleep(0.05)  # let the partial body leave before the reset discards the send queue
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def write_filler(self, size):
        chunk = b" " * (64 * 1024)
        for _ in range(size // len(chunk)):
            self.wfile.write(chunk)

    def answer(self, status, headers, body):
        self.send_response(status)
        names = {name.lower() for name, _ in headers}
        if "content-type" not in names:
            self.send_header("Content-Type", "application/json")
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def exit_when_stdin_closes():
    sys.stdin.buffer.read()
    stopping.set()
    os._exit(0)


def main():
    port = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 0
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
