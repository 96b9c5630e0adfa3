#pragma once

#include <QByteArray>

#include <curl/curl.h>

// Connections stay open between requests, for the whole process.
//
// libcurl keeps the connection of a finished transfer in the cache of the multi handle that
// drove it. A share's connection cache is not supported between concurrent threads (the job
// worker and the settings dialog's model listing may run at once), so the process keeps its
// multi handles instead: a transfer borrows one for its whole run, no other thread touches it
// meanwhile, and gives it back with the connections it left open. Name lookups and TLS
// sessions are kept in one share for all handles, guarded by a mutex per kind of data.
//
// libcurl reuses a connection only for the same host, port and TLS settings (CA file, CA
// folder, CA blob included), so an endpoint trusting other authorities never gets a
// connection or a TLS session verified under another's.
class TConnectionCache {
public:
    // A multi handle lent to one transfer; given back when the lease ends.
    class Lease {
    public:
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();
        CURLM *multi() const { return m_multi; }

    private:
        friend class TConnectionCache;
        Lease(CURLM *multi, QByteArray origin) : m_multi(multi), m_origin(std::move(origin)) {}
        CURLM *m_multi;
        QByteArray m_origin;
    };

    // origin is "scheme://host:port": the handle that served it last is lent first.
    static Lease borrow(const QByteArray &origin);
    // The share every easy handle joins.
    static CURLSH *share();
};
