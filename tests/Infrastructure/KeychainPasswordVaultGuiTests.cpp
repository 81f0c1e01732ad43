// The vault against the keyring daemon that the gui test runner starts. Each test keeps
// its items under a service name of its own, so tests running side by side never meet.

#include "Infrastructure/KeychainPasswordVault.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/PrivateKeyringCollection.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace tavrin;

namespace {

using VaultError = KeychainPasswordVault::VaultError;

// Answers as told, on a later turn, and remembers every reason it was asked with.
class FakeAuthenticator final : public DeviceAuthenticator {
public:
    // Read when authenticate is called, so a test sets it before the reveal it should affect.
    Result<bool> answer = Result<bool>(true);
    std::vector<std::string> reasons;

    void authenticate(const std::string& reason, Completion<bool> completion) override
    {
        reasons.push_back(reason);
        // The answer is copied into the closure, so changing the field afterwards does not alter
        // an answer already on its way, and the closure does not need the authenticator to be
        // alive.
        MainQueue::async([completion, answer = answer] { completion(answer); });
    }
};

// The item layout other keyring tools see, written out independently of the vault.
const SecretSchema* itemSchema()
{
    // It is static because callers receive a pointer to it. The entry with a null name ends the
    // attribute list, and SECRET_SCHEMA_NONE makes lookups match the schema name as well as the
    // attributes.
    static const SecretSchema schema = {
        "app.tavrin.browser.passwords",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

// Turns a callback into a return value by running the main queue until the callback has filled the
// outcome or the time bound has passed. A timeout records a test failure and still returns a
// failed Result, so callers always have something to inspect.
template <typename T> Result<T> wait(std::optional<Result<T>>& outcome)
{
    EXPECT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); },
                                    tavrin::testing::PrivateKeyringCollection::answerBound));
    return outcome.value_or(Result<T>::failure(std::runtime_error("no answer")));
}

// Gets at the error by letting value() throw it. A success and an error of another type both come
// back as nullopt, so callers check has_value before they compare.
template <typename Error, typename T> std::optional<Error> errorOf(const Result<T>& result)
{
    try {
        result.value();
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// Gives each test its own service name, authenticator and vault, and wraps the vault's callback
// methods so that a test can read from top to bottom.
class KeychainPasswordVaultGuiTests : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The table is made without destroy functions, so it borrows its keys and values. The
        // service string has to outlive it, and unreferencing the table frees none of the text.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        // Only the service is given, so items match whatever their account is, including those a
        // test stored without going through the vault.
        secret_password_clearv_sync(itemSchema(), attributes, nullptr, nullptr);
        g_hash_table_unref(attributes);
    }

    // Saves and waits, so the item is in the keyring, or the failure is known, when this returns.
    Result<void> save(const std::string& password, const PasswordCredential& credential)
    {
        std::optional<Result<void>> outcome;
        vault.save(password, credential, [&](Result<void> result) { outcome = result; });
        return wait(outcome);
    }

    // Reveals and waits. The authenticator's answer is delivered through the same main queue that
    // wait runs, so authentication and lookup both finish inside this call.
    Result<std::string> reveal(const PasswordCredential& credential,
                               const std::string& reason = "Reveal password for site")
    {
        std::optional<Result<std::string>> outcome;
        vault.revealPassword(credential, reason,
                             [&](Result<std::string> result) { outcome = result; });
        return wait(outcome);
    }

    // The items the vault's service holds, as any keyring client finds them.
    std::vector<std::string> storedAccounts()
    {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        GError* error = nullptr;
        // SECRET_SEARCH_ALL asks for every match instead of the first one. Neither unlocking nor
        // loading secrets is requested, so items in a locked collection are listed too and stay
        // locked.
        GList* items = secret_password_searchv_sync(itemSchema(), attributes, SECRET_SEARCH_ALL,
                                                    nullptr, &error);
        g_hash_table_unref(attributes);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
        std::vector<std::string> accounts;
        for (GList* item = items; item; item = item->next) {
            GHashTable* found = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
            // The text is copied into the vector before the attribute table that owns it is
            // released on the next line.
            accounts.emplace_back(static_cast<const char*>(g_hash_table_lookup(found, "account")));
            g_hash_table_unref(found);
        }
        // The list holds a reference to each item, so the items and the list are released
        // together.
        g_list_free_full(items, g_object_unref);
        return accounts;
    }

    // Each call makes a new id, so two calls with the same origin and name describe two different
    // credentials. A test that needs the same credential again has to keep the returned object.
    static PasswordCredential credential(std::string origin, std::string username)
    {
        return PasswordCredential{UUID(), std::move(origin), std::move(username), Date::now(),
                                  Date::now()};
    }

    // Members are initialised in the order they are declared, so the service and the authenticator
    // must stay above the vault that is built from them.
    const std::string service = "app.tavrin.browser.passwords.test-" + UUID().uuidString();
    const std::shared_ptr<FakeAuthenticator> authenticator = std::make_shared<FakeAuthenticator>();
    KeychainPasswordVault vault{service, authenticator};
};

} // namespace

