// Saved passwords: the save offer after a form is submitted, autofill offers and filling,
// the saved credentials of the passwords settings, and passwords in and out as CSV.
//
// A credential has two halves: its metadata row in the library and its secret in the
// vault under the credential's id. Every step that waits for the vault, the authenticator
// or a file panel holds the window weakly and does nothing once it is gone.

#include "Application/Window/BrowserViewModel.hpp"

#include "Application/PasswordStorageErrors.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

namespace tavrin {

namespace {

using text::trimmed;

// A page reports "http://127.0.0.1:8000", a CSV file "http://127.0.0.1:8000/login.html",
// a person types "127.0.0.1": all are compared in one form.
bool originsMatch(std::string_view a, std::string_view b)
{
    return PasswordCredential::normalizedOrigin(a) == PasswordCredential::normalizedOrigin(b);
}

// The text a person reads for a failure.
std::string describe(const std::exception_ptr& error)
{
    return errorDescription(error, "unknown error");
}

bool isKeyringLocked(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PasswordKeyringLockedError&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool isFieldTooLong(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PasswordFieldTooLongError&) {
        return true;
    } catch (...) {
    }
    return false;
}

class PasswordsUnavailable : public std::runtime_error {
public:
    PasswordsUnavailable() : std::runtime_error(BrowserViewModel::passwordsUnavailableMessage) {}
};

// Why a chosen file gave no text, in words that say what to do about it.
std::string unreadableFileReason(const std::filesystem::path& path,
                                 const AtomicFile::ReadResult& read)
{
    const std::string name = "the file " + path.filename().string();
    switch (read.status) {
    case AtomicFile::ReadStatus::missing:
        return name + " no longer exists";
    case AtomicFile::ReadStatus::notARegularFile:
        return name + " is not a regular file";
    case AtomicFile::ReadStatus::tooLarge:
        return name + " is too large: password files of up to " +
               std::to_string(BrowserViewModel::passwordImportMaximumBytes / (1024 * 1024)) +
               " MB are imported";
    case AtomicFile::ReadStatus::failed:
        return name + " could not be read: " + std::generic_category().message(read.error);
    case AtomicFile::ReadStatus::read:
        break;
    }
    return name + " could not be read";
}

// How often a running import says how far it got, in seconds.
constexpr double importProgressInterval = 0.25;

// Exported passwords are readable by their owner only, whatever the umask.
constexpr mode_t exportedPasswordsMode = 0600;

} // namespace

// ---------------------------------------------------------------------------
// The default filler
// ---------------------------------------------------------------------------

WebKitPasswordAutofillInjector::WebKitPasswordAutofillInjector(
    std::shared_ptr<TabRegistry> tabRegistry)
    : tabRegistry_(std::move(tabRegistry))
{
}

void WebKitPasswordAutofillInjector::inject(const PasswordCredential& credential,
                                            const std::string& password, const UUID& tabID,
                                            const std::string& formOrigin,
                                            std::function<void(bool refused)> completion)
{
    auto engine = tabRegistry_->controller(tabID);
    if (!engine) {
        if (completion) {
            completion(false);
        }
        return;
    }
    engine->autofillPasswordForm(credential.username, password, formOrigin,
                                 [completion = std::move(completion)](bool filled) {
                                     if (completion) {
                                         completion(!filled);
                                     }
                                 });
}

// ---------------------------------------------------------------------------
// Save offers and autofill
// ---------------------------------------------------------------------------

void BrowserViewModel::tabControllerDidReceivePasswordFormMessage(const PasswordFormMessage& message)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (const auto* presence = message.presenceValue()) {
        updateAutofillCandidates(presence->origin, presence->tabID, presence->anchor,
                                 presence->pageOrigin);
        return;
    }
    const auto* submission = message.submissionValue();
    if (!submission) {
        return;
    }
    if (submission->password.empty()) {
        // The person began a sign-in of their own by typing into the form's user-name or
        // password field: nothing to save yet, and the offer to fill that form goes.
        // Neither its field taking focus again nor a refresh of the lists brings it back
        // while the page stays; another login form of the page keeps its own offer.
        if (!windowState().groupIndexContaining(submission->tabID)) {
            return;
        }
        const auto& typedForm = submission->formSignature;
        if (typedForm && !typedForm->empty()) {
            suppressPasswordFormSignature(typedForm, submission->tabID);
        } else {
            autofillDismissedTabs_.insert(submission->tabID);
        }
        const auto& offered = autofillCandidates();
        const bool offersThatForm =
            std::any_of(offered.begin(), offered.end(), [&](const AutofillCandidate& candidate) {
                return candidate.tabID == submission->tabID &&
                       (!typedForm || !candidate.formSignature ||
                        *candidate.formSignature == *typedForm);
            });
        if (offersThatForm) {
            autofillCandidates.set({});
        }
        return;
    }
    passwordFormOriginsByTab_[submission->tabID] = submission->origin;
    autofillCandidates.set({});
    if (windowState().isPrivate) {
        statusMessage.set("Private password save skipped");
        return;
    }
    const std::string username = trimmed(submission->username);
    if (username.empty()) {
        statusMessage.set("Password form needs a username");
        return;
    }
    auto existing = matchingCredential(submission->origin, username);
    const bool isUpdate = existing.has_value();
    currentPasswordSavePrompt.set(PasswordSavePrompt{
        .id = UUID::random(),
        .origin = submission->origin,
        .username = username,
        .password = submission->password,
        .tabID = submission->tabID,
        .kind = isUpdate ? PasswordSavePromptKind::update : PasswordSavePromptKind::save,
        .existingCredential = std::move(existing),
        .formSignature = submission->formSignature,
        .requestedAt = clock_->now(),
        .pageOrigin = submission->pageOrigin});
    statusMessage.set(isUpdate ? "Password update available" : "Password save available");
}

