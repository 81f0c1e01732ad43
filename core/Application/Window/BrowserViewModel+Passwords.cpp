// Saved passwords: the save offer after a form is submitted, autofill offers and filling,
// the saved credentials of the passwords settings, and passwords in and out as CSV.
//
// A credential has two halves: its metadata row in the library and its secret in the
// vault under the credential's id. Every step that waits for the vault, the authenticator
// or a file panel holds the window weakly and does nothing once it is gone.

#include "Application/Window/BrowserViewModel.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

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

class PasswordsUnavailable : public std::runtime_error {
public:
    PasswordsUnavailable() : std::runtime_error(BrowserViewModel::passwordsUnavailableMessage) {}
};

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
                                            const std::string& formOrigin)
{
    if (auto engine = tabRegistry_->controller(tabID)) {
        engine->autofillPasswordForm(credential.username, password, formOrigin);
    }
}

// ---------------------------------------------------------------------------
// Save offers and autofill
// ---------------------------------------------------------------------------

void BrowserViewModel::tabControllerDidReceivePasswordFormMessage(const PasswordFormMessage& message)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (const auto* presence = message.presenceValue()) {
        updateAutofillCandidates(presence->origin, presence->tabID, presence->anchor);
        return;
    }
    const auto* submission = message.submissionValue();
    if (!submission) {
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
        .requestedAt = clock_->now()});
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
                                                const std::optional<PasswordFieldAnchor>& anchor)
{
    if (!windowState().groupIndexContaining(tabID)) {
        return;
    }
    passwordFormOriginsByTab_[tabID] = origin;
    passwordFieldPageTabs_.insert(tabID);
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
    if (isPasswordFormSignatureSuppressed(signature, tabID) || autofillDismissedTabs_.contains(tabID)) {
        autofillCandidates.set({});
        return;
    }
    std::vector<AutofillCandidate> candidates;
    for (const auto& credential : savedCredentials()) {
        if (originsMatch(credential.origin, origin)) {
            candidates.push_back({UUID::random(), credential, tabID, signature});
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
            updateAutofillCandidates(origin->second, tab->id,
                                     anchor == anchors.end()
                                         ? std::nullopt
                                         : std::optional<PasswordFieldAnchor>(anchor->second));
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
            if (self->passwordAutofillInjector_) {
                self->passwordAutofillInjector_->inject(candidate.credential, revealed.value(),
                                                        candidate.tabID, formOrigin);
            }
            self->statusMessage.set("Password autofilled");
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
                                       Completion<PasswordCredential> completion, bool publishes)
{
    const std::string trimmedOrigin = PasswordCredential::normalizedOrigin(origin);
    const std::string trimmedUsername = trimmed(username);
    if (trimmedOrigin.empty() || trimmedUsername.empty() || password.empty()) {
        completion(Result<PasswordCredential>::failure(
            PasswordCSVTransferError::missingRequiredColumns()));
        return;
    }
    // Without the metadata store a secret would land in the vault that no list shows and
    // no delete reaches.
    if (!credentialStore_) {
        completion(Result<PasswordCredential>::failure(PasswordsUnavailable()));
        return;
    }
    std::optional<PasswordCredential> existing = existingCredential;
    if (!existing) {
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
    const auto read = AtomicFile::readRegularFile(path, {});
    if (read.status != AtomicFile::ReadStatus::read) {
        statusMessage.set("Password import failed: the file " + path.filename().string() +
                          " could not be read");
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

void BrowserViewModel::importPasswords(const std::string& csv,
                                       Completion<PasswordCSVImportResult> completion)
{
    ChangeBatch::Scope operation(changeBatch_);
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

    // Records are stored one after the other, each once the one before it is done.
    struct Run {
        std::vector<PasswordCSVRecord> records;
        std::size_t next = 0;
        PasswordCSVImportResult result;
        Completion<PasswordCSVImportResult> completion;
        std::function<void()> step;
        std::optional<Date> lastProgressAt;
    };
    auto run = std::make_shared<Run>();
    run->records = std::move(imported.records);
    run->result.skippedCount = imported.skippedCount;
    run->completion = std::move(completion);
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::weak_ptr<Run> weakRun = run;
    run->step = [weakSelf, weakRun] {
        auto self = weakSelf.lock();
        auto run = weakRun.lock();
        if (!self || !run) {
            return;
        }
        if (run->next < run->records.size()) {
            // The list is published once, at the end: redrawing the passwords list for
            // every stored row made a large import slower with every row. The status
            // shows how far it got instead, a few times a second at most.
            const std::size_t total = run->records.size();
            const Date now = self->clock_->now();
            if (run->next == 0 || !run->lastProgressAt ||
                now.timeIntervalSince(*run->lastProgressAt) >= importProgressInterval) {
                run->lastProgressAt = now;
                ChangeBatch::Scope progress(self->changeBatch_);
                self->statusMessage.set("Importing passwords: " + std::to_string(run->next) +
                                        " of " + std::to_string(total));
            }
            const PasswordCSVRecord& record = run->records[run->next++];
            self->storeCredential(
                record.origin, record.username, record.password, std::nullopt,
                [run](Result<PasswordCredential> stored) {
                    ++(stored ? run->result.importedCount : run->result.skippedCount);
                    run->step();
                },
                false);
            return;
        }
        ChangeBatch::Scope finished(self->changeBatch_);
        self->clearRevealedPassword();
        self->reloadLibraryData(true);
        const auto& result = run->result;
        if (result.importedCount == 0) {
            self->statusMessage.set("No passwords imported");
        } else if (result.skippedCount == 0) {
            self->statusMessage.set("Imported " + std::to_string(result.importedCount) +
                                    " passwords");
        } else {
            self->statusMessage.set("Imported " + std::to_string(result.importedCount) +
                                    ", skipped " + std::to_string(result.skippedCount));
        }
        run->completion(result);
    };
    // The step holds the run weakly; each waiting store holds it strongly.
    run->step();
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

void BrowserViewModel::exportedPasswordsCSV(Completion<std::string> completion)
{
    auto vault = passwordVault_;
    passwordCSVTransfer_.exportCSV(
        savedCredentials(),
        [vault](const PasswordCredential& credential, Completion<std::string> revealed) {
            vault->revealPassword(credential, "Export password for " + credential.origin,
                                  std::move(revealed));
        },
        std::move(completion));
}

void BrowserViewModel::exportPasswordsToFile(const std::filesystem::path& path)
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    exportedPasswordsCSV([weakSelf, path](Result<std::string> text) {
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
        self->statusMessage.set("Exported " + std::to_string(self->savedCredentials().size()) +
                                " passwords");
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