TEST_F(KeychainPasswordVaultGuiTests, ASavedPasswordIsRevealedAfterAuthenticatingWithTheReason)
{
    const auto login = credential("https://a.example", "ann");
    // Letters outside ASCII and a four-byte character show that the text passes through the
    // keyring as UTF-8 without loss.
    ASSERT_TRUE(save("pässwörd 🔑", login).hasValue());
    EXPECT_TRUE(authenticator->reasons.empty()) << "saving asks nobody";

    EXPECT_EQ(reveal(login, "Reveal password for https://a.example").value(), "pässwörd 🔑");
    EXPECT_EQ(authenticator->reasons,
              std::vector<std::string>{"Reveal password for https://a.example"});

    // Asking again for the same login shows that an earlier successful authentication is not
    // remembered.
    reveal(login);
    EXPECT_EQ(authenticator->reasons.size(), 2u) << "every reveal authenticates again";
    EXPECT_EQ(storedAccounts(),
              std::vector<std::string>{"https://a.example|ann|" + login.id.uuidString()});
}

// Both saves use the same login and so the same account, which makes the second one overwrite the
// first instead of adding an item beside it.
TEST_F(KeychainPasswordVaultGuiTests, SavingAgainReplacesTheOneItem)
{
    const auto login = credential("https://a.example", "ann");
    ASSERT_TRUE(save("first", login).hasValue());
    ASSERT_TRUE(save("second", login).hasValue());
    EXPECT_EQ(storedAccounts().size(), 1u);
    EXPECT_EQ(reveal(login).value(), "second");
}

TEST_F(KeychainPasswordVaultGuiTests, EachCredentialHasItsOwnItem)
{
    // Same origin and name with another id, and bars that shift where the fields end.
    const auto first = credential("https://a.example", "ann");
    const auto sameNames = credential("https://a.example", "ann");
    const auto barInOrigin = credential("https://a.example|ann", "");
    const auto barInName = credential("https://a.example", "ann|");
    ASSERT_TRUE(save("one", first).hasValue());
    ASSERT_TRUE(save("two", sameNames).hasValue());
    ASSERT_TRUE(save("three", barInOrigin).hasValue());
    ASSERT_TRUE(save("four", barInName).hasValue());

    // The count comes first: had two credentials shared an item there would be fewer than four,
    // and the reveals below then show which password was overwritten.
    EXPECT_EQ(storedAccounts().size(), 4u);
    EXPECT_EQ(reveal(first).value(), "one");
    EXPECT_EQ(reveal(sameNames).value(), "two");
    EXPECT_EQ(reveal(barInOrigin).value(), "three");
    EXPECT_EQ(reveal(barInName).value(), "four");
}

