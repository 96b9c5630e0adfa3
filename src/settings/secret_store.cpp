// GLib's headers use "signals" as a name, which Qt's headers define as a keyword: GLib first.
#include <libsecret/secret.h>

#include "settings/secret_store.h"

#include <QByteArray>

#include <sodium.h>

#include <algorithm>

#include <sys/stat.h>

namespace {

constexpr int kKeySize = 32;
// A service that has not answered in this time is taken as absent.
constexpr guint kAnswerMs = 5000;

const SecretSchema *schema() {
    static const SecretSchema s = [] {
        SecretSchema built{};
        built.name = "org.ostal.Quillmere.MasterKey";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &s;
}

// The attributes that find the item: one key protects all API keys of the user.
GHashTable *attributes() {
    GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char *>("purpose"), const_cast<char *>("api-keys"));
    return table;
}

// GLib would otherwise autolaunch a bus of its own, which can take long or start an X11 helper.
bool busConfigured() {
    if (!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat st {};
    return ::stat(QByteArray(runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Base64 of exactly 32 bytes; a line break added in a keyring manager does no harm.
bool decodeKey(const char *text, gsize length, unsigned char *key) {
    std::size_t decoded = 0;
    unsigned char buffer[kKeySize + 3];
    const bool ok = sodium_base642bin(buffer, sizeof buffer, text, length, " \t\r\n", &decoded,
                                      nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                    decoded == kKeySize;
    if (ok)
        std::copy_n(buffer, kKeySize, key);
    sodium_memzero(buffer, sizeof buffer);
    return ok;
}

struct Pending {
    GAsyncResult *result = nullptr;
};

void keepResult(GObject *, GAsyncResult *result, gpointer data) {
    static_cast<Pending *>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean cancelNow(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable *>(cancellable));
    return G_SOURCE_REMOVE;
}

} // namespace

// Asynchronous calls on a main context of this thread alone, waited for with a deadline: the
// synchronous ones would wait for the bus's own 25 seconds and could not be given up earlier.
struct TSecretStore::Private {
    GMainContext *context = g_main_context_new();
    SecretService *service = nullptr;
    bool timedOut = false;

    Private() { g_main_context_push_thread_default(context); }
    ~Private() {
        if (service) {
            g_object_unref(service);
            secret_service_disconnect();
        }
        // Let what the closing connection still has queued here run before the context goes.
        for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Starts one call with (cancellable, callback, data) and waits for its result.
    template<typename Start>
    GAsyncResult *await(Start start) {
        Pending pending;
        GCancellable *cancellable = g_cancellable_new();
        start(cancellable, keepResult, &pending);
        GSource *timer = g_timeout_source_new(kAnswerMs);
        g_source_set_callback(timer, cancelNow, cancellable, nullptr);
        g_source_attach(timer, context);
        // A cancelled call still completes, with G_IO_ERROR_CANCELLED.
        while (!pending.result)
            g_main_context_iteration(context, TRUE);
        timedOut = g_cancellable_is_cancelled(cancellable);
        g_source_destroy(timer);
        g_source_unref(timer);
        g_object_unref(cancellable);
        return pending.result;
    }

    // Takes the error, if any, as the reason of a failed step.
    Result failure(GError *error) const {
        QString text =
            timedOut ? QStringLiteral("it did not answer within %1 seconds").arg(kAnswerMs / 1000)
                     : QString::fromUtf8(error ? error->message : "unknown error");
        if (error)
            g_error_free(error);
        return {Status::Unavailable,
                QStringLiteral("The Secret Service cannot be used: %1.").arg(text), timedOut};
    }
};

bool TSecretStore::SessionBusConfigured() {
    return busConfigured();
}

TSecretStore::TSecretStore() {
    if (!busConfigured()) {
        m_connection = {Status::Unavailable, QStringLiteral("There is no session bus.")};
        return;
    }
    d = std::make_unique<Private>();
    GAsyncResult *result = d->await([](GCancellable *c, GAsyncReadyCallback done, gpointer data) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, c, done, data);
    });
    GError *error = nullptr;
    d->service = secret_service_get_finish(result, &error);
    g_object_unref(result);
    if (!d->service) {
        m_connection = d->failure(error);
        return;
    }
    // The connection is the process's shared session bus; losing the bus must not end the
    // program, which is what GLib does by default.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(d->service)),
                                        FALSE);
    m_connection = {Status::Found, {}};
}

TSecretStore::~TSecretStore() = default;

TSecretStore::Result TSecretStore::Lookup(unsigned char *key) {
    if (m_connection.status != Status::Found)
        return m_connection;
    GHashTable *attrs = attributes();
    SecretService *service = d->service;
    GAsyncResult *result =
        d->await([service, attrs](GCancellable *c, GAsyncReadyCallback done, gpointer data) {
            // Without SECRET_SEARCH_UNLOCK: a locked keyring is reported, never prompted for.
            secret_service_search(service, schema(), attrs,
                                  SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                  c, done, data);
        });
    g_hash_table_unref(attrs);
    GError *error = nullptr;
    GList *items = secret_service_search_finish(service, result, &error);
    g_object_unref(result);
    if (error)
        return d->failure(error);

    Result found{Status::NotFound, {}};
    for (GList *at = items; at; at = at->next) {
        auto *item = static_cast<SecretItem *>(at->data);
        if (secret_item_get_locked(item)) {
            found = {Status::Refused,
                     QStringLiteral("The master key in the Secret Service is in a locked keyring; "
                                    "unlock the keyring and try again.")};
            continue;
        }
        SecretValue *value = secret_item_get_secret(item);
        gsize length = 0;
        const char *text = value ? secret_value_get(value, &length) : nullptr;
        const bool ok = text && decodeKey(text, length, key);
        if (value)
            secret_value_unref(value);
        if (ok) {
            found = {Status::Found, {}};
            break;
        }
        found = {Status::Refused,
                 QStringLiteral("The master key in the Secret Service (\"%1\") is damaged; it "
                                "was left as it is.")
                     .arg(ItemLabel)};
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

TSecretStore::Result TSecretStore::Store(const unsigned char *key) {
    if (m_connection.status != Status::Found)
        return m_connection;
    SecretService *service = d->service;
    GAsyncResult *result =
        d->await([service](GCancellable *c, GAsyncReadyCallback done, gpointer data) {
            secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                        c, done, data);
        });
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_finish(result, &error);
    g_object_unref(result);
    if (error)
        return d->failure(error);
    // Creating or unlocking a keyring would ask the user; the file serves until one is ready.
    if (!collection)
        return {Status::Unavailable,
                QStringLiteral("The Secret Service cannot be used: it has no default keyring.")};
    if (secret_collection_get_locked(collection)) {
        g_object_unref(collection);
        return {
            Status::Unavailable,
            QStringLiteral("The Secret Service cannot be used: its default keyring is locked.")};
    }
    const QByteArray path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    g_object_unref(collection);

    char text[sodium_base64_ENCODED_LEN(kKeySize, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, key, kKeySize, sodium_base64_VARIANT_ORIGINAL);
    SecretValue *value = secret_value_new(text, -1, "text/plain");
    sodium_memzero(text, sizeof text);
    GHashTable *attrs = attributes();
    const QByteArray label = ItemLabel.toUtf8();
    result = d->await([&](GCancellable *c, GAsyncReadyCallback done, gpointer data) {
        secret_service_store(service, schema(), attrs, path.constData(), label.constData(), value,
                             c, done, data);
    });
    g_hash_table_unref(attrs);
    secret_value_unref(value);
    const bool stored = secret_service_store_finish(service, result, &error);
    g_object_unref(result);
    if (!stored)
        return d->failure(error);

    // Only what the service gives back counts as kept there.
    unsigned char back[kKeySize];
    Result check = Lookup(back);
    if (check.status == Status::Found && sodium_memcmp(back, key, kKeySize) != 0)
        check = {Status::Refused,
                 QStringLiteral("The Secret Service gave back another master key than it was "
                                "given.")};
    else if (check.status == Status::NotFound)
        check = {Status::Unavailable,
                 QStringLiteral("The Secret Service did not keep the master key.")};
    sodium_memzero(back, sizeof back);
    return check;
}
