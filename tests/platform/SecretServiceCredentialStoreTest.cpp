// The Secret Service backend against a real gnome-keyring on a private session bus (run-with-keyring.sh).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/CredentialStoreBackends.h"
#include "platform/CredentialStoreContract.h"
#include "runtime/LogFile.h"
#include "runtime/Process.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// connect yields either a store or an error. A failure is recorded as a non-fatal expectation with
// a hint, and nullptr is returned so the caller's ASSERT_TRUE(store) stops that test.
std::shared_ptr<SecretServiceCredentialStore> connectOrFail() {
  auto store = SecretServiceCredentialStore::connect();
  EXPECT_TRUE(store) << "no Secret Service: " << store.error().message
                     << " (run this test through run-with-keyring.sh)";
  return std::move(store).valueOr(nullptr);
}

// Locks the default collection as a screen locker would; unlocking needs the user's password again.
void lockDefaultCollection() {
  // error stays null unless a call fails, which is why each message falls back to a fixed text.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  // The collection is found through the default alias, not by its name.
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
  // g_list_append does not take a reference, so freeing the list leaves the collection to its own
  // g_object_unref below.
  GList* objects = g_list_append(nullptr, collection);
  // The return value counts the objects locked; 1 means the one collection passed in is now
  // locked.
  gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  // The assertion comes after both unrefs, so the objects are released even when it fails and
  // returns early.
  ASSERT_EQ(locked, 1) << (error ? error->message : "");
}

// The shared contract checks run against the live keyring under their own service name.
TEST(SecretServiceCredentialStore, KeepsTheContract) {
  auto store = connectOrFail();
  ASSERT_TRUE(store);
  test::checkCredentialStoreContract(*store, "ZavroConnect.contract");
}

TEST(SecretServiceCredentialStore, ItemsAreVisibleToOtherClientsByServiceAndAccount) {
  auto store = connectOrFail();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->add("ZavroConnect", "ann", "pw").ok());
  // Another program of the session looks the item up by its attributes alone.
  static const SecretSchema anySchema = {
      "org.example.AnyProgram",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  // The schema sets SECRET_SCHEMA_DONT_MATCH_NAME, so the lookup matches the two attributes
  // whatever schema name the store saved the item under.
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(&anySchema, nullptr, &error, "service", "ZavroConnect", "account", "ann", nullptr);
  ASSERT_NE(secret, nullptr) << (error ? error->message : "not found");
  EXPECT_STREQ(secret, "pw");
  // A password from secret_password_lookup_sync is released with secret_password_free.
  secret_password_free(secret);
  // The item is removed so later tests on the same keyring do not find it.
  ASSERT_TRUE(store->remove("ZavroConnect", "ann").ok());
}

// With the environment of the test installed, systemStore both chooses the backend and writes its
// choice to the connection log, which is read back here.
TEST(SecretServiceCredentialStore, SystemStoreChoosesTheSecretService) {
  test::TestEnvironment env;
  auto store = CredentialStore::systemStore();
  EXPECT_EQ(store->description(), "Secret Service");
  EXPECT_NE(ConnectionLog::connectionLog()->getLogContents().value_or("").find("Credential store: Secret Service"),
            std::string::npos);
}

// Once the collection is locked, every operation reports Error instead of a result.
TEST(SecretServiceCredentialStoreLocked, LockedKeyringIsAnErrorNotAMissingItem) {
  auto store = connectOrFail();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->add("ZavroConnect", "ann", "pw").ok());
  lockDefaultCollection();

  // find returns a status, an error text and a secret. While locked, the text mentions the lock
  // and the secret is empty.
  auto found = store->find("ZavroConnect", "ann");
  EXPECT_EQ(found.status, CredentialStatus::Error);
  EXPECT_NE(found.error.find("locked"), std::string::npos) << found.error;
  EXPECT_EQ(found.secret, "");
  // Nor does a name that was never stored read as missing: the store cannot tell while locked.
  EXPECT_EQ(store->find("ZavroConnect", "nobody").status, CredentialStatus::Error);
  // Writes are refused in the same way, whether they would create, change or delete an item.
  EXPECT_EQ(store->add("ZavroConnect", "bob", "pw").status, CredentialStatus::Error);
  EXPECT_EQ(store->update("ZavroConnect", "ann", "new").status, CredentialStatus::Error);
  EXPECT_EQ(store->remove("ZavroConnect", "ann").status, CredentialStatus::Error);
}

}  // namespace
}  // namespace zavro