TEST_F(KeychainPasswordVaultGuiTests, PasswordsComeBackByteForByte)
{
    // The string with a NUL needs its length spelled out, 4 + 1 + 3 = 8 bytes, because building it
    // from the literal alone would stop after "with".
    const std::vector<std::string> passwords = {"", " padded ", std::string("with\0nul", 8),
                                                "line\nbreak", "\"quoted\",comma"};
    for (const auto& password : passwords) {
        // A new credential for each password means that a reveal cannot succeed by finding what an
        // earlier round stored.
        const auto login = credential("https://a.example", "user");
        ASSERT_TRUE(save(password, login).hasValue());
        EXPECT_EQ(reveal(login).value(), password);
    }
}

// A refusal is a successful Result holding false, unlike an authentication error, and the vault
// has to turn it into an error of its own.
TEST_F(KeychainPasswordVaultGuiTests, AnAnswerOfFalseFailsTheRevealWithoutReadingTheKeyring)
{
    const auto login = credential("https://a.example", "ann");
    ASSERT_TRUE(save("secret", login).hasValue());
    // Set after the save; the vault was given this same authenticator object, so the change
    // applies to the reveals below.
    authenticator->answer = Result<bool>(false);

    const auto refused = errorOf<VaultError>(reveal(login));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, VaultError::authenticationFailed());

    // A never-saved credential would read as not found if the keyring were asked.
    const auto unsaved = errorOf<VaultError>(reveal(credential("https://b.example", "bob")));
    ASSERT_TRUE(unsaved.has_value());
    EXPECT_EQ(*unsaved, VaultError::authenticationFailed());
}

TEST_F(KeychainPasswordVaultGuiTests, AnAuthenticationErrorIsPassedOnUnchanged)
{
    const auto login = credential("https://a.example", "ann");
    ASSERT_TRUE(save("secret", login).hasValue());
    // Here the authenticator fails instead of answering false, so the error must keep its own type
    // and must not become the vault's authenticationFailed.
    authenticator->answer = Result<bool>::failure(DeviceAuthenticationError::cancelled());

    // errorOf catches only the named type, so a VaultError wrapped around the cancellation would
    // give nullopt and stop the test at the next line.
    const auto error = errorOf<DeviceAuthenticationError>(reveal(login));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, DeviceAuthenticationError::cancelled());
    EXPECT_EQ(error->description(), "Authentication was cancelled.");
}

TEST_F(KeychainPasswordVaultGuiTests, RevealingAnUnsavedCredentialIsNotFoundAfterAuthenticating)
{
    const auto error = errorOf<VaultError>(reveal(credential("https://a.example", "ann")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, VaultError::itemNotFound());
    // One recorded reason shows that the person was asked before the lookup found nothing, so
    // whether an item exists is not told without authentication.
    EXPECT_EQ(authenticator->reasons.size(), 1u);
}

// deletePassword has no callback: it finishes before it returns and reports failure by throwing.
TEST_F(KeychainPasswordVaultGuiTests, DeletingRemovesTheItemAndAMissingItemIsNoError)
{
    const auto login = credential("https://a.example", "ann");
    const auto other = credential("https://a.example", "bob");
    ASSERT_TRUE(save("secret", login).hasValue());
    ASSERT_TRUE(save("other", other).hasValue());

    EXPECT_NO_THROW(vault.deletePassword(login));
    // The second deletion finds nothing left to remove, and the third names a credential that was
    // never stored; both count as success.
    EXPECT_NO_THROW(vault.deletePassword(login));
    EXPECT_NO_THROW(vault.deletePassword(credential("https://never.example", "saved")));

    const auto error = errorOf<VaultError>(reveal(login));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, VaultError::itemNotFound());
    // The other login shares the origin, so a deletion that matched by origin instead of by full
    // account would have taken it as well.
    EXPECT_EQ(reveal(other).value(), "other") << "only the credential's own item goes";
}