std::optional<PasswordCredential> BrowserViewModel::matchingCredential(const std::string& origin,
                                                                       const std::string& username) const
{
    const std::string name = trimmed(username);
    for (const auto& credential : savedCredentials()) {
        if (originsMatch(credential.origin, origin) && credential.username == name) {
            return credential;
        }
    }
    return std::nullopt;
}

void BrowserViewModel::updateAutofillCandidates(const std::string& origin, const UUID& tabID,
                                                const std::optional<PasswordFieldAnchor>& anchor,
                                                const std::optional<std::string>& pageOrigin)
{
    if (!windowState().groupIndexContaining(tabID)) {
        return;
    }
    passwordFormOriginsByTab_[tabID] = origin;
    passwordFieldPageTabs_.insert(tabID);
    if (pageOrigin) {
        passwordFramePageOriginsByTab_[tabID] = *pageOrigin;
    } else {
        passwordFramePageOriginsByTab_.erase(tabID);
    }
    // Pages report their field when they are shown, also in tabs behind the one the
    // person looks at: such a page never takes the offer from the page shown.
    const auto isShown = [&](const UUID& id) {
        const auto& groups = windowState().groups;
        return std::any_of(groups.begin(), groups.end(), [&](const TabGroup& group) {
            const auto active = group.activeTab();
            return active && active->id == id;
        });
    };
    const auto& offered = autofillCandidates();
    const bool takesFromShownPage = !offered.empty() && offered.front().tabID != tabID &&
                                    isShown(offered.front().tabID) && !isShown(tabID);
    std::optional<std::string> signature;
    passwordFieldAnchorsByTab.modify([&](std::map<UUID, PasswordFieldAnchor>& anchors) {
        if (anchor) {
            anchors[tabID] = *anchor;
        } else {
            anchors.erase(tabID);
        }
    });
    if (anchor) {
        signature = anchor->formSignature;
    }
    if (takesFromShownPage) {
        return;
    }
    if (isPasswordFormSignatureSuppressed(signature, tabID) || autofillDismissedTabs_.contains(tabID)) {
        autofillCandidates.set({});
        return;
    }
    std::vector<AutofillCandidate> candidates;
    for (const auto& credential : savedCredentials()) {
        if (originsMatch(credential.origin, origin)) {
            candidates.push_back({UUID::random(), credential, tabID, signature, pageOrigin});
        }
    }
    autofillCandidates.set(std::move(candidates));
}

void BrowserViewModel::refreshAutofillCandidatesForFocusedTab()
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto tab = focusedTab();
    // Only a page that showed a password field is offered credentials: the origin stays
    // recorded after a submit, for pages that have none.
    if (tab && passwordFieldPageTabs_.contains(tab->id)) {
        const auto origin = passwordFormOriginsByTab_.find(tab->id);
        if (origin != passwordFormOriginsByTab_.end()) {
            const auto& anchors = passwordFieldAnchorsByTab();
            const auto anchor = anchors.find(tab->id);
            const auto framePage = passwordFramePageOriginsByTab_.find(tab->id);
            updateAutofillCandidates(origin->second, tab->id,
                                     anchor == anchors.end()
                                         ? std::nullopt
                                         : std::optional<PasswordFieldAnchor>(anchor->second),
                                     framePage == passwordFramePageOriginsByTab_.end()
                                         ? std::nullopt
                                         : std::optional<std::string>(framePage->second));
            return;
        }
    }
    autofillCandidates.set({});
}

