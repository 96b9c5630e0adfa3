#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class TChatClient;

// Asks an endpoint for the ids of the models it offers (the settings dialog's model lists).
// Used once per request: create, set endpoint and key, GetModels.
class TAIAPI {
public:
    TAIAPI();
    ~TAIAPI();
    TAIAPI(const TAIAPI &) = delete;
    TAIAPI &operator=(const TAIAPI &) = delete;

    void setApiKey(const QString &key) { FApiKey = key; }
    void setBaseUrl(const QString &url) { FBaseUrl = url; }
    // Certificate authorities an HTTPS endpoint may chain to, in addition to the system's.
    void setCaFile(const QString &path) { FCaFile = path; }

    // GET <base URL>/models: the ids of "data" in the order of the answer. Raises EApiError
    // for transport errors, error statuses and an empty or null answer; an answer of another
    // shape gives an empty list.
    QStringList GetModels();
    // The same on a worker thread: raising the stop flag abandons the transfer within a
    // fraction of a second, also while the server is silent, and gives nothing.
    std::optional<QStringList> GetModels(const std::atomic_bool &stop);

private:
    std::unique_ptr<TChatClient> FApi;
    QString FApiKey;
    QString FBaseUrl;
    QString FCaFile;
};
