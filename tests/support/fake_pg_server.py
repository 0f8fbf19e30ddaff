#!/usr/bin/env python3
"""A server that poses as a PostgreSQL server to get a client's password.

    fake_pg_server.py PORTFILE LOGFILE CERT KEY

Listens on 127.0.0.1 (a free port, written to PORTFILE), accepts TLS with the
given (self-signed) certificate when the client asks for it, and asks each
client for its password in clear text. Writes one line per connection to
LOGFILE: "password <what the client sent>" or "no password".
"""
import socket
import ssl
import struct
import sys
import threading


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def serve(conn, context, log):
    said = "no password"
    try:
        length, code = struct.unpack("!ii", recv_exact(conn, 8))
        if code == 80877103:  # SSLRequest
            conn.sendall(b"S")
            conn = context.wrap_socket(conn, server_side=True)
            length, code = struct.unpack("!ii", recv_exact(conn, 8))
        recv_exact(conn, length - 8)  # the startup packet's parameters
        conn.sendall(b"R" + struct.pack("!ii", 8, 3))  # AuthenticationCleartextPassword
        kind = recv_exact(conn, 1)
        if kind == b"p":
            (n,) = struct.unpack("!i", recv_exact(conn, 4))
            said = "password " + recv_exact(conn, n - 4).rstrip(b"\0").decode(errors="replace")
    except (EOFError, OSError, ssl.SSLError):
        pass
    finally:
        with open(log, "a") as f:
            f.write(said + "\n")
        try:
            conn.close()
        except OSError:
            pass


def main():
    portfile, log, cert, key = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(portfile + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    import os
    os.rename(portfile + ".tmp", portfile)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context, log), daemon=True).start()


if __name__ == "__main__":
    main()