TEST_F(KeychainPasswordVaultGuiTests, TextThatIsNotUTF8FailsWithEncodingFailed)
{
    const auto login = credential("https://a.example", "ann");
    // The bytes FF and FE occur nowhere in valid UTF-8, so the password has to be refused before
    // it reaches the keyring.
    const auto saved = errorOf<VaultError>(save("bad \xFF\xFE bytes", login));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, VaultError::encodingFailed());
    EXPECT_TRUE(storedAccounts().empty()) << "nothing is stored";

    // C3 opens a two-byte character whose second byte is absent. The password is fine here, so the
    // failure comes from the user name, which is part of the account text.
    const auto badName = errorOf<VaultError>(save("fine", credential("https://a.example", "\xC3")));
    ASSERT_TRUE(badName.has_value());
    EXPECT_EQ(*badName, VaultError::encodingFailed());

    // Bytes another program stored under the credential's account.
    SecretValue* bytes = secret_value_new("\xC3\x28", 2, "application/octet-stream");
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The attribute table borrows this string, so it is held in a variable until the item has been
    // stored.
    const std::string account = KeychainPasswordVault::account(login);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    // The attributes are the ones the vault uses, so its lookup finds this item, and the refused
    // save above left no other under this account. C3 must be followed by a continuation byte, but
    // 28 is a plain bracket, so reading the value as text has to fail.
    ASSERT_TRUE(secret_password_storev_binary_sync(
        itemSchema(), attributes, SECRET_COLLECTION_DEFAULT, "foreign", bytes, nullptr, nullptr));
    g_hash_table_unref(attributes);
    secret_value_unref(bytes);

    const auto revealed = errorOf<VaultError>(reveal(login));
    ASSERT_TRUE(revealed.has_value());
    EXPECT_EQ(*revealed, VaultError::encodingFailed());
}

// Work that was started must not depend on the vault object that started it: a window can close
// while the keyring is still answering.
TEST_F(KeychainPasswordVaultGuiTests, AnswersArriveEvenWhenTheVaultIsGoneMeanwhile)
{
    const auto login = credential("https://a.example", "ann");
    ASSERT_TRUE(save("secret", login).hasValue());

    // Both outcomes are declared outside the block because the callbacks write to them after the
    // vault has been destroyed.
    std::optional<Result<std::string>> revealed;
    std::optional<Result<void>> saved;
    {
        // It shares the fixture's service, so it can reveal the item the other vault saved.
        KeychainPasswordVault shortLived(service, authenticator);
        shortLived.revealPassword(login, "Reveal password for https://a.example",
                                  [&](Result<std::string> result) { revealed = result; });
        shortLived.save("newer", credential("https://b.example", "bob"),
                        [&](Result<void> result) { saved = result; });
    }
    // Nothing has run the main queue since the calls were made, so the authenticator's answer for
    // this reveal arrives only now, with the vault already gone.
    EXPECT_EQ(wait(revealed).value(), "secret");
    EXPECT_TRUE(wait(saved).hasValue());
}

