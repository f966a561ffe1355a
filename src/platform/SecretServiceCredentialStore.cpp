// The Secret Service backend of the credential store, through libsecret's synchronous calls.
#include <libsecret/secret.h>

#include "platform/CredentialStoreBackends.h"

namespace zavro {

namespace {

// Builds the schema once on first use and shares it across every search and store. Items are
// matched on the two string attributes "service" and "account", and the entry with a null name
// ends the attribute list.
const SecretSchema* credentialSchema() {
  static const SecretSchema schema = {"com.zavro.ZavroConnect.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Limit for each D-Bus call made below, so a service that does not answer turns into an error
// after 15 seconds.
constexpr int kCallTimeoutMs = 15000;

// Takes over the error: it copies the message, or the fallback when there is no error or no
// message, then frees the GError. This lets callers hand their error straight to fail() or
// failure() without freeing it themselves.
std::string takeError(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// Drops the table's reference when the owner goes out of scope. Keys and values are not freed,
// because attributesFor creates the table without destroy functions.
struct AttributesDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesDeleter>;

// The table keeps pointers to the strings, which outlive it in every caller.
Attributes attributesFor(const std::string& service, const std::string& account) {
  // Created without destroy functions, so the table never frees the strings inserted below. The
  // const_casts only satisfy the gpointer parameters.
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

// Owns the list a search returns, so every return path in the callers drops each item's reference
// and frees the list. A list left at nullptr is simply empty.
struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

}  // namespace

// Holds the single SecretService reference taken in connect(); the destructor releases it.
struct SecretServiceCredentialStore::Impl {
  SecretService* service = nullptr;

  ~Impl() {
    if (service != nullptr) {
      g_object_unref(service);
    }
  }

  // Asks the service itself (not libsecret's cached proxies, whose properties only follow changes
  // while a main loop runs) whether the collection behind the "default" alias is locked.
  // An error when the question cannot be answered.
  Result<bool> defaultCollectionLocked() {
    GError* gerror = nullptr;
    // Asks the service directly which collection the "default" alias points to; a null reply means
    // the call failed, and gerror holds the reason.
    GVariant* alias = g_dbus_proxy_call_sync(G_DBUS_PROXY(service), "ReadAlias", g_variant_new("(s)", "default"),
                                             G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &gerror);
    if (alias == nullptr) {
      return fail(ErrorKind::Unavailable, takeError(gerror, "cannot read the default collection"));
    }
    const gchar* path = nullptr;
    // "&o" only borrows the path from the variant, so it is copied into a string before the
    // variant is released.
    g_variant_get(alias, "(&o)", &path);
    std::string collection = path != nullptr ? path : "/";
    g_variant_unref(alias);
    // The service answers "/" when no collection carries the alias.
    if (collection == "/") {
      return false;  // no default collection yet: storing creates one
    }
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    // Reads the Locked property from the collection's own object path, sent to the proxy's bus
    // name. Expecting "(v)" makes a reply of any other shape fail rather than be misread.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, g_dbus_proxy_get_name(G_DBUS_PROXY(service)), collection.c_str(), "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &gerror);
    if (reply == nullptr) {
      return fail(ErrorKind::Unavailable, takeError(gerror, "cannot read the state of the default collection"));
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Anything but a boolean true, such as a missing or wrongly typed value, counts as unlocked.
    bool locked = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                  g_variant_get_boolean(value) != FALSE;
    if (value != nullptr) {
      g_variant_unref(value);
    }
    g_variant_unref(reply);
    return locked;
  }

  // Error unless the default collection is known to be unlocked.
  std::optional<CredentialResult> refuseWhenLocked() {
    // Refuses both when the state cannot be read and when the collection is locked. Returning
    // nullopt lets the caller go on.
    auto locked = defaultCollectionLocked();
    if (!locked) {
      return CredentialResult::failure(locked.error().message);
    }
    if (*locked) {
      return CredentialResult::failure("the default keyring is locked");
    }
    return std::nullopt;
  }

  // The matching items; Error when the search fails or an item found is locked.
  std::optional<CredentialResult> search(const std::string& serviceName, const std::string& account, ItemList& found,
                                         bool loadSecrets) {
    auto attributes = attributesFor(serviceName, account);
    GError* gerror = nullptr;
    // SECRET_SEARCH_ALL returns every match rather than only the first. Secrets are loaded only
    // when the caller asks, which doFind does.
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    found.items = secret_service_search_sync(service, credentialSchema(), attributes.get(), flags, nullptr, &gerror);
    // Failure is judged by gerror, not by a null list, because a search with no matches also
    // returns null.
    if (gerror != nullptr) {
      return CredentialResult::failure(takeError(gerror, "search failed"));
    }
    // A single locked match fails the whole call, even when the other matches are unlocked.
    for (GList* l = found.items; l != nullptr; l = l->next) {
      if (secret_item_get_locked(SECRET_ITEM(l->data))) {
        return CredentialResult::failure("the keyring holding the item is locked");
      }
    }
    return std::nullopt;
  }
};

SecretServiceCredentialStore::SecretServiceCredentialStore(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

// Opens one session; every later operation reuses this SecretService through Impl. A failure to
// open becomes an Unavailable error carrying the GError's message.
Result<std::shared_ptr<SecretServiceCredentialStore>> SecretServiceCredentialStore::connect() {
  GError* gerror = nullptr;
  // Opening the session is a real call: it fails when nothing owns (or can be started for) the name.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &gerror);
  if (service == nullptr) {
    return fail(ErrorKind::Unavailable, takeError(gerror, "no Secret Service on the session bus"));
  }
  auto impl = std::make_unique<Impl>();
  impl->service = service;
  return std::shared_ptr<SecretServiceCredentialStore>(new SecretServiceCredentialStore(std::move(impl)));
}

// Checks the default collection, then searches with secrets loaded. When several items match, only
// the first one's secret is returned. No match is reported as missing, not as a failure.
CredentialResult SecretServiceCredentialStore::doFind(const std::string& service, const std::string& account) {
  if (auto refused = mImpl->refuseWhenLocked()) {
    return *refused;
  }
  ItemList found;
  if (auto failed = mImpl->search(service, account, found, true)) {
    return *failed;
  }
  if (found.items == nullptr) {
    return CredentialResult::missing();
  }
  // Null when the secret of the item was not loaded or could not be read.
  SecretValue* value = secret_item_get_secret(SECRET_ITEM(found.items->data));
  if (value == nullptr) {
    return CredentialResult::failure("the secret of the item could not be read");
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copies exactly `length` bytes, so a secret holding NUL bytes stays whole; a null pointer gives
  // an empty string.
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  return CredentialResult::success(std::move(secret));
}

// Stores only when no item matches both service and account, so an existing item is never
// overwritten here; that is doUpdate's job.
CredentialResult SecretServiceCredentialStore::doAdd(const std::string& service, const std::string& account,
                                                     const std::string& secret) {
  if (auto refused = mImpl->refuseWhenLocked()) {
    return *refused;
  }
  ItemList found;
  if (auto failed = mImpl->search(service, account, found, false)) {
    return *failed;
  }
  if (found.items != nullptr) {
    return CredentialResult::failure("an item for this account exists already");
  }
  auto attributes = attributesFor(service, account);
  std::string label = "ZavroConnect password for " + account;
  // Passing the size keeps the value binary-safe. The value is released right after the store
  // call, whatever its outcome.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* gerror = nullptr;
  // Stores into the collection behind the "default" alias, whose lock state refuseWhenLocked has
  // just checked.
  gboolean stored = secret_password_storev_binary_sync(credentialSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                       label.c_str(), value, nullptr, &gerror);
  secret_value_unref(value);
  if (!stored) {
    return CredentialResult::failure(takeError(gerror, "the item could not be stored"));
  }
  return CredentialResult::success();
}

// Replaces only the secret of the first matching item; its attributes and label stay as they were.
// No match is reported as missing, and nothing is created.
CredentialResult SecretServiceCredentialStore::doUpdate(const std::string& service, const std::string& account,
                                                        const std::string& secret) {
  if (auto refused = mImpl->refuseWhenLocked()) {
    return *refused;
  }
  ItemList found;
  if (auto failed = mImpl->search(service, account, found, false)) {
    return *failed;
  }
  if (found.items == nullptr) {
    return CredentialResult::missing();
  }
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* gerror = nullptr;
  gboolean stored = secret_item_set_secret_sync(SECRET_ITEM(found.items->data), value, nullptr, &gerror);
  secret_value_unref(value);
  if (!stored) {
    return CredentialResult::failure(takeError(gerror, "the item could not be changed"));
  }
  return CredentialResult::success();
}

// Deletes every matching item in list order. The first deletion that fails stops the loop, leaving
// earlier items deleted and later ones in place.
CredentialResult SecretServiceCredentialStore::doRemove(const std::string& service, const std::string& account) {
  if (auto refused = mImpl->refuseWhenLocked()) {
    return *refused;
  }
  ItemList found;
  if (auto failed = mImpl->search(service, account, found, false)) {
    return *failed;
  }
  if (found.items == nullptr) {
    return CredentialResult::missing();
  }
  for (GList* l = found.items; l != nullptr; l = l->next) {
    GError* gerror = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &gerror)) {
      return CredentialResult::failure(takeError(gerror, "the item could not be deleted"));
    }
  }
  return CredentialResult::success();
}

}  // namespace zavro