void BrowserViewModel::suppressPasswordFormSignature(const std::optional<std::string>& signature,
                                                     const UUID& tabID)
{
    if (!signature || signature->empty()) {
        return;
    }
    suppressedPasswordFormSignaturesByTab_[tabID].insert(*signature);
}

bool BrowserViewModel::isPasswordFormSignatureSuppressed(
    const std::optional<std::string>& signature, const UUID& tabID) const
{
    if (!signature || signature->empty()) {
        return false;
    }
    const auto found = suppressedPasswordFormSignaturesByTab_.find(tabID);
    return found != suppressedPasswordFormSignaturesByTab_.end() &&
           found->second.contains(*signature);
}

void BrowserViewModel::allowCurrentPasswordSavePrompt()
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto prompt = currentPasswordSavePrompt();
    if (!prompt) {
        return;
    }
    currentPasswordSavePrompt.set(std::nullopt);
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    saveCredential(prompt->origin, prompt->username, prompt->password, prompt->existingCredential,
                   false, [weakSelf, prompt = *prompt] {
                       auto self = weakSelf.lock();
                       if (!self) {
                           return;
                       }
                       ChangeBatch::Scope resumed(self->changeBatch_);
                       self->passwordFormOriginsByTab_[prompt.tabID] = prompt.origin;
                       self->suppressPasswordFormSignature(prompt.formSignature, prompt.tabID);
                       self->autofillCandidates.set({});
                   });
}

void BrowserViewModel::dismissCurrentPasswordSavePrompt()
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto prompt = currentPasswordSavePrompt();
    currentPasswordSavePrompt.set(std::nullopt);
    statusMessage.set(prompt && prompt->kind == PasswordSavePromptKind::update
                          ? "Password update skipped"
                          : "Password save skipped");
}

void BrowserViewModel::autofill(const AutofillCandidate& offered)
{
    ChangeBatch::Scope operation(changeBatch_);
    // A copy: the offer may be an element of the list cleared next.
    const AutofillCandidate candidate = offered;
    autofillCandidates.set({});
    suppressPasswordFormSignature(candidate.formSignature, candidate.tabID);
    // The page must still be at the form's origin when the password arrives: the person
    // may navigate while authenticating.
    const auto recorded = passwordFormOriginsByTab_.find(candidate.tabID);
    const std::string formOrigin = recorded != passwordFormOriginsByTab_.end()
                                       ? recorded->second
                                       : candidate.credential.origin;
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    passwordVault_->revealPassword(
        candidate.credential, "Autofill password for " + candidate.credential.origin,
        [weakSelf, candidate, formOrigin](Result<std::string> revealed) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            ChangeBatch::Scope resumed(self->changeBatch_);
            if (!revealed) {
                self->statusMessage.set("Autofill failed: " + describe(revealed.error()));
                return;
            }
            if (!self->passwordAutofillInjector_) {
                self->statusMessage.set("Password autofilled");
                return;
            }
            // Said once the page has answered: a form that took nothing is not "autofilled".
            self->passwordAutofillInjector_->inject(
                candidate.credential, revealed.value(), candidate.tabID, formOrigin,
                [weakSelf](bool refused) {
                    auto self = weakSelf.lock();
                    if (!self) {
                        return;
                    }
                    ChangeBatch::Scope answered(self->changeBatch_);
                    self->statusMessage.set(refused ? autofillRefusedMessage
                                                    : "Password autofilled");
                });
        });
}

void BrowserViewModel::dismissAutofillCandidates()
{
    ChangeBatch::Scope operation(changeBatch_);
    // Dismissed for the page that asked: neither its field taking focus again nor a
    // refresh of the lists brings the offer back while that page stays.
    for (const auto& candidate : autofillCandidates()) {
        autofillDismissedTabs_.insert(candidate.tabID);
    }
    autofillCandidates.set({});
    statusMessage.set("Autofill skipped");
}

void BrowserViewModel::forgetPasswordFieldPage(const UUID& tabID)
{
    ChangeBatch::Scope operation(changeBatch_);
    passwordFieldPageTabs_.erase(tabID);
    autofillDismissedTabs_.erase(tabID);
    passwordFramePageOriginsByTab_.erase(tabID);
    // A form filled or saved on the page left may be filled again on the next one, even
    // when that is the same form loaded again.
    suppressedPasswordFormSignaturesByTab_.erase(tabID);
    if (passwordFieldAnchorsByTab().contains(tabID)) {
        passwordFieldAnchorsByTab.modify(
            [&](std::map<UUID, PasswordFieldAnchor>& anchors) { anchors.erase(tabID); });
    }
    const auto& offered = autofillCandidates();
    if (std::any_of(offered.begin(), offered.end(),
                    [&](const AutofillCandidate& candidate) { return candidate.tabID == tabID; })) {
        autofillCandidates.set({});
    }
}