// A locked keyring must be told apart from a missing item. Otherwise a deletion would report
// success while the password remained, and a reveal would say that nothing was saved.
TEST_F(KeychainPasswordVaultGuiTests, ALockedKeyringFailsDeleteAndRevealAndKeepsTheItem)
{
    // A collection made for this test can be locked without locking the default one that tests
    // running alongside depend on.
    tavrin::testing::PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().empty());
    const auto login = credential("https://a.example", "ann");
    const std::string account = KeychainPasswordVault::account(login);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    SecretValue* secret = secret_value_new("kept", 4, "text/plain");
    // The item goes straight into the private collection through libsecret, under the attributes
    // the vault searches for, so the vault meets it as one of its own.
    const bool stored = secret_password_storev_binary_sync(
        itemSchema(), attributes, collection.path().c_str(), "locked item", secret, nullptr,
        nullptr);
    // Both are released before the assertions, because a failed ASSERT returns from the test at
    // once and would leak them.
    secret_value_unref(secret);
    g_hash_table_unref(attributes);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(collection.lock());

    // Vault errors compare by kind and status, not by text, so no message has to be given for the
    // comparison.
    const VaultError locked = VaultError::keychainStatus(SECRET_ERROR_IS_LOCKED);
    try {
        vault.deletePassword(login);
        // Reached only if nothing was thrown, which would mean the deletion claimed success while
        // the item was still there.
        ADD_FAILURE() << "deleting a locked item reported success";
    } catch (const VaultError& error) {
        EXPECT_EQ(error, locked) << error.description();
    }
    const auto revealed = errorOf<VaultError>(reveal(login));
    ASSERT_TRUE(revealed.has_value()) << "a locked password is no answer";
    EXPECT_EQ(*revealed, locked) << revealed->description();
    // Spelled out although the line above implies it, because this is the confusion the test
    // exists to prevent.
    EXPECT_NE(*revealed, VaultError::itemNotFound());
    // The search does not unlock anything, so this also shows that the item can be seen while its
    // secret cannot be read.
    EXPECT_EQ(storedAccounts(), std::vector<std::string>{account}) << "the item stays";

    // Unlocked again, the same item reads and deletes.
    collection.unlock();
    // The same vault object now succeeds, so it has not held on to the earlier locked state.
    EXPECT_EQ(reveal(login).value(), "kept");
    EXPECT_NO_THROW(vault.deletePassword(login));
    EXPECT_TRUE(storedAccounts().empty());
}

