# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""An RFC 3161 timestamp server on 127.0.0.1 for the signing tests: each POSTed query is answered
by `openssl ts -reply` with the TSA of the given openssl configuration.

Usage: timestamp-server.py OPENSSL_CONFIG PORT_FILE
It listens on a free port and then writes that port to PORT_FILE (by a rename, so a reader never
sees half of it); it logs one line per request to standard error and serves until killed.
"""
import http.server
import os
import subprocess
import sys
import tempfile

config, port_file = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.NamedTemporaryFile(suffix=".tsq") as file:
            file.write(query)
            file.flush()
            reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", file.name],
                                   capture_output=True, check=False)
        if reply.returncode != 0 or not reply.stdout:
            sys.stderr.write(reply.stderr.decode(errors="replace"))
            self.send_error(500, "openssl ts -reply failed")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
# Listening already: the port is written only once a client can connect.
with open(port_file + ".tmp", "w") as file:
    file.write(f"{server.server_address[1]}\n")
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