// ---------------------------------------------------------------------------
// Storing credentials
// ---------------------------------------------------------------------------

void BrowserViewModel::storeCredential(const std::string& origin, const std::string& username,
                                       const std::string& password,
                                       const std::optional<PasswordCredential>& existingCredential,
                                       Completion<PasswordCredential> completion, bool publishes,
                                       bool looksUp)
{
    const std::string trimmedOrigin = PasswordCredential::normalizedOrigin(origin);
    const std::string trimmedUsername = trimmed(username);
    if (trimmedOrigin.empty() || trimmedUsername.empty() || password.empty()) {
        completion(Result<PasswordCredential>::failure(
            PasswordCSVTransferError::missingRequiredColumns()));
        return;
    }
    if (!PasswordCSVTransferService::webOrigin(origin)) {
        completion(Result<PasswordCredential>::failure(PasswordCSVTransferError::notAWebAddress()));
        return;
    }
    // Far beyond any real login: a page or a file could otherwise fill the keyring and
    // every list with megabytes a row.
    if (trimmedUsername.size() > passwordFieldMaximumBytes ||
        password.size() > passwordFieldMaximumBytes) {
        completion(Result<PasswordCredential>::failure(PasswordFieldTooLongError()));
        return;
    }
    // Without the metadata store a secret would land in the vault that no list shows and
    // no delete reaches.
    if (!credentialStore_) {
        completion(Result<PasswordCredential>::failure(PasswordsUnavailable()));
        return;
    }
    std::optional<PasswordCredential> existing = existingCredential;
    if (!existing && looksUp) {
        // The store keeps one row per origin and user name: a credential stored before
        // is updated under its own id, so its vault item is replaced, not orphaned.
        try {
            existing = credentialStore_->credential(trimmedOrigin, trimmedUsername);
        } catch (...) {
            completion(Result<PasswordCredential>::failure(std::current_exception()));
            return;
        }
    }
    const Date now = clock_->now();
    PasswordCredential credential = existing ? *existing
                                             : PasswordCredential{.id = UUID::random(),
                                                                  .origin = trimmedOrigin,
                                                                  .username = trimmedUsername,
                                                                  .createdAt = now,
                                                                  .updatedAt = now};
    credential.origin = existing ? existing->origin : trimmedOrigin;
    credential.username = trimmedUsername;
    credential.updatedAt = now;
    const bool isNew = !existing;

    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    auto vault = passwordVault_;
    passwordVault_->save(
        password, credential,
        [weakSelf, vault, credential, isNew, completion, publishes](Result<void> saved) {
            if (!saved) {
                completion(Result<PasswordCredential>::failure(saved.error()));
                return;
            }
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            ChangeBatch::Scope resumed(self->changeBatch_);
            try {
                self->credentialStore_->upsertCredential(credential);
            } catch (...) {
                const auto error = std::current_exception();
                if (isNew) {
                    // No row names the new secret: take it out of the vault again.
                    try {
                        vault->deletePassword(credential);
                    } catch (...) {
                    }
                }
                completion(Result<PasswordCredential>::failure(error));
                return;
            }
            if (!publishes) {
                completion(credential);
                return;
            }
            self->savedCredentials.modify([&](std::vector<PasswordCredential>& credentials) {
                for (auto& entry : credentials) {
                    if (originsMatch(entry.origin, credential.origin) &&
                        entry.username == credential.username) {
                        entry = credential;
                        return;
                    }
                }
                credentials.push_back(credential);
            });
            completion(credential);
        });
}

void BrowserViewModel::saveCredential(const std::string& origin, const std::string& username,
                                      const std::string& password,
                                      const std::optional<PasswordCredential>& existingCredential,
                                      bool refreshAutofill, std::function<void()> completion)
{
    ChangeBatch::Scope operation(changeBatch_);
    auto finish = [&completion] {
        if (completion) {
            completion();
        }
    };
    if (trimmed(origin).empty() || trimmed(username).empty() || password.empty()) {
        statusMessage.set("Credential is incomplete");
        finish();
        return;
    }
    if (!credentialStore_) {
        statusMessage.set(passwordsUnavailableMessage);
        finish();
        return;
    }
    const auto existing =
        existingCredential ? existingCredential : matchingCredential(origin, username);
    const bool isUpdate = existing.has_value();
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    storeCredential(origin, username, password, existing,
                    [weakSelf, isUpdate, refreshAutofill,
                     completion = std::move(completion)](Result<PasswordCredential> stored) {
                        auto self = weakSelf.lock();
                        if (!self) {
                            return;
                        }
                        {
                            ChangeBatch::Scope resumed(self->changeBatch_);
                            if (stored) {
                                self->clearRevealedPassword();
                                self->statusMessage.set(isUpdate ? "Credential updated"
                                                                 : "Credential saved");
                                self->reloadLibraryData(refreshAutofill);
                            } else {
                                self->statusMessage.set("Credential save failed: " +
                                                        describe(stored.error()));
                                self->refreshPasswordKeyringState();
                            }
                        }
                        if (completion) {
                            completion();
                        }
                    });
}

