#!/usr/bin/env python3
"""A stand-in for Clerk's Frontend API, for tests. Python standard library only.

Serves the native-application flavour of the endpoints Vireot calls, with answers shaped like
Clerk's published OpenAPI document (tests/servers/clerk/test_clerk_fapi_schema.py checks them):

  GET    /v1/client                                   the client of the Authorization token
  POST   /v1/client/sign_ins                          strategy=password, identifier, password
  POST   /v1/client/sign_ups                          email_address, password
  POST   /v1/client/sign_ups/{id}/prepare_verification strategy=email_code
  POST   /v1/client/sign_ups/{id}/attempt_verification strategy=email_code, code
  DELETE /v1/client/sessions                          ends the client's sessions

The client token travels in the Authorization header (no "Bearer") and counts only when the
query has _is_native=1 (or true). A request without a token that needs a client creates one; the
token of a client is rotated when a session is created, and every answer for a client carries
its current token in the Authorization header. Request bodies must be form-urlencoded.

Test control (JSON in and out, not part of Clerk's API):
  POST /_control/users    {"email_addresses": [...], "password": "...", "id": optional,
                          "second_factor": optional true: password sign-ins stop at needs_second_factor}
  POST /_control/clients  {"user_id": "..."} -> {"token", "client_id", "session_id"}: signed in
  POST /_control/faults   {"status", "body", "content_type", "count", ...}: the next `count` FAPI
                          requests get this answer instead, delivered as the options say:
                            "close": true     drop the connection without answering
                            "size": n         a JSON body of n bytes instead of "body"
                            "chunked": true   sent in chunks, no length announced
                            "cut": true       the whole length announced, half the body sent
                            "drip": seconds   one byte of the body every so many seconds
                            "hold": true      the real answer, held until /_control/release
  POST /_control/release  sends the held answers
  GET  /_control/requests the FAPI requests seen so far (method, path, query, headers, form)
  POST /_control/reset    forget everything

Usage: clerk_fapi.py [--port N]   prints "PORT <n>" once listening on 127.0.0.1; exits when its
standard input closes, so it never outlives the test that started it.
"""

import argparse
import json
import re
import secrets
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

VERIFICATION_CODE = "424242"
MINIMUM_PASSWORD_LENGTH = 8


def now_ms():
    return int(time.time() * 1000)


def new_id(prefix):
    return f"{prefix}_{secrets.token_hex(12)}"


def clerk_errors(code, message, long_message=None, meta=None):
    error = {"code": code, "message": message, "long_message": long_message or message}
    if meta:
        error["meta"] = meta
    return {"errors": [error], "clerk_trace_id": secrets.token_hex(16)}


class ApiError(Exception):
    def __init__(self, status, code, message, long_message=None, meta=None):
        super().__init__(message)
        self.status = status
        self.body = clerk_errors(code, message, long_message, meta)


