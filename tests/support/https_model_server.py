#!/usr/bin/env python3
"""An OpenAI-compatible model server over HTTPS on localhost, for the Windows build's tests:
they run under Wine, where the tests' own TLS server (OpenSSL) is not built, and reach this one
on the build machine through the loopback interface.

    https_model_server.py start FOLDER   make the authorities and the certificate, start the
                                         server in the background, wait until it listens
    https_model_server.py stop FOLDER    end it

FOLDER receives ca.pem (the authority that signed the server's certificate, for localhost and
127.0.0.1), other-ca.pem (an authority that signed nothing of it) and port.
"""
import http.server
import json
import os
import signal
import ssl
import subprocess
import sys
import time


def openssl(*args, folder):
    subprocess.run(['openssl', *args], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(folder):
    for name in ('ca', 'other-ca'):
        openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
                '-nodes', '-keyout', f'{name}.key', '-out', f'{name}.pem', '-days', '2',
                '-subj', f'/CN=Quillmere test {name}', folder=folder)
    openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
            '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost',
            folder=folder)
    with open(os.path.join(folder, 'server.ext'), 'w') as ext:
        ext.write('subjectAltName=DNS:localhost,IP:127.0.0.1\n'
                  'extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n')
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
            '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext',
            folder=folder)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.endswith('/models'):
            self.answer(200, 'application/json',
                        json.dumps({'data': [{'id': 'secure-model'}]}).encode())
        else:
            self.answer(404, 'application/json', b'{"error":{"message":"not found"}}')

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        self.rfile.read(length)
        events = b''.join(
            b'data: ' + json.dumps({'choices': [{'delta': {'content': piece}}]}).encode() +
            b'\n\n' for piece in ('secure ', 'answer')) + b'data: [DONE]\n\n'
        self.answer(200, 'text/event-stream', events)


def serve(folder):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, 'server.pem'), os.path.join(folder, 'server.key'))
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(folder, 'port')
    with open(port_file + '.new', 'w') as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + '.new', port_file)
    server.serve_forever()


def start(folder):
    os.makedirs(folder, exist_ok=True)
    stop(folder)
    for name in ('port',):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    make_certificates(folder)
    process = subprocess.Popen([sys.executable, __file__, 'serve', folder],
                               start_new_session=True, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, 'pid'), 'w') as out:
        out.write(str(process.pid))
    deadline = time.monotonic() + 20
    while not os.path.exists(os.path.join(folder, 'port')):
        if process.poll() is not None or time.monotonic() > deadline:
            sys.exit('the HTTPS model server did not start')
        time.sleep(0.05)


def stop(folder):
    try:
        with open(os.path.join(folder, 'pid')) as pid_file:
            os.kill(int(pid_file.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[1] not in ('start', 'stop', 'serve'):
        sys.exit(__doc__)
    {'start': start, 'stop': stop, 'serve': serve}[sys.argv[1]](sys.argv[2])