// ---------------------------------------------------------------------------
// Reveal, copy, delete
// ---------------------------------------------------------------------------

void BrowserViewModel::setRevealedPassword(std::optional<std::string> password,
                                           std::optional<UUID> credentialID)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!password) {
        credentialID.reset();
    }
    revealedPassword.set(std::move(password));
    revealedCredentialID.set(std::move(credentialID));
}

void BrowserViewModel::revealPassword(const PasswordCredential& credential)
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    passwordVault_->revealPassword(
        credential, "Reveal password for " + credential.origin,
        [weakSelf, id = credential.id](Result<std::string> revealed) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            ChangeBatch::Scope resumed(self->changeBatch_);
            if (revealed) {
                self->setRevealedPassword(revealed.value(), id);
                self->statusMessage.set("Password revealed locally");
            } else {
                self->clearRevealedPassword();
                self->statusMessage.set("Reveal failed: " + describe(revealed.error()));
            }
        });
}

void BrowserViewModel::copyRevealedPassword()
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto password = revealedPassword();
    if (!password || !clipboard_) {
        return;
    }
    const Clipboard::Token token = clipboard_->setText(*password);
    statusMessage.set("Password copied");
    // The copy leaves the clipboard after a while, also when the window has closed by
    // then; whatever was copied since is kept.
    scheduler_->after(copiedPasswordLifetime,
                      [clipboard = clipboard_, token] { clipboard->clearIfStillOurs(token); });
}

void BrowserViewModel::deleteCredential(const PasswordCredential& listed)
{
    ChangeBatch::Scope operation(changeBatch_);
    // A copy: the credential may be an element of the list the reload replaces.
    const PasswordCredential credential = listed;
    try {
        passwordVault_->deletePassword(credential);
        if (credentialStore_) {
            credentialStore_->deleteCredential(credential);
        }
    } catch (...) {
        statusMessage.set("Credential delete failed: " + describe(std::current_exception()));
        return;
    }
    clearRevealedPassword();
    statusMessage.set("Credential deleted");
    reloadLibraryData(true);
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

void BrowserViewModel::importPasswordsFromCSVFile()
{
    if (!filePanels_) {
        return;
    }
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    filePanels_->chooseFileToOpen(
        {"csv", "txt"},
        "Choose a CSV file of saved passwords exported from a browser or a password manager.",
        [weakSelf](std::optional<std::filesystem::path> path) {
            auto self = weakSelf.lock();
            if (!self || !path) {
                return;
            }
            self->scheduler_->post([weakSelf, path = *path] {
                if (auto self = weakSelf.lock()) {
                    self->importPasswordsFromFile(path);
                }
            });
        });
}

void BrowserViewModel::importPasswordsFromFile(const std::filesystem::path& path)
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto read =
        AtomicFile::readRegularFile(path, {.maximumBytes = passwordImportMaximumBytes});
    if (read.status != AtomicFile::ReadStatus::read) {
        statusMessage.set("Password import failed: " + unreadableFileReason(path, read));
        return;
    }
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    importPasswords(read.bytes, [weakSelf](Result<PasswordCSVImportResult> result) {
        auto self = weakSelf.lock();
        if (self && !result) {
            ChangeBatch::Scope resumed(self->changeBatch_);
            self->statusMessage.set("Password import failed: " + describe(result.error()));
        }
    });
}

// One import on its way. The window holds it while it runs; the vault's answers hold it
// and the window weakly.
struct BrowserViewModel::PasswordImportRun {
    using Login = std::pair<std::string, std::string>; // origin in its normal form, user name

