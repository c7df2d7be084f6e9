#!/usr/bin/env python3
"""Checks the Clerk Frontend API stand-in against Clerk's published OpenAPI document: every answer
of a scripted conversation (sign-in, sign-up with email code, sign-out, the errors on the way)
must be documented for its path, method and status and validate against that answer's schema.

Usage: test_clerk_fapi_schema.py OPENAPI_YAML
"""

import json
import os
import re
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

import jsonschema
import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import clerk_fapi  # noqa: E402

DOCUMENT_PATH = None

# OpenAPI 3.0 keywords a JSON Schema validator does not know; "nullable" is turned into null.
DROPPED = {"nullable", "example", "deprecated", "discriminator", "xml", "externalDocs", "readOnly", "writeOnly"}


def to_json_schema(schema):
    """OpenAPI 3.0 schema object -> JSON Schema 2020-12, recursing through subschemas only."""
    if not isinstance(schema, dict):
        return schema
    out = {}
    for key, value in schema.items():
        if key in DROPPED:
            continue
        if key in ("properties", "patternProperties"):
            out[key] = {name: to_json_schema(sub) for name, sub in value.items()}
        elif key in ("allOf", "anyOf", "oneOf"):
            out[key] = [to_json_schema(sub) for sub in value]
        elif key in ("items", "not") or (key == "additionalProperties" and isinstance(value, dict)):
            out[key] = to_json_schema(value)
        elif key in ("exclusiveMinimum", "exclusiveMaximum") and isinstance(value, bool):
            bound = "minimum" if key == "exclusiveMinimum" else "maximum"
            if value and bound in schema:
                out[key] = schema[bound]
        else:
            out[key] = value
    if schema.get("nullable"):
        return {"anyOf": [{"type": "null"}, out]}
    return out


class Contract:
    """The document's answer schemas, looked up by method, concrete path and status."""

    def __init__(self, path):
        with open(path) as f:
            self.document = yaml.safe_load(f)
        components = self.document["components"]
        self.schemas = {name: to_json_schema(s) for name, s in components["schemas"].items()}
        self.responses = components["responses"]
        self.routes = []
        for template, operations in self.document["paths"].items():
            pattern = "^" + re.sub(r"\{[^/]+\}", "[^/]+", re.escape(template).replace(r"\{", "{").replace(r"\}", "}")) + "$"
            self.routes.append((re.compile(pattern), template, operations))

    def answer_schema(self, method, path, status):
        for pattern, template, operations in self.routes:
            if pattern.match(path) and method.lower() in operations:
                responses = operations[method.lower()]["responses"]
                answer = responses.get(str(status)) or responses.get("default")
                if answer is None:
                    raise AssertionError(f"{method} {template} does not document status {status}")
                if "$ref" in answer:
                    answer = self.responses[answer["$ref"].split("/")[-1]]
                return answer["content"]["application/json"]["schema"]
        raise AssertionError(f"{method} {path} is not in the document")

    def validate(self, method, path, status, body):
        # $refs in the document point at #/components/schemas/...: keep that layout.
        root = {"components": {"schemas": self.schemas}}
        root.update(to_json_schema(self.answer_schema(method, path, status)))
        validator = jsonschema.Draft202012Validator(root)
        errors = sorted(validator.iter_errors(body), key=lambda e: list(e.absolute_path))
        if errors:
            # inside anyOf/oneOf, name the most relevant branch's failure rather than the whole value
            errors = [jsonschema.exceptions.best_match([e]) for e in errors]
            details = "\n".join(f"  at {list(e.absolute_path)}: {e.message[:300]}" for e in errors[:5])
            raise AssertionError(f"{method} {path} -> {status} does not follow the document:\n{details}")


class StandInFollowsTheDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.contract = Contract(DOCUMENT_PATH)
        cls.server = clerk_fapi.serve(0)
        cls.base = f"http://127.0.0.1:{cls.server.server_address[1]}"

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        clerk_fapi.STATE.reset()
        self.token = None
        self.checked = 0

    def call(self, method, path, form=None, expect=200):
        """One native request, answered and checked against the document."""
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        request = urllib.request.Request(f"{self.base}{path}?_is_native=1", data=data, method=method)
        if data is not None:
            request.add_header("Content-Type", "application/x-www-form-urlencoded")
        if self.token:
            request.add_header("Authorization", self.token)
        try:
            with urllib.request.urlopen(request) as response:
                status, headers, raw = response.status, response.headers, response.read()
        except urllib.error.HTTPError as error:
            status, headers, raw = error.code, error.headers, error.read()
        self.assertEqual(status, expect, raw[:300])
        self.assertTrue(headers.get("Content-Type", "").startswith("application/json"))
        body = json.loads(raw)
        self.contract.validate(method, path, status, body)
        self.checked += 1
        if headers.get("Authorization"):
            self.token = headers["Authorization"]
        return body

    def seed_user(self, emails, password):
        with clerk_fapi.STATE.lock:
            return clerk_fapi.STATE.add_user(emails, password)

    def test_sign_in_and_out(self):
        self.seed_user(["ada@example.com"], "correct horse")
        anonymous = self.call("GET", "/v1/client")
        self.assertIsNone(anonymous["client"])

        wrong = self.call("POST", "/v1/client/sign_ins",
                          {"strategy": "password", "identifier": "ada@example.com", "password": "nope"}, expect=422)
        self.assertEqual(wrong["errors"][0]["code"], "form_password_incorrect")
        unknown = self.call("POST", "/v1/client/sign_ins",
                            {"strategy": "password", "identifier": "bob@example.com", "password": "x"}, expect=422)
        self.assertEqual(unknown["errors"][0]["code"], "form_identifier_not_found")

        signed_in = self.call("POST", "/v1/client/sign_ins",
                              {"strategy": "password", "identifier": "ada@example.com", "password": "correct horse"})
        self.assertEqual(signed_in["response"]["status"], "complete")
        client = self.call("GET", "/v1/client")["client"]
        self.assertEqual(client["last_active_session_id"], signed_in["response"]["created_session_id"])
        self.assertEqual(client["sessions"][0]["user"]["email_addresses"][0]["email_address"], "ada@example.com")

        ended = self.call("DELETE", "/v1/client/sessions")
        self.assertEqual(ended["client"]["sessions"][0]["status"], "ended")
        self.assertEqual(self.checked, 6)

    def test_sign_in_that_needs_a_second_factor(self):
        with clerk_fapi.STATE.lock:
            clerk_fapi.STATE.add_user(["two@example.com"], "correct horse", second_factor=True)
        attempt = self.call("POST", "/v1/client/sign_ins",
                            {"strategy": "password", "identifier": "two@example.com", "password": "correct horse"})
        self.assertEqual(attempt["response"]["status"], "needs_second_factor")
        self.assertIsNone(attempt["response"]["created_session_id"])
        client = self.call("GET", "/v1/client")["client"]
        self.assertEqual(client["sessions"], [])
        self.assertEqual(client["sign_in"]["status"], "needs_second_factor")

    def test_sign_up_with_email_code(self):
        created = self.call("POST", "/v1/client/sign_ups", {"email_address": "new@example.com", "password": "long enough"})
        sign_up_id = created["response"]["id"]
        self.assertEqual(created["response"]["verifications"]["email_address"]["next_action"], "needs_prepare")
        prepared = self.call("POST", f"/v1/client/sign_ups/{sign_up_id}/prepare_verification", {"strategy": "email_code"})
        self.assertEqual(prepared["response"]["verifications"]["email_address"]["next_action"], "needs_attempt")
        wrong = self.call("POST", f"/v1/client/sign_ups/{sign_up_id}/attempt_verification",
                          {"strategy": "email_code", "code": "000000"}, expect=422)
        self.assertEqual(wrong["errors"][0]["code"], "form_code_incorrect")
        done = self.call("POST", f"/v1/client/sign_ups/{sign_up_id}/attempt_verification",
                         {"strategy": "email_code", "code": clerk_fapi.VERIFICATION_CODE})
        self.assertEqual(done["response"]["status"], "complete")
        self.assertEqual(done["client"]["last_active_session_id"], done["response"]["created_session_id"])

        taken = self.call("POST", "/v1/client/sign_ups", {"email_address": "new@example.com", "password": "long enough"},
                          expect=422)
        self.assertEqual(taken["errors"][0]["code"], "form_identifier_exists")
        short = self.call("POST", "/v1/client/sign_ups", {"email_address": "other@example.com", "password": "short"},
                          expect=422)
        self.assertEqual(short["errors"][0]["code"], "form_password_length_too_short")

    def test_user_without_email_addresses(self):
        user_id = self.seed_user([], "pw")
        with clerk_fapi.STATE.lock:
            client = clerk_fapi.STATE.new_client()
            clerk_fapi.STATE.start_session(client, user_id, "password")
            self.token = client["token"]
        user = self.call("GET", "/v1/client")["client"]["sessions"][0]["user"]
        self.assertEqual(user["email_addresses"], [])
        self.assertIsNone(user["primary_email_address_id"])

    def test_unknown_token_and_sign_up(self):
        self.token = "not-a-token"
        self.call("GET", "/v1/client", expect=401)
        self.token = None
        self.call("POST", "/v1/client/sign_ups/sua_missing/prepare_verification", {"strategy": "email_code"}, expect=400)
        # sign-ins and sign-ups start a new client rather than refuse a stale token
        self.token = "not-a-token"
        self.call("POST", "/v1/client/sign_ups", {"email_address": "n@example.com", "password": "long enough"})
        self.assertNotEqual(self.token, "not-a-token")


if __name__ == "__main__":
    DOCUMENT_PATH = sys.argv.pop(1)
    unittest.main()
