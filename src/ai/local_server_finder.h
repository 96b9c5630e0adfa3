#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

// Looks for model servers on this computer: LM Studio, Ollama, llama.cpp's server, vLLM, Jan
// and others answer GET /v1/models on 127.0.0.1 with an OpenAI-style model list. Blocking, for a
// worker thread; no key is ever sent.
class TLocalServerFinder {
public:
    // The ports these servers listen on unless told otherwise.
    static QList<quint16> UsualPorts();
    // What a server found on that port is offered as: "http://127.0.0.1:<port>/v1".
    static QString BaseUrl(quint16 port);
    // Whether two base URLs reach the same server: "localhost" and "127.0.0.1" are one host, a
    // missing port is the scheme's, a trailing slash does not count.
    static bool SameServer(const QString &a, const QString &b);
    // A 200 answer's body that lists models: a JSON object carrying a "data" array.
    static bool IsModelList(const QByteArray &body);

    // Probes every port at once, each given at most timeout for connecting and answering; a
    // silent or slow port delays none of the others. Gives the base URLs of the ports that
    // answered with a model list, in the order of ports; nothing once stop is raised (looked at
    // every few milliseconds).
    static std::optional<QStringList>
    Find(const QList<quint16> &ports, const std::atomic_bool &stop,
         std::chrono::milliseconds timeout = std::chrono::milliseconds(300));
};