    std::vector<PasswordCSVRecord> records;
    // Every stored credential, read once up front rather than once a row, and the
    // credentials this import stores as it goes.
    std::map<Login, PasswordCredential> stored;
    // Rows whose password the vault holds already, by row, and the credentials this
    // import wrote: a later row of the same login is written even when it matches what
    // was stored before.
    std::vector<bool> unchangedRows;
    std::set<UUID> written;
    // The logins this import counts as imported: a login the file names twice is one
    // login in the keyring, and counts once.
    std::set<Login> countedLogins;
    std::size_t next = 0;
    int totalCount = 0; // the records and the rows refused before any was stored
    int handledCount = 0; // rows stored, already stored or refused, for the progress
    int oversizedCount = 0; // rows refused for a field past the bound
    PasswordCSVImportResult result;
    Completion<PasswordCSVImportResult> completion;
    std::optional<Date> lastProgressAt;
    // Why the first refused write was refused: when nothing could be stored, the person
    // reads this rather than a bare count.
    std::optional<std::string> firstWriteFailure;
    bool waitsForVault = false;
    bool answeredInsideCall = false;
    bool cancelled = false;
    // The keyring refused a write because it is locked: every further write would raise
    // its unlock prompt again, so the import ends there.
    bool stoppedByLockedKeyring = false;
    bool finished = false;

    void countImported(const Login& login)
    {
        if (countedLogins.insert(login).second) {
            ++result.importedCount;
        }
    }

    static Login loginOf(const std::string& origin, const std::string& username)
    {
        return {PasswordCredential::normalizedOrigin(origin), trimmed(username)};
    }
};

void BrowserViewModel::importPasswords(const std::string& csv,
                                       Completion<PasswordCSVImportResult> completion)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (passwordImport_) {
        completion(Result<PasswordCSVImportResult>::failure(
            std::runtime_error("another password import is still running")));
        return;
    }
    PasswordCSVTransferService::ImportedRecords imported;
    try {
        imported = passwordCSVTransfer_.importRecords(csv);
    } catch (...) {
        completion(Result<PasswordCSVImportResult>::failure(std::current_exception()));
        return;
    }
    if (!credentialStore_) {
        statusMessage.set(passwordsUnavailableMessage);
        completion(PasswordCSVImportResult{0, int(imported.records.size()) + imported.skippedCount});
        return;
    }

    auto run = std::make_shared<PasswordImportRun>();
    try {
        for (PasswordCredential& credential :
             credentialStore_->allCredentials(std::numeric_limits<int>::max())) {
            auto login = PasswordImportRun::loginOf(credential.origin, credential.username);
            run->stored.try_emplace(std::move(login), std::move(credential));
        }
    } catch (...) {
        completion(Result<PasswordCSVImportResult>::failure(std::current_exception()));
        return;
    }
    run->records = std::move(imported.records);
    run->result.skippedCount = imported.skippedCount;
    run->handledCount = imported.skippedCount;
    run->totalCount = imported.skippedCount + int(run->records.size());
    run->completion = std::move(completion);
    passwordImport_ = run;
    publishPasswordImportProgress(*run, true);

    run->unchangedRows.assign(run->records.size(), false);
    std::vector<PasswordVault::StoredPasswordCandidate> candidates;
    std::vector<std::size_t> candidateRows;
    for (std::size_t row = 0; row < run->records.size(); ++row) {
        const PasswordCSVRecord& record = run->records[row];
        const auto found = run->stored.find(PasswordImportRun::loginOf(record.origin, record.username));
        if (found != run->stored.end()) {
            candidates.push_back({found->second, record.password});
            candidateRows.push_back(row);
        }
    }
    if (candidates.empty()) {
        continuePasswordImport(run);
        return;
    }
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    run->waitsForVault = true;
    passwordVault_->findUnchangedPasswords(
        std::move(candidates),
        [weakSelf, run, candidateRows = std::move(candidateRows)](Result<std::vector<bool>> unchanged) {
            auto self = weakSelf.lock();
            if (!self || run->finished) {
                return;
            }
            run->waitsForVault = false;
            // A vault that cannot tell has every row written.
            if (unchanged && unchanged.value().size() == candidateRows.size()) {
                for (std::size_t i = 0; i < candidateRows.size(); ++i) {
                    run->unchangedRows[candidateRows[i]] = unchanged.value()[i];
                }
            }
            self->continuePasswordImport(run);
        });
}

