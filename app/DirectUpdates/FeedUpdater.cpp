/*
 * Runs an update session from the signed feed to the replaced program folder. check() fetches the
 * feed and its signature on a worker thread, checkFetched() verifies and compares them on the main
 * context, and download(), downloadFinished() and install() follow only when the driver answers
 * with install. The network workers touch no member of the engine: they work on copies and hand
 * results back through postToMain(), which drops them once the engine is destroyed.
 * sessionInProgress_ admits one session at a time, so each way out has to pass through finish() or
 * fail(), or later checks would be turned away.
 */
#include "FeedUpdater.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

namespace tavrin {

namespace {

// Runs `work` on the main context's next turn unless the engine is gone by then.
void postToMain(std::weak_ptr<bool> alive, std::function<void()> work)
{
    // The work lives on the heap because it outlives this call; the destroy callback at the end
    // frees it whether or not it ran. The weak pointer is tested when the work runs, not when it
    // is posted, since the engine may go away in between.
    auto* task = new std::function<void()>([alive = std::move(alive), work = std::move(work)] {
        if (alive.lock()) {
            work();
        }
    });
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // The source is removed after one turn, so the work runs once.
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// On a worker thread: GETs `url` without following redirects and hands each chunk to
// `chunk`, which returns false to stop. Empty on success, else the reason.
std::string fetch(const std::string& url, GCancellable* cancellable,
                  const std::function<bool(const char*, std::size_t)>& chunk)
{
    // Checked again at this point although callers check too, so an address cannot reach the
    // network without passing the rule.
    if (!isAllowedUpdateURL(url)) {
        return "The update address is not secure: " + url;
    }
    // The worker gets a main context of its own as thread default, so the session's sources do not
    // land on the application's main loop. It has to be popped on this same thread before it is
    // released.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::string error;
    SoupSession* session = soup_session_new_with_options("timeout", 60u, nullptr);
    SoupMessage* message = soup_message_new("GET", url.c_str());
    if (!message) {
        error = "The update address is malformed";
    } else {
        // A redirect could lead to an address that isAllowedUpdateURL() never saw. With this flag
        // an answer such as 302 comes back as it is and ends as an error, because only 200 is
        // accepted.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        GError* failure = nullptr;
        GInputStream* stream = soup_session_send(session, message, cancellable, &failure);
        if (!stream) {
            error = failure ? failure->message : "The update server cannot be reached";
            g_clear_error(&failure);
        } else {
            const auto status = soup_message_get_status(message);
            if (status != SOUP_STATUS_OK) {
                error = "The update server answered " + std::to_string(status);
            } else {
                std::vector<char> buffer(64 * 1024);
                // A read gives a negative number on failure or cancellation, 0 at the end of the
                // body, and otherwise the count of bytes that are valid in the buffer.
                while (true) {
                    const gssize read = g_input_stream_read(stream, buffer.data(), buffer.size(),
                                                            cancellable, &failure);
                    if (read < 0) {
                        error = failure ? failure->message : "The download was interrupted";
                        g_clear_error(&failure);
                        break;
                    }
                    if (read == 0) {
                        break;
                    }
                    if (!chunk(buffer.data(), static_cast<std::size_t>(read))) {
                        // Only marks that the chunk function stopped the transfer. The callers
                        // know the real cause and put their own reason in its place.
                        error = "stopped";
                        break;
                    }
                }
            }
            g_input_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
        }
        g_object_unref(message);
    }
    g_object_unref(session);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return error;
}

// Fetches at most `limit` bytes; more is an error.
std::string fetchSmall(const std::string& url, std::size_t limit, GCancellable* cancellable,
                       std::string& body)
{
    bool tooLong = false;
    auto error = fetch(url, cancellable, [&](const char* data, std::size_t size) {
        // Tested before appending, so the body never grows past the limit, whatever length the
        // server announces. With a limit of 65536, a body of exactly 65536 bytes passes and one
        // more byte stops the transfer.
        if (body.size() + size > limit) {
            tooLong = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    return tooLong ? "The update feed is too long" : error;
}

// Runs a program without a shell, so spaces or special characters in a path need no quoting, and
// waits for it to end. True only when it could be started and exited with status 0.
bool runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // These pointers lead into the strings of `arguments`, which must stay unchanged until the
        // program has been started.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    gchar* standardOutput = nullptr;
    gint status = 0;
    const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH,
                                      nullptr, nullptr, output ? &standardOutput : nullptr,
                                      nullptr, &status, nullptr);
    if (output && standardOutput) {
        *output = standardOutput;
    }
    g_free(standardOutput);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

std::string defaultDownloadFolder()
{
    return std::string(g_get_user_cache_dir()) + "/Tavrin/updates";
}

} // namespace

// An empty download folder is replaced by the one in the user's cache folder, so the other methods
// can rely on a path being set.
FeedUpdater::FeedUpdater(Parameters parameters) : parameters_(std::move(parameters))
{
    if (parameters_.downloadFolder.empty()) {
        parameters_.downloadFolder = defaultDownloadFolder();
    }
    cancellable_ = g_cancellable_new();
}

FeedUpdater::~FeedUpdater()
{
    *alive_ = false;
    // Dropping the last strong pointer makes posted work and late driver replies do nothing. The
    // workers are detached and may still be running; cancelling stops their network calls, and
    // each holds its own reference to the cancellable, so releasing ours does not pull it from
    // under them.
    alive_.reset();
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (timer_ != 0) {
        // The timer callback holds a plain pointer to this object, so it must not fire again.
        g_source_remove(timer_);
    }
}

std::string FeedUpdater::start(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate)
{
    if (started_) {
        return {};
    }
    // The key and the feed address are tested before started_ is set. When either is malformed the
    // reason is returned, and later checks do nothing because check() requires started_.
    key_ = parseMinisignPublicKey(parameters_.publicKey);
    if (!key_) {
        return "The update key of this build is malformed";
    }
    if (!isAllowedUpdateURL(parameters_.feedURL)) {
        return "The update feed of this build is not a secure address";
    }
    driver_ = &driver;
    delegate_ = &delegate;
    started_ = true;
    // Asked before the timer is set up, since each tick reads permission_.
    driver.permissionRequested([this](UpdatePermission permission) { permission_ = permission; });
    if (parameters_.schedulesAutomaticChecks) {
        // The interval is 24 * 60 * 60 = 86400 seconds. A tick during a session is skipped, and
        // the next one comes a full interval later.
        timer_ = g_timeout_add_seconds(
            automaticCheckInterval,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<FeedUpdater*>(data);
                if (self->permission_.automaticallyChecks && !self->sessionInProgress_) {
                    self->checkForUpdateInformation();
                }
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    return {};
}

bool FeedUpdater::canCheckForUpdates() const
{
    return started_ && !sessionInProgress_;
}

void FeedUpdater::checkForUpdateInformation()
{
    check(false);
}

void FeedUpdater::checkForUpdates()
{
    check(true);
}

// Starts a session, or lets a person join the automatic one that is running. Joining works only
// until found_ is set; from then on the person's request is already being served.
void FeedUpdater::check(bool userInitiated)
{
    if (!started_) {
        return;
    }
    if (sessionInProgress_) {
        // A person's check during an automatic one takes over its answer.
        if (userInitiated && !found_) {
            userJoined_ = true;
        }
        return;
    }
    sessionInProgress_ = true;
    userJoined_ = false;
    found_.reset();
    std::weak_ptr<bool> alive = alive_;
    // An extra reference for the worker, which releases it after its last fetch, even if the
    // engine is gone by then.
    GCancellable* cancellable = G_CANCELLABLE(g_object_ref(cancellable_));
    // The address is copied into the thread, and `this` is only passed on to the posted work, so
    // the worker itself reads no member.
    std::thread([this, alive, cancellable, userInitiated, url = parameters_.feedURL] {
        std::string feed;
        std::string signature;
        auto error = fetchSmall(url, maximumFeedSize, cancellable, feed);
        // The signature is fetched only after the feed arrived, from the same address with
        // ".minisig" added.
        if (error.empty()) {
            error = fetchSmall(url + ".minisig", maximumSignatureSize, cancellable, signature);
        }
        g_object_unref(cancellable);
        postToMain(alive, [this, userInitiated, error, feed, signature] {
            checkFetched(userInitiated, error, feed, signature);
        });
    }).detach();
}

void FeedUpdater::checkFetched(bool userInitiated, std::string error, std::string feedBytes,
                               std::string signature)
{
    // A click made while the automatic check was fetching turns its result into a person's
    // request. The flag is cleared at once so that it does not leak into the next session.
    userInitiated = userInitiated || userJoined_;
    userJoined_ = false;
    if (!error.empty()) {
        fail(error);
        return;
    }
    // The feed is parsed only once its signature holds.
    if (auto refused = verifyMinisign(feedBytes, signature, *key_); !refused.empty()) {
        fail(refused);
        return;
    }
    auto feed = parseUpdateFeed(feedBytes);
    if (!feed) {
        fail("The update feed is malformed");
        return;
    }
    // An equal, older or unreadable version counts as no update, so a validly signed but older
    // feed cannot bring back a previous version.
    if (!isNewerVersion(feed->version, parameters_.currentVersion)) {
        if (userInitiated) {
            driver_->updateNotFound([this] { finish(); });
        } else {
            // The session is closed before the delegate hears of the result, so it may ask for a
            // new check from within the call.
            finish();
            delegate_->noUpdateFound();
        }
        return;
    }
    const UpdateItem item{.displayVersion = feed->version,
                          .isInformationOnly = feed->informationOnly};
    if (!userInitiated) {
        // Automatic checks only report.
        finish();
        delegate_->validUpdateFound(item);
        return;
    }
    // Must be set before the driver is asked, because the reply may come inside that call and
    // reads found_. It also stays set through the download, where downloadFinished() compares the
    // file against it.
    found_ = std::move(feed);
    driver_->updateFound(item, true, [this, alive = std::weak_ptr<bool>(alive_)](UpdateChoice choice) {
        if (!alive.lock()) {
            return;
        }
        // An item that is only a notice ends here even when the driver answers install, so
        // download() is not reached for it.
        if (choice == UpdateChoice::install && !found_->informationOnly) {
            download();
        } else {
            finish();
        }
    });
}

// Prepares the target file on the main context, then lets a worker write to it. The install folder
// is checked first, so a copy that cannot update itself downloads nothing.
void FeedUpdater::download()
{
    if (auto refused = checkPortableFolder(parameters_.installFolder); !refused.empty()) {
        fail(refused);
        return;
    }
    // The mode is set again with chmod, because creating the folder does not change one that
    // exists and may be more open.
    if (g_mkdir_with_parents(parameters_.downloadFolder.c_str(), 0700) != 0 ||
        g_chmod(parameters_.downloadFolder.c_str(), 0700) != 0) {
        fail("The update cannot be saved in " + parameters_.downloadFolder);
        return;
    }
    const UpdateFeed feed = *found_;
    std::string path = parameters_.downloadFolder + "/tavrin-" + feed.version + ".tar";
    // The version becomes part of the file name, and a slash in it would move the file to another
    // folder. This has to come before the path is used to delete or create anything.
    if (feed.version.find('/') != std::string::npos) {
        fail(notVerifiedMessage);
        return;
    }
    // O_EXCL refuses a file that exists, so the remains of an earlier attempt are removed first.
    // O_EXCL and O_NOFOLLOW together make sure that the descriptor belongs to a new file and not
    // to something a link points at.
    g_unlink(path.c_str());
    const int descriptor = g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        fail("The update cannot be saved in " + parameters_.downloadFolder);
        return;
    }
    downloadedFile_ = path;
    driver_->downloadStarted();
    driver_->expectedContentLengthReceived(feed.length);
    std::weak_ptr<bool> alive = alive_;
    GCancellable* cancellable = G_CANCELLABLE(g_object_ref(cancellable_));
    UpdateUserDriver* driver = driver_;
    std::thread([this, alive, cancellable, descriptor, path, feed, driver] {
        std::uint64_t received = 0;
        bool overlong = false;
        bool writeFailed = false;
        auto error = fetch(feed.url, cancellable, [&](const char* data, std::size_t size) {
            // The transfer stops at the first chunk that would pass the signed length. With a
            // length of 1000 and 900 bytes received, a chunk of 100 is written and one of 101 is
            // not.
            if (received + size > feed.length) {
                overlong = true;
                return false;
            }
            std::size_t written = 0;
            // write() may take fewer bytes than it was given, so the rest is offered again until
            // the chunk is complete.
            while (written < size) {
                const auto result = ::write(descriptor, data + written, size - written);
                if (result <= 0) {
                    writeFailed = true;
                    return false;
                }
                written += static_cast<std::size_t>(result);
            }
            received += size;
            // Each call reports the size of this chunk, not the running total; the driver adds
            // them up.
            postToMain(alive, [driver, size] { driver->dataReceived(size); });
            return true;
        });
        // Closing can be the first moment a delayed write error shows, so its result counts as
        // well.
        if (::close(descriptor) != 0) {
            writeFailed = true;
        }
        g_object_unref(cancellable);
        // These replace the plain "stopped" that fetch() gives when the chunk function ends the
        // transfer.
        if (overlong) {
            error = notVerifiedMessage;
        } else if (writeFailed) {
            error = "The update cannot be saved";
        }
        postToMain(alive, [this, error, path] { downloadFinished(error, path); });
    }).detach();
}

void FeedUpdater::downloadFinished(std::string error, std::string path)
{
    if (error.empty()) {
        struct stat info {};
        // The file is read back from the disk, so the hash covers what was really saved. A body
        // that is too short is caught here by its length. Both hashes are lower case, so a plain
        // comparison is enough.
        const auto hash = sha256OfFile(path);
        if (g_stat(path.c_str(), &info) != 0 ||
            static_cast<std::uint64_t>(info.st_size) != found_->length || !hash ||
            *hash != found_->sha256) {
            error = notVerifiedMessage;
        }
    }
    if (!error.empty()) {
        g_unlink(path.c_str());
        fail(error);
        return;
    }
    install(path);
}

void FeedUpdater::install(const std::string& archive)
{
    driver_->extractionStarted();
    // The member names and types are checked before tar runs, because unpacking would already
    // write them to the disk.
    if (auto refused = checkUpdateArchive(archive); !refused.empty()) {
        g_unlink(archive.c_str());
        fail(refused);
        return;
    }
    const std::string folder = parameters_.installFolder;
    g_autofree char* parent = g_path_get_dirname(folder.c_str());
    g_autofree char* base = g_path_get_basename(folder.c_str());
    // The new version is unpacked beside the installed one, so it can be moved into place by a
    // rename, which does not work across file systems. For /opt/app the folder is
    // /opt/.app.update- with six random characters.
    std::string staging = std::string(parent) + "/." + base + ".update-XXXXXX";
    if (!g_mkdtemp(staging.data())) {
        fail("The update cannot be unpacked beside " + folder);
        return;
    }
    // Members land directly in the staging folder, which later becomes the program folder, so the
    // archive must have bin/ at its top level and not inside a folder of its own.
    if (!runProgram({"tar", "--no-same-owner", "--no-same-permissions", "-xf", archive, "-C",
                     staging})) {
        runProgram({"rm", "-rf", "--", staging});
        fail("The update cannot be unpacked");
        return;
    }
    // mkdtemp creates the folder with mode 0700, which would otherwise stay on the installed
    // program folder.
    g_chmod(staging.c_str(), 0755);
    driver_->extractionProgress(1.0);
    const std::string binary = folder + "/bin/tavrin";
    driver_->readyToInstallAndRelaunch([this, alive = std::weak_ptr<bool>(alive_), staging,
                                        folder, binary](UpdateChoice choice) {
        if (!alive.lock()) {
            return;
        }
        if (choice != UpdateChoice::install) {
            runProgram({"rm", "-rf", "--", staging});
            finish();
            return;
        }
        driver_->installingUpdate();
        const std::string old = folder + ".old";
        // A folder left by an earlier update would block the rename that follows, as a folder
        // cannot replace one that has content.
        runProgram({"rm", "-rf", "--", old});
        // The running version is moved aside and not deleted, so it can be put back. If this
        // fails, it is still in its place and only the unpacked copy is removed.
        if (g_rename(folder.c_str(), old.c_str()) != 0) {
            runProgram({"rm", "-rf", "--", staging});
            fail("The update cannot replace " + folder);
            return;
        }
        if (g_rename(staging.c_str(), folder.c_str()) != 0 ||
            !g_file_test(binary.c_str(), G_FILE_TEST_IS_EXECUTABLE) ||
            g_file_test(binary.c_str(), G_FILE_TEST_IS_SYMLINK)) {
            // The new version cannot start: the previous one goes back in place.
            if (g_file_test(folder.c_str(), G_FILE_TEST_EXISTS)) {
                // When the first rename failed there is nothing at this path and the step is
                // skipped. Otherwise the new version goes back to its staging name, which frees
                // the path for the previous one.
                g_rename(folder.c_str(), staging.c_str());
            }
            g_rename(old.c_str(), folder.c_str());
            runProgram({"rm", "-rf", "--", staging});
            fail("The new version cannot be started");
            return;
        }
        // The session ends before the relaunch is asked for. The previous version stays in the
        // .old folder until removePreviousVersion() deletes it.
        finish();
        if (parameters_.relaunch) {
            parameters_.relaunch(binary);
        }
    });
}

// Ends a session with a message for the driver. The session is closed even if the driver never
// acknowledges, and a late acknowledgement only repeats that step.
void FeedUpdater::fail(const std::string& message)
{
    found_.reset();
    UpdateUserDriver* driver = driver_;
    driver->updaterError(message, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            finish();
        }
    });
    sessionInProgress_ = false;
}

void FeedUpdater::finish()
{
    sessionInProgress_ = false;
}

// Goes up two levels from the executable, from /opt/app/bin/tavrin to /opt/app, and returns that
// folder only if it holds the portable stamp as a regular file. An empty result means that this
// copy is not a portable one.
std::string FeedUpdater::runningInstallFolder()
{
    g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
    if (!executable) {
        return {};
    }
    g_autofree char* bin = g_path_get_dirname(executable);
    g_autofree char* folder = g_path_get_dirname(bin);
    const std::string stamp = std::string(folder) + "/share/tavrin/portable";
    if (!g_file_test(stamp.c_str(), G_FILE_TEST_IS_REGULAR)) {
        return {};
    }
    return folder;
}

void FeedUpdater::removePreviousVersion(const std::string& folder)
{
    if (folder.empty() || !checkPortableFolder(folder).empty()) {
        return;
    }
    const std::string old = folder + ".old";
    // The folder test follows links, so the second test is needed to leave a symbolic link of that
    // name alone.
    if (g_file_test(old.c_str(), G_FILE_TEST_IS_DIR) &&
        !g_file_test(old.c_str(), G_FILE_TEST_IS_SYMLINK)) {
        runProgram({"rm", "-rf", "--", old});
    }
}

} // namespace tavrin