class State:
    """Everything the stand-in knows, guarded by one lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.users = {}      # id -> {"id", "emails": [(id, address)], "password", "created_at"}
        self.clients = {}    # id -> {"id", "token", "sessions": [...], "sign_in", "sign_up", ...}
        self.tokens = {}     # token -> client id
        self.sign_ups = {}   # id -> sign-up record
        self.faults = []     # answers forced onto the next requests
        self.released = threading.Event()  # set by /_control/release: held answers go out
        self.requests = []   # what the FAPI endpoints received

    # --- objects in the shapes of the OpenAPI document -----------------------------------

    def email_json(self, email_id, address, created_at):
        return {
            "id": email_id,
            "object": "email_address",
            "email_address": address,
            "reserved": False,
            "verification": {
                "object": "verification_otp",
                "status": "verified",
                "strategy": "email_code",
                "attempts": 1,
                "expire_at": created_at + 600_000,
            },
            "linked_to": [],
            "matches_sso_connection": False,
            "created_at": created_at,
            "updated_at": created_at,
        }

    def user_json(self, user):
        created = user["created_at"]
        emails = [self.email_json(i, a, created) for i, a in user["emails"]]
        return {
            "id": user["id"],
            "object": "user",
            "username": None,
            "first_name": None,
            "last_name": None,
            "image_url": "",
            "has_image": False,
            "primary_email_address_id": emails[0]["id"] if emails else None,
            "primary_phone_number_id": None,
            "primary_web3_wallet_id": None,
            "password_enabled": bool(user["password"]),
            "two_factor_enabled": user.get("second_factor", False),
            "totp_enabled": user.get("second_factor", False),
            "backup_code_enabled": False,
            "email_addresses": emails,
            "phone_numbers": [],
            "web3_wallets": [],
            "passkeys": [],
            "external_accounts": [],
            "saml_accounts": [],
            "enterprise_accounts": [],
            "organization_memberships": [],
            "public_metadata": {},
            "unsafe_metadata": {},
            "external_id": None,
            "last_sign_in_at": created,
            "banned": False,
            "locked": False,
            "lockout_expires_in_seconds": None,
            "verification_attempts_remaining": None,
            "created_at": created,
            "updated_at": created,
            "delete_self_enabled": True,
            "create_organization_enabled": False,
            "last_active_at": created,
            "mfa_enabled_at": None,
            "mfa_disabled_at": None,
            "legal_accepted_at": None,
        }

    def session_json(self, session):
        user = self.users[session["user_id"]]
        emails = user["emails"]
        return {
            "id": session["id"],
            "object": "session",
            "status": session["status"],
            "expire_at": session["created_at"] + 7 * 86_400_000,
            "abandon_at": session["created_at"] + 30 * 86_400_000,
            "last_active_at": session["created_at"],
            "last_active_token": None,
            "actor": None,
            "tasks": None,
            "user": self.user_json(user),
            "public_user_data": {
                "first_name": None,
                "last_name": None,
                "identifier": emails[0][1] if emails else user["id"],
                "has_image": False,
                "image_url": "",
                "user_id": user["id"],
            },
            "factor_verification_age": [0, -1],
            "last_active_organization_id": None,
            "created_at": session["created_at"],
            "updated_at": session["created_at"],
        }

    def sign_in_json(self, sign_in):
        complete = sign_in["status"] == "complete"
        second_factor = sign_in["status"] == "needs_second_factor"
        return {
            "id": sign_in["id"],
            "object": "sign_in_attempt",
            "status": sign_in["status"],
            "supported_identifiers": ["email_address"],
            "supported_first_factors": [{"strategy": "password"}],
            "supported_second_factors": [{"strategy": "totp"}] if second_factor else None,
            "first_factor_verification": {
                "object": "verification_password",
                "status": "verified" if complete or second_factor else "unverified",
                "strategy": "password",
                "attempts": 1,
                "expire_at": None,
            },
            "second_factor_verification": None,
            "identifier": sign_in["identifier"],
            "user_data": {"first_name": None, "last_name": None, "has_image": False, "image_url": ""},
            "created_session_id": sign_in["created_session_id"],
            "abandon_at": sign_in["created_at"] + 86_400_000,
            "client_trust_state": "known",
        }

    def sign_up_json(self, sign_up):
        verification = None
        if sign_up["verification_status"] is not None:
            verification = {
                "object": "verification_otp",
                "status": sign_up["verification_status"],
                "strategy": "email_code",
                "attempts": sign_up["attempts"],
                "expire_at": sign_up["created_at"] + 600_000,
                "next_action": sign_up["next_action"],
                "supported_strategies": ["email_code"],
            }
        complete = sign_up["status"] == "complete"
        return {
            "id": sign_up["id"],
            "object": "sign_up_attempt",
            "status": sign_up["status"],
            "required_fields": ["email_address", "password"],
            "optional_fields": [],
            "missing_fields": [],
            "unverified_fields": [] if complete else ["email_address"],
            "verifications": {
                "email_address": verification,
                "phone_number": None,
                "web3_wallet": None,
                "external_account": None,
            },
            "username": None,
            "email_address": sign_up["email_address"],
            "phone_number": None,
            "web3_wallet": None,
            "password_enabled": True,
            "first_name": None,
            "last_name": None,
            "custom_action": False,
            "external_id": None,
            "created_session_id": sign_up["created_session_id"],
            "created_user_id": sign_up["created_user_id"],
            "abandon_at": sign_up["created_at"] + 86_400_000,
            "legal_accepted_at": None,
            "unsafe_metadata": {},
            "public_metadata": {},
        }

    def client_json(self, client):
        if client is None:
            return None
        return {
            "id": client["id"],
            "object": "client",
            "sessions": [self.session_json(s) for s in client["sessions"]],
            "sign_in": self.sign_in_json(client["sign_in"]) if client["sign_in"] else None,
            "sign_up": self.sign_up_json(self.sign_ups[client["sign_up"]]) if client["sign_up"] else None,
            "last_active_session_id": client["last_active_session_id"],
            "last_authentication_strategy": client["last_authentication_strategy"],
            "cookie_expires_at": None,
            "captcha_bypass": False,
            "created_at": client["created_at"],
            "updated_at": client["updated_at"],
        }

    # --- records ------------------------------------------------------------------------

    def add_user(self, email_addresses, password, user_id=None, second_factor=False):
        user_id = user_id or new_id("user")
        self.users[user_id] = {
            "id": user_id,
            "emails": [(new_id("idn"), a) for a in email_addresses],
            "password": password,
            "second_factor": second_factor,
            "created_at": now_ms(),
        }
        return user_id

    def new_client(self):
        client = {
            "id": new_id("client"),
            "token": None,
            "sessions": [],
            "sign_in": None,
            "sign_up": None,
            "last_active_session_id": None,
            "last_authentication_strategy": None,
            "created_at": now_ms(),
            "updated_at": now_ms(),
        }
        self.clients[client["id"]] = client
        self.rotate_token(client)
        return client

    def rotate_token(self, client):
        if client["token"]:
            self.tokens.pop(client["token"], None)
        client["token"] = "standin." + secrets.token_urlsafe(24)
        self.tokens[client["token"]] = client["id"]

    def start_session(self, client, user_id, strategy):
        session = {"id": new_id("sess"), "user_id": user_id, "status": "active", "created_at": now_ms()}
        client["sessions"].append(session)
        client["last_active_session_id"] = session["id"]
        client["last_authentication_strategy"] = strategy
        client["updated_at"] = now_ms()
        # a new session gives the client a new token, as Clerk's client JWT changes with it
        self.rotate_token(client)
        return session

    def find_user_by_email(self, address):
        for user in self.users.values():
            if any(a.lower() == address.lower() for _, a in user["emails"]):
                return user
        return None


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ClerkStandIn/1.0"

    def log_message(self, format, *args):  # quiet: tests read their own output
        pass

    # --- plumbing -------------------------------------------------------------------------

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, status, body, token=None, content_type="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        if token:
            self.send_header("Authorization", token)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_PUT(self):
        self.dispatch("PUT")

    def dispatch(self, method):
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        if url.path.startswith("/_control/"):
            with STATE.lock:
                status, answer = self.control(method, url.path, body)
            self.answer(status, answer)
            return
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
        with STATE.lock:
            STATE.requests.append({
                "method": method,
                "path": url.path,
                "query": {k: v[-1] for k, v in query.items()},
                "authorization": self.headers.get("Authorization"),
                "content_type": self.headers.get("Content-Type"),
                "form": {k: v[-1] for k, v in form.items()},
            })
            fault = STATE.faults[0] if STATE.faults else None
            if fault:
                fault["count"] -= 1
                if fault["count"] <= 0:
                    STATE.faults.pop(0)
        if fault and not fault.get("hold"):
            try:
                self.serve_fault(fault)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up on the answer, as it should on most faults
            return
        with STATE.lock:
            try:
                status, answer, token = self.fapi(method, url.path, query, form, body)
            except ApiError as error:
                status, answer, token = error.status, error.body, None
        if fault:  # held: the answer of this moment, sent after whatever the test does meanwhile
            STATE.released.wait(120)
        self.answer(status, answer, token)

    def serve_fault(self, fault):
        if fault.get("close"):
            self.close_connection = True
            return
        status = fault.get("status", 500)
        content_type = fault.get("content_type", "application/json")
        if "size" in fault:
            payload = b'{"padding":"' + b"x" * max(fault["size"] - 15, 0) + b'"}'
        else:
            payload = fault.get("body", "")
            payload = (payload if isinstance(payload, str) else json.dumps(payload)).encode()
        if not any(fault.get(option) for option in ("chunked", "cut", "drip")):
            self.answer(status, payload, content_type=content_type)
            return
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if fault.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(payload), 64 * 1024):
                piece = payload[start:start + 64 * 1024]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if fault.get("cut"):
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.wfile.flush()
        for index in range(len(payload)):  # drip
            if STATE.released.wait(fault["drip"]):
                break
            self.wfile.write(payload[index:index + 1])
            self.wfile.flush()
        self.close_connection = True

    # --- the Frontend API -----------------------------------------------------------------

    def current_client(self, query, stale_token_starts_over=False):
        native = query.get("_is_native", [""])[-1].lower() in ("1", "true")
        token = self.headers.get("Authorization")
        if not native or not token:
            return None
        client_id = STATE.tokens.get(token)
        if client_id is None:
            if stale_token_starts_over:
                return None
            raise ApiError(401, "authentication_invalid", "Invalid authentication",
                           "The client token in the Authorization header is not valid.")
        return STATE.clients[client_id]

    def form_value(self, form, name):
        values = form.get(name)
        return values[-1] if values else None

    def require_form(self, body):
        if body and self.headers.get("Content-Type", "").split(";")[0].strip() != "application/x-www-form-urlencoded":
            raise ApiError(400, "form_param_format_invalid", "is invalid",
                           "The request body must be application/x-www-form-urlencoded.")

    def fapi(self, method, path, query, form, body):
        starts_client = method == "POST" and path in ("/v1/client/sign_ins", "/v1/client/sign_ups")
        client = self.current_client(query, stale_token_starts_over=starts_client)
        if method == "GET" and path == "/v1/client":
            wrapped = STATE.client_json(client)
            return 200, {"response": wrapped, "client": wrapped}, client and client["token"]

        if method == "DELETE" and path == "/v1/client/sessions":
            if client is None:
                raise ApiError(404, "resource_not_found", "not found", "No client to sign out of.")
            for session in client["sessions"]:
                if session["status"] == "active":
                    session["status"] = "ended"
            client["updated_at"] = now_ms()
            wrapped = STATE.client_json(client)
            return 200, {"response": wrapped, "client": wrapped}, client["token"]

        if method == "POST" and path == "/v1/client/sign_ins":
            self.require_form(body)
            client = client or STATE.new_client()
            return self.sign_in(client, form)

        if method == "POST" and path == "/v1/client/sign_ups":
            self.require_form(body)
            client = client or STATE.new_client()
            return self.sign_up(client, form)

        match = re.fullmatch(r"/v1/client/sign_ups/([^/]+)/(prepare_verification|attempt_verification)", path)
        if method == "POST" and match:
            self.require_form(body)
            sign_up = STATE.sign_ups.get(urllib.parse.unquote(match.group(1)))
            if client is None or sign_up is None or sign_up["client_id"] != client["id"]:
                raise ApiError(400, "resource_not_found", "not found", "The sign-up was not found.")
            if match.group(2) == "prepare_verification":
                return self.prepare(client, sign_up, form)
            return self.attempt(client, sign_up, form)

        raise ApiError(404, "resource_not_found", "not found", f"No route for {method} {path}.")

    def sign_in(self, client, form):
        strategy = self.form_value(form, "strategy")
        identifier = self.form_value(form, "identifier")
        password = self.form_value(form, "password")
        if strategy != "password":
            raise ApiError(422, "strategy_for_user_invalid", "Invalid verification strategy",
                           "The stand-in supports the password strategy only.")
        if not identifier:
            raise ApiError(422, "form_param_missing", "Enter email address.", meta={"param_name": "identifier"})
        user = STATE.find_user_by_email(identifier)
        if user is None:
            raise ApiError(422, "form_identifier_not_found", "Couldn't find your account.",
                           meta={"param_name": "identifier"})
        if password != user["password"]:
            raise ApiError(422, "form_password_incorrect", "Password is incorrect. Try again, or use another method.",
                           meta={"param_name": "password"})
        if user["second_factor"]:
            # the password was right; a code from the user's authenticator app would come next
            sign_in = {"id": new_id("sia"), "status": "needs_second_factor", "identifier": identifier,
                       "created_session_id": None, "created_at": now_ms()}
            client["sign_in"] = sign_in
            client["updated_at"] = now_ms()
            return 200, {"response": STATE.sign_in_json(sign_in), "client": STATE.client_json(client)}, client["token"]
        session = STATE.start_session(client, user["id"], "password")
        sign_in = {"id": new_id("sia"), "status": "complete", "identifier": identifier,
                   "created_session_id": session["id"], "created_at": now_ms()}
        client["sign_in"] = None  # a completed sign-in leaves the client
        return 200, {"response": STATE.sign_in_json(sign_in), "client": STATE.client_json(client)}, client["token"]

    def sign_up(self, client, form):
        address = self.form_value(form, "email_address")
        password = self.form_value(form, "password")
        if not address or "@" not in address:
            raise ApiError(422, "form_param_format_invalid", "is invalid",
                           "Email address must be a valid email address.", meta={"param_name": "email_address"})
        if STATE.find_user_by_email(address):
            raise ApiError(422, "form_identifier_exists", "That email address is taken. Please try another.",
                           meta={"param_name": "email_address"})
        if not password or len(password) < MINIMUM_PASSWORD_LENGTH:
            raise ApiError(422, "form_password_length_too_short", "Passwords must be 8 characters or more.",
                           meta={"param_name": "password"})
        sign_up = {"id": new_id("sua"), "client_id": client["id"], "status": "missing_requirements",
                   "email_address": address, "password": password, "verification_status": "unverified",
                   "next_action": "needs_prepare", "attempts": None, "code": None,
                   "created_session_id": None, "created_user_id": None, "created_at": now_ms()}
        STATE.sign_ups[sign_up["id"]] = sign_up
        client["sign_up"] = sign_up["id"]
        return 200, {"response": STATE.sign_up_json(sign_up), "client": STATE.client_json(client)}, client["token"]

    def prepare(self, client, sign_up, form):
        if self.form_value(form, "strategy") != "email_code":
            raise ApiError(422, "verification_strategy_invalid", "is invalid",
                           "The stand-in prepares the email_code strategy only.", meta={"param_name": "strategy"})
        sign_up["code"] = VERIFICATION_CODE  # "sent" by email
        sign_up["next_action"] = "needs_attempt"
        sign_up["attempts"] = 0
        return 200, {"response": STATE.sign_up_json(sign_up), "client": STATE.client_json(client)}, client["token"]

    def attempt(self, client, sign_up, form):
        if sign_up["code"] is None:
            raise ApiError(400, "verification_not_sent", "Verification not sent",
                           "You need to send a verification code before attempting to verify.")
        sign_up["attempts"] += 1
        if self.form_value(form, "code") != sign_up["code"]:
            raise ApiError(422, "form_code_incorrect", "Incorrect code", meta={"param_name": "code"})
        user_id = STATE.add_user([sign_up["email_address"]], sign_up["password"])
        session = STATE.start_session(client, user_id, "email_code")
        sign_up.update(status="complete", verification_status="verified", next_action="",
                       created_user_id=user_id, created_session_id=session["id"])
        client["sign_up"] = None
        return 200, {"response": STATE.sign_up_json(sign_up), "client": STATE.client_json(client)}, client["token"]

    # --- control --------------------------------------------------------------------------

    def control(self, method, path, body):
        data = json.loads(body) if body else {}
        if method == "POST" and path == "/_control/users":
            user_id = STATE.add_user(data.get("email_addresses", []), data.get("password"), data.get("id"),
                                     bool(data.get("second_factor")))
            return 200, {"id": user_id}
        if method == "POST" and path == "/_control/clients":
            client = STATE.new_client()
            session = STATE.start_session(client, data["user_id"], "password")
            return 200, {"token": client["token"], "client_id": client["id"], "session_id": session["id"]}
        if method == "POST" and path == "/_control/faults":
            data.setdefault("count", 1)
            STATE.faults.append(data)
            return 200, {}
        if method == "GET" and path == "/_control/requests":
            return 200, STATE.requests
        if method == "POST" and path == "/_control/release":
            STATE.released.set()
            return 200, {}
        if method == "POST" and path == "/_control/reset":
            STATE.released.set()  # nothing stays held across tests
            STATE.reset()
            return 200, {}
        return 404, {"error": f"no control route {method} {path}"}


def serve(port=0):
    """Starts the server on 127.0.0.1 in a thread; returns it (server.server_address[1] is the port)."""
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = serve(args.port)
    print(f"PORT {server.server_address[1]}", flush=True)
    # Run until whoever started us closes our standard input (or ends).
    while sys.stdin.buffer.read(4096):
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