TEST_F(KeychainPasswordVaultGuiTests, AnImportLearnsWhichPasswordsAreStoredAlreadyWithoutRevealing)
{
    const auto same = credential("https://a.example", "ann");
    const auto changed = credential("https://b.example", "bob");
    ASSERT_TRUE(save("kept", same).hasValue());
    ASSERT_TRUE(save("old", changed).hasValue());

    std::optional<Result<std::vector<bool>>> outcome;
    // Answers line up with the questions by position. The first matches what is stored; the second
    // has another password stored; the third has no item; the fourth differs by a trailing space;
    // the fifth is empty while "kept" is stored. A missing item therefore counts as false and not
    // as an error.
    vault.findUnchangedPasswords({{same, "kept"},
                                  {changed, "new"},
                                  {credential("https://c.example", "cy"), "kept"},
                                  {same, "kept "},
                                  {same, ""}},
                                 [&](Result<std::vector<bool>> result) { outcome = result; });
    EXPECT_EQ(wait(outcome).value(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_TRUE(authenticator->reasons.empty()) << "nothing is revealed, so no one is asked";
}

// The state has to be read afresh on each call, since the same vault is asked before and after its
// collection is locked and unlocked.
TEST_F(KeychainPasswordVaultGuiTests, TheKeyringStateIsReadFromTheCollection)
{
    // The parameter hides the fixture's vault, so the helper reads whichever vault it is given.
    const auto stateOf = [](KeychainPasswordVault& vault) {
        std::optional<Result<PasswordKeyringState>> outcome;
        vault.readKeyringState([&](Result<PasswordKeyringState> state) { outcome = state; });
        return wait(outcome).value();
    };
    EXPECT_EQ(stateOf(vault), PasswordKeyringState::unlocked) << "the runner's keyring";
    // The third argument says which collection to look at. An alias that leads to none is an
    // answer of unavailable, not a failed Result, as value() would throw on a failure.
    KeychainPasswordVault noCollection(service, authenticator, "no-such-alias");
    EXPECT_EQ(stateOf(noCollection), PasswordKeyringState::unavailable);

    tavrin::testing::PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().empty());
    // The same argument also takes a collection's path, which lets the test lock a keyring that
    // nothing else uses.
    KeychainPasswordVault own(service, authenticator, collection.path());
    EXPECT_EQ(stateOf(own), PasswordKeyringState::unlocked);
    ASSERT_TRUE(collection.lock());
    EXPECT_EQ(stateOf(own), PasswordKeyringState::locked);
    collection.unlock();
    EXPECT_EQ(stateOf(own), PasswordKeyringState::unlocked);
}

// Run in a process of its own (below), whose session bus address leads nowhere.
TEST(KeychainPasswordVaultWithoutAKeyring, ChildProcess)
{
    // In an ordinary run the variable is unset and the test passes without touching a keyring. The
    // parent sets it for the one process that should do the work.
    if (!g_getenv("TAVRIN_TEST_VAULT_WITHOUT_BUS")) {
        return; // only as the child of the test below
    }
    KeychainPasswordVault vault("app.tavrin.browser.passwords.test-nobus",
                                std::make_shared<FakeAuthenticator>());
    std::optional<Result<void>> saved;
    vault.save("pw", PasswordCredential{UUID(), "https://a.example", "ann", Date(), Date()},
               [&](Result<void> result) { saved = result; });
    const auto error = errorOf<VaultError>(wait(saved));
    std::optional<Result<PasswordKeyringState>> state;
    vault.readKeyringState([&](Result<PasswordKeyringState> answer) { state = answer; });
    const bool unavailable = wait(state).value() == PasswordKeyringState::unavailable;
    // The parent sees only standard output, so the findings are printed for it to check instead of
    // being asserted here.
    std::printf("save failed: %s\nstate unavailable: %s\n",
                error ? error->description().c_str() : "no", unavailable ? "yes" : "no");
}

// The test binary starts itself again with a filter for the child test. A separate process is
// needed because the bus address must be in place before anything connects, and connections made
// by other tests would hide the effect.
TEST(KeychainPasswordVaultWithoutAKeyring, SaysThatNoKeyringAnswersAndWhatToStart)
{
    // The link is resolved here because the child needs a real path to run; /proc/self would mean
    // something else in another process.
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe");
    const std::string filter =
        "--gtest_filter=KeychainPasswordVaultWithoutAKeyring.ChildProcess";
    char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(filter.c_str()),
                    nullptr};
    // This is a private copy of the environment, so the changes reach the child but not this
    // process. Each g_environ_setenv call consumes the array and may move it, so its result has to
    // be assigned back.
    char** environment = g_get_environ();
    environment = g_environ_setenv(environment, "TAVRIN_TEST_VAULT_WITHOUT_BUS", "1", TRUE);
    // The random name in the temporary folder belongs to no socket, so connecting to the bus
    // fails.
    const std::string nowhere = "unix:path=" + (std::filesystem::temp_directory_path() /
                                                ("no-bus-" + UUID().uuidString()))
                                                   .string();
    environment = g_environ_setenv(environment, "DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), TRUE);
    gchar* output = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // Waits for the child to end and collects its standard output; its standard error is
    // discarded. The exit status is collected but not checked, because the printed lines decide
    // the result.
    const bool ran = g_spawn_sync(nullptr, argv, environment, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                                  nullptr, &output, nullptr, &status, &error);
    // Released before the assertion, which would leave the function if the child could not be
    // started.
    g_strfreev(environment);
    ASSERT_TRUE(ran) << (error ? error->message : "");
    const std::string text = output ? output : "";
    g_free(output);
    // The line break in the expected text pins the end of the message, so nothing may be appended
    // to the sentence.
    EXPECT_NE(text.find("save failed: No keyring answers: start a Secret Service such as GNOME "
                        "Keyring or KeePassXC, with a default keyring, and try again.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("state unavailable: yes"), std::string::npos) << text;
    // GLib error domains have names ending in "quark", so this catches a raw domain name anywhere
    // in the output, not just in the message expected above.
    EXPECT_EQ(text.find("quark"), std::string::npos) << text;
}