void BrowserViewModel::continuePasswordImport(const std::shared_ptr<PasswordImportRun>& run)
{
    // Rows the vault answers at once (or that need no write) are taken a slice at a time,
    // so the window answers between slices however long the file is.
    constexpr int rowsPerSlice = 64;
    int rowsThisSlice = 0;
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    while (!run->finished && !run->cancelled && !run->stoppedByLockedKeyring &&
           run->next < run->records.size()) {
        if (++rowsThisSlice > rowsPerSlice) {
            scheduler_->post([weakSelf, run] {
                auto self = weakSelf.lock();
                if (self && !run->finished) {
                    self->continuePasswordImport(run);
                }
            });
            return;
        }
        publishPasswordImportProgress(*run, false);
        const std::size_t row = run->next++;
        const PasswordCSVRecord& record = run->records[row];
        auto login = PasswordImportRun::loginOf(record.origin, record.username);
        const auto found = run->stored.find(login);
        const std::optional<PasswordCredential> existing =
            found != run->stored.end() ? std::optional(found->second) : std::nullopt;
        if (existing && run->unchangedRows[row] && !run->written.contains(existing->id)) {
            ++run->handledCount;
            run->countImported(login);
            continue;
        }
        run->waitsForVault = true;
        run->answeredInsideCall = false;
        auto insideCall = std::make_shared<bool>(true);
        storeCredential(
            record.origin, record.username, record.password, existing,
            [weakSelf, run, login, insideCall](Result<PasswordCredential> stored) {
                run->waitsForVault = false;
                ++run->handledCount;
                if (stored) {
                    run->countImported(login);
                    run->written.insert(stored.value().id);
                    run->stored.insert_or_assign(login, stored.value());
                } else if (isKeyringLocked(stored.error())) {
                    run->stoppedByLockedKeyring = true;
                } else {
                    ++run->result.skippedCount;
                    // A row past the bound is the file's fault, told with the counts; any
                    // other refusal is the keyring's, told when nothing could be stored.
                    if (isFieldTooLong(stored.error())) {
                        ++run->oversizedCount;
                    } else if (!run->firstWriteFailure) {
                        run->firstWriteFailure = describe(stored.error());
                    }
                }
                if (*insideCall) {
                    run->answeredInsideCall = true;
                    return;
                }
                auto self = weakSelf.lock();
                if (self && !run->finished) {
                    self->continuePasswordImport(run);
                }
            },
            false, false);
        *insideCall = false;
        if (!run->answeredInsideCall) {
            return; // the answer comes later and carries on from there
        }
    }
    if (!run->finished && !run->waitsForVault) {
        finishPasswordImport(run);
    }
}

void BrowserViewModel::publishPasswordImportProgress(PasswordImportRun& run, bool force)
{
    // The list is published once, at the end: redrawing the passwords list for every
    // stored row made a large import slower with every row. The progress and the status
    // show how far it got instead, a few times a second at most.
    const Date now = clock_->now();
    if (!force && run.lastProgressAt &&
        now.timeIntervalSince(*run.lastProgressAt) < importProgressInterval) {
        return;
    }
    run.lastProgressAt = now;
    ChangeBatch::Scope progress(changeBatch_);
    const PasswordImportProgress shown{run.handledCount, run.totalCount};
    passwordImportProgress.set(shown);
    statusMessage.set("Importing passwords: " + std::to_string(shown.completedCount) + " of " +
                      std::to_string(shown.totalCount));
}

void BrowserViewModel::cancelPasswordImport()
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto run = passwordImport_;
    if (!run || run->cancelled) {
        return;
    }
    run->cancelled = true;
    if (run->waitsForVault) {
        // A write on its way cannot be called back: the import ends when it is in.
        statusMessage.set("Cancelling password import");
        return;
    }
    finishPasswordImport(run);
}

void BrowserViewModel::finishPasswordImport(const std::shared_ptr<PasswordImportRun>& run)
{
    ChangeBatch::Scope finished(changeBatch_);
    run->finished = true;
    if (passwordImport_ == run) {
        passwordImport_.reset();
    }
    passwordImportProgress.set(std::nullopt);
    clearRevealedPassword();
    reloadLibraryData(true);
    auto& result = run->result;
    if (run->stoppedByLockedKeyring) {
        // Every row not imported is left for the next import, once the keyring is open.
        result.skippedCount = run->totalCount - result.importedCount;
        statusMessage.set("The keyring is locked: " + std::to_string(result.importedCount) +
                          " of " + std::to_string(run->totalCount) +
                          " imported; unlock it and import again");
        refreshPasswordKeyringState();
    } else if (run->cancelled) {
        statusMessage.set("Password import cancelled: " + std::to_string(result.importedCount) +
                          " of " + std::to_string(run->totalCount) + " imported");
    } else if (result.importedCount == 0 && run->firstWriteFailure) {
        statusMessage.set("Password import failed: " + *run->firstWriteFailure);
        refreshPasswordKeyringState();
    } else {
        std::string status;
        if (result.importedCount == 0) {
            status = "No passwords imported";
        } else if (result.skippedCount == 0) {
            status = "Imported " + std::to_string(result.importedCount) + " passwords";
        } else {
            status = "Imported " + std::to_string(result.importedCount) + ", skipped " +
                     std::to_string(result.skippedCount);
        }
        if (run->oversizedCount > 0) {
            status += ": " + std::to_string(run->oversizedCount) +
                      (run->oversizedCount == 1 ? " row has" : " rows have") +
                      " a user name or password longer than " +
                      std::to_string(passwordFieldMaximumBytes) + " bytes";
        }
        statusMessage.set(status);
    }
    auto completion = std::move(run->completion);
    completion(result);
}

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------

void BrowserViewModel::exportPasswordsToCSVFile()
{
    ChangeBatch::Scope operation(changeBatch_);
    if (savedCredentials().empty()) {
        statusMessage.set("No passwords to export");
        return;
    }
    if (!filePanels_) {
        return;
    }
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    filePanels_->chooseSaveLocation(
        std::string(PasswordCSVTransferService::defaultFileName),
        "Export revealed passwords to a user-selected CSV file.",
        [weakSelf](std::optional<std::filesystem::path> path) {
            auto self = weakSelf.lock();
            if (!self || !path) {
                return;
            }
            self->scheduler_->post([weakSelf, path = *path] {
                if (auto self = weakSelf.lock()) {
                    self->exportPasswordsToFile(path);
                }
            });
        });
}

std::vector<PasswordCredential> BrowserViewModel::exportableCredentials(int& skippedCount) const
{
    // Every stored credential, not only the ones the list shows.
    std::vector<PasswordCredential> credentials = savedCredentials();
    if (credentialStore_) {
        try {
            credentials = credentialStore_->allCredentials(std::numeric_limits<int>::max());
        } catch (...) {
        }
    }
    // A row stored before origins were checked may hold a formula or a script address: a
    // spreadsheet opening the file would run it. Such rows stay in the list, where they
    // can be deleted, and out of the file.
    const auto written = std::erase_if(credentials, [](const PasswordCredential& credential) {
        return !PasswordCSVTransferService::webOrigin(credential.origin);
    });
    skippedCount = int(written);
    return credentials;
}

void BrowserViewModel::exportedPasswordsCSV(Completion<std::string> completion)
{
    int skippedCount = 0;
    exportCSV(exportableCredentials(skippedCount), std::move(completion));
}

void BrowserViewModel::exportCSV(std::vector<PasswordCredential> credentials,
                                 Completion<std::string> completion)
{
    auto vault = passwordVault_;
    passwordCSVTransfer_.exportCSV(
        std::move(credentials),
        [vault](const PasswordCredential& credential, Completion<std::string> revealed) {
            vault->revealPassword(credential, "Export password for " + credential.origin,
                                  std::move(revealed));
        },
        std::move(completion));
}

void BrowserViewModel::exportPasswordsToFile(const std::filesystem::path& path)
{
    int skippedCount = 0;
    auto credentials = exportableCredentials(skippedCount);
    const std::size_t exportedCount = credentials.size();
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    exportCSV(std::move(credentials), [weakSelf, path, exportedCount,
                                       skippedCount](Result<std::string> text) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        ChangeBatch::Scope resumed(self->changeBatch_);
        try {
            AtomicFile::write(path, text.value(), exportedPasswordsMode);
        } catch (...) {
            self->statusMessage.set("Password export failed: " +
                                    describe(std::current_exception()));
            return;
        }
        std::string status = "Exported " + std::to_string(exportedCount) + " passwords";
        if (skippedCount > 0) {
            status += ", skipped " + std::to_string(skippedCount) +
                      " whose origin is not a web address";
        }
        self->statusMessage.set(status);
    });
}

void BrowserViewModel::refreshPasswordKeyringState()
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    passwordVault_->readKeyringState([weakSelf](Result<PasswordKeyringState> state) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        ChangeBatch::Scope resumed(self->changeBatch_);
        self->passwordKeyringState.set(state ? state.value() : PasswordKeyringState::unavailable);
    });
}

// ---------------------------------------------------------------------------
// Unlocking the passwords settings
// ---------------------------------------------------------------------------

void BrowserViewModel::authenticateForPasswords()
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    deviceAuthenticator_->authenticate(
        "Unlock Tavrin saved passwords", [weakSelf](Result<bool> answer) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            ChangeBatch::Scope resumed(self->changeBatch_);
            bool authenticated = false;
            try {
                authenticated = answer.value();
            } catch (...) {
                self->statusMessage.set("Authentication failed: " +
                                        describe(std::current_exception()));
                return;
            }
            if (!authenticated) {
                self->statusMessage.set("Authentication cancelled");
                return;
            }
            self->openPanel(BrowserPanel::passwords);
            self->statusMessage.set("Passwords unlocked locally");
        });
}

} // namespace tavrin
