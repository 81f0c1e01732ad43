/*
 * Asks the person at the screen for their password and has PAM check it.
 * LocalDeviceAuthenticator::authenticate opens an AuthenticationPrompt; a submitted password goes
 * to a detached thread, where PAMPasswordCheck::check runs one PAM transaction and maps its status
 * to an Answer. That answer returns through MainQueue to the prompt, which either lets the user
 * try again or finishes and calls the completion. The widgets and the prompt's flags belong to the
 * main thread, so the worker works on copies and leaves the prompt alone.
 */
#include "Infrastructure/DeviceAuthentication.hpp"

#include "Infrastructure/PromptWindow.hpp"

#include "Support/MainQueue.hpp"

#include <gtkmm/init.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace tavrin {

// --- PAM check ------------------------------------------------------------------------

namespace {

// What the PAM callbacks need, passed to them through the appdata pointer. It holds references to
// the arguments and locals of PAMPasswordCheck::check, so it must not be used after that call
// returns.
struct Conversation {
    const std::string& user;
    const std::string& password;
    const PAMPasswordCheck::FailDelay& failDelay;
};

// Wipes the reply texts before releasing them, since one may be the password. Entries without a
// text are skipped, which lets this take an array that was filled only in part, provided it
// started zeroed.
void freeResponses(pam_response* responses, int count)
{
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp) {
            explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

// Called by PAM from within pam_authenticate when a module has something to ask or tell. On
// PAM_SUCCESS the array and its strings belong to PAM; on an error *responses is left as it was
// and nothing is handed over.
extern "C" int converse(int count, const pam_message** messages, pam_response** responses,
                        void* appdata)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !responses || !appdata) {
        return PAM_CONV_ERR;
    }
    const auto& conversation = *static_cast<const Conversation*>(appdata);
    std::vector<PAMPasswordCheck::Message> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A message may come without text; std::string cannot be built from a null pointer, so it
        // becomes "".
        list.push_back({messages[i]->msg_style, messages[i]->msg ? messages[i]->msg : ""});
    }
    // The replies come back one for each message and in the same order, so index i below means the
    // same message in both lists.
    auto replies =
        PAMPasswordCheck::conversationReplies(list, conversation.user, conversation.password);
    if (!replies) {
        return PAM_CONV_ERR;
    }

    // PAM releases the replies with free(), so they are allocated the C way.
    auto* reply = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (!reply) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        auto& text = (*replies)[i];
        // A message that needs no answer keeps the null resp that calloc gave it.
        if (!text) {
            continue;
        }
        reply[i].resp = strdup(text->c_str());
        // The copy PAM will own has been made, so this one is wiped at once. Doing it before the
        // null test below covers a failed strdup too.
        explicit_bzero(text->data(), text->size());
        if (!reply[i].resp) {
            // The entries after i are still null from calloc, so the whole count can be passed.
            freeResponses(reply, count);
            return PAM_BUF_ERR;
        }
    }
    *responses = reply;
    return PAM_SUCCESS;
}

// Receives the same appdata pointer as converse, the one set in pam_conv. It passes PAM's status
// and suggested delay on without sleeping itself, so how long a failure takes is up to the
// FailDelay callback.
extern "C" void delayAfterFailure(int status, unsigned microseconds, void* appdata)
{
    const auto& conversation = *static_cast<const Conversation*>(appdata);
    conversation.failDelay(status, microseconds);
}

bool hasServiceFile(const std::string& name)
{
    // With an error_code, exists() returns false instead of throwing, so a folder that cannot be
    // examined counts as having no such file.
    std::error_code error;
    for (const char* folder : {"/etc/pam.d/", "/usr/lib/pam.d/"}) {
        if (std::filesystem::exists(std::filesystem::path(folder) / name, error)) {
            return true;
        }
    }
    return false;
}

} // namespace

// An empty failDelay leaves PAM's own waiting in place, and an empty configurationFolder makes
// check() use the system's PAM configuration.
PAMPasswordCheck::PAMPasswordCheck(std::string service, FailDelay failDelay,
                                   std::filesystem::path configurationFolder)
    : service_(std::move(service)), failDelay_(std::move(failDelay)),
      configurationFolder_(std::move(configurationFolder))
{
}

// "other" is the service PAM itself falls back to for programs without a configuration of their
// own.
std::string PAMPasswordCheck::defaultService()
{
    return hasServiceFile("tavrin") ? "tavrin" : "other";
}

// Looks up the account of the real user id. None when the id has no account entry or the entry has
// an empty name.
std::optional<std::string> PAMPasswordCheck::currentUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no size; 16384 bytes is then the first try.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns its error code instead of setting errno. ERANGE means that the buffer was
    // too small, so it doubles, from 16384 to 32768 and so on, until the entry fits or another
    // result ends the loop.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_name || !*found->pw_name) {
        return std::nullopt;
    }
    // pw_name points into the local buffer, so the name has to be copied out before returning.
    return std::string(found->pw_name);
}

// Answers a batch of PAM messages by their style alone. An information text followed by a password
// prompt gives {none, password}. One style it cannot answer makes the whole result none, which
// converse reports to PAM as a conversation error.
std::optional<std::vector<PAMPasswordCheck::Reply>>
PAMPasswordCheck::conversationReplies(const std::vector<Message>& messages, const std::string& user,
                                      const std::string& password)
{
    std::vector<Reply> replies;
    replies.reserve(messages.size());
    for (const Message& message : messages) {
        switch (message.style) {
        case PAM_PROMPT_ECHO_OFF:
            replies.emplace_back(password);
            break;
        case PAM_PROMPT_ECHO_ON:
            // Asked with echo only for the login name; the user is fixed at start, so
            // this is a module asking again.
            replies.emplace_back(user);
            break;
        // These expect no answer but still take a place in the list, otherwise the later replies
        // would move to the wrong message.
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            replies.emplace_back(std::nullopt);
            break;
        default:
            return std::nullopt; // binary or radio prompts: nothing sensible to answer
        }
    }
    return replies;
}

// Sorts PAM's many statuses into what the prompt can act on. Of these outcomes, wrongPassword is
// the one that lets the user try again. Statuses not named here, such as PAM_USER_UNKNOWN or
// PAM_AUTHINFO_UNAVAIL, become an error, so a new PAM status can never count as accepted.
PAMPasswordCheck::Answer PAMPasswordCheck::answerFor(int status, std::string message)
{
    switch (status) {
    case PAM_SUCCESS:
        return {Outcome::accepted, {}};
    case PAM_AUTH_ERR:
        return {Outcome::wrongPassword, std::move(message)};
    case PAM_MAXTRIES:
    case PAM_PERM_DENIED:
        return {Outcome::refused, std::move(message)};
    default:
        return {Outcome::error, std::move(message)};
    }
}

// Runs a complete PAM transaction for one password and blocks until it is over, which can include
// a delay after a failure. For that reason the prompt calls it from a thread of its own.
PAMPasswordCheck::Answer PAMPasswordCheck::check(const std::string& user,
                                                 const std::string& password) const
{
    // Gives the reference in Conversation something to refer to when no callback was set. It is
    // never called, because delayAfterFailure is installed only when failDelay_ holds a function.
    const FailDelay noDelay;
    Conversation conversation{user, password, failDelay_ ? failDelay_ : noDelay};
    // PAM keeps the pointer to conversation and uses it during pam_authenticate, so conversation
    // has to live until pam_end.
    const pam_conv callbacks{converse, &conversation};

    pam_handle_t* handle = nullptr;
    int status = configurationFolder_.empty()
                     ? pam_start(service_.c_str(), user.c_str(), &callbacks, &handle)
                     : pam_start_confdir(service_.c_str(), user.c_str(), &callbacks,
                                         configurationFolder_.c_str(), &handle);
    if (status != PAM_SUCCESS) {
        return {Outcome::error,
                std::string("PAM could not start: ") + pam_strerror(handle, status)};
    }
    if (failDelay_) {
        // Replaces PAM's own sleep after a failure; the callback decides how long to wait.
        status =
            pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&delayAfterFailure));
        if (status != PAM_SUCCESS) {
            // The text is copied while the handle is still open; after pam_end the handle may not
            // be used.
            std::string message = pam_strerror(handle, status);
            pam_end(handle, status);
            return {Outcome::error, std::move(message)};
        }
    }
    // converse runs inside this call, on this same thread. The status is kept because pam_end
    // needs it as well as answerFor.
    status = pam_authenticate(handle, 0);
    std::string message = pam_strerror(handle, status);
    pam_end(handle, status);
    return answerFor(status, std::move(message));
}

// --- The prompt -----------------------------------------------------------------------

namespace {

// The window the prompt is to belong to. Null when the process has no default application, when
// that is not a GTK one, or when it has no active window. The application keeps ownership of the
// window.
GtkWindow* activeApplicationWindow()
{
    GApplication* application = g_application_get_default();
    if (application && GTK_IS_APPLICATION(application)) {
        return gtk_application_get_active_window(GTK_APPLICATION(application));
    }
    return nullptr;
}

// One question to the device owner. Keeps itself alive while shown; everything happens
// on the main thread except the password check, which gets a copy of what it needs and
// reaches back through a weak pointer.
class AuthenticationPrompt : public std::enable_shared_from_this<AuthenticationPrompt> {
public:
    static void show(const std::string& reason, LocalDeviceAuthenticator::PasswordCheck check,
                     Completion<bool> completion)
    {
        auto prompt = std::make_shared<AuthenticationPrompt>();
        prompt->check_ = std::move(check);
        prompt->completion_ = std::move(completion);
        // Once this function returns, self_ is the one strong reference left, so the prompt lives
        // until finish() moves it out. Without it the prompt would be destroyed here, together
        // with its window.
        prompt->self_ = prompt;
        prompt->build(reason);
    }

private:
    // Builds and shows the window. The handlers connected here hold a plain this, which works
    // because finish() destroys the window before it lets go of the prompt.
    void build(const std::string& reason)
    {
        window_ = makePromptWindow("tavrin-authentication-prompt", "Authentication Required", 380,
                                   activeApplicationWindow());

        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        content->set_margin(20);

        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name("dialog-password-symbolic");
        icon->set_pixel_size(48);
        content->append(*icon);

        auto* heading = Gtk::make_managed<Gtk::Label>(reason);
        heading->set_name("tavrin-authentication-reason");
        heading->set_wrap(true);
        heading->set_max_width_chars(40);
        heading->set_justify(Gtk::Justification::CENTER);
        heading->add_css_class("title-4");
        content->append(*heading);

        auto* detail = Gtk::make_managed<Gtk::Label>("Enter your password to allow this.");
        detail->set_wrap(true);
        detail->add_css_class("dim-label");
        content->append(*detail);

        entry_ = Gtk::make_managed<Gtk::PasswordEntry>();
        entry_->set_name("tavrin-authentication-password");
        entry_->set_show_peek_icon(true);
        // Return in the field submits straight away (gtkmm 4.8 wraps no activate signal
        // for this widget); going through the default button would add its click delay
        // and could submit the emptied field a second time.
        g_signal_connect(entry_->gobj(), "activate",
                         G_CALLBACK(+[](GtkPasswordEntry*, gpointer prompt) {
                             static_cast<AuthenticationPrompt*>(prompt)->submit();
                         }),
                         this);
        content->append(*entry_);

        message_ = Gtk::make_managed<Gtk::Label>();
        message_->set_name("tavrin-authentication-message");
        message_->add_css_class("error");
        // Hidden until the first wrong password, when answered() fills it in.
        message_->set_visible(false);
        content->append(*message_);

        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        buttons->set_homogeneous(true);
        cancel_ = Gtk::make_managed<Gtk::Button>("Cancel");
        cancel_->set_name("tavrin-authentication-cancel");
        cancel_->signal_clicked().connect([this] { cancel(); });
        confirm_ = Gtk::make_managed<Gtk::Button>("Authenticate");
        confirm_->set_name("tavrin-authentication-confirm");
        confirm_->add_css_class("suggested-action");
        confirm_->signal_clicked().connect([this] { submit(); });
        buttons->append(*cancel_);
        buttons->append(*confirm_);
        content->append(*buttons);

        window_->set_child(*content);
        window_->set_default_widget(*confirm_);
        // Closing the window or pressing Escape counts as cancelling, so the completion still gets
        // a result.
        dismissOnCloseOrEscape(*window_, [this] { cancel(); });

        window_->present();
        entry_->grab_focus();
    }

    void cancel()
    {
        if (checking_) {
            return; // the check in flight decides; the buttons are off meanwhile
        }
        finish(Result<bool>::failure(DeviceAuthenticationError::cancelled()));
    }

    void submit()
    {
        // finished_ matters as well as checking_: the window remains until the next turn of the
        // main queue, and a press in that gap would otherwise start another check.
        if (checking_ || finished_) {
            return;
        }
        std::string password = entry_->get_text().raw();
        // The field is emptied as soon as its text is taken, so the password is not left on screen
        // during the check and a second try starts from a blank field.
        entry_->set_text("");
        setChecking(true);

        // The thread is detached and may outlast the prompt, so it holds a weak pointer. It is
        // locked only back on the main thread, so the worker never holds the last reference and
        // never destroys GTK objects.
        std::weak_ptr<AuthenticationPrompt> prompt = weak_from_this();
        std::thread([prompt, check = check_, password = std::move(password)]() mutable {
            PAMPasswordCheck::Answer answer;
            // An exception leaving a thread's function ends the program, so it is turned into an
            // error answer, which the prompt reports as unavailable.
            try {
                answer = check(password);
            } catch (const std::exception& error) {
                answer = {PAMPasswordCheck::Outcome::error, error.what()};
            }
            // Wiped before the answer is posted. The lambda is mutable because this writes into
            // the captured password.
            explicit_bzero(password.data(), password.size());
            MainQueue::async([prompt, answer] {
                if (auto shown = prompt.lock()) {
                    shown->answered(answer);
                }
            });
        }).detach();
    }

    // Runs on the main thread after a check. "Refused" is a successful result holding false, while
    // errors, cancelling and too many wrong passwords are failures, so the completion can tell
    // them apart.
    void answered(const PAMPasswordCheck::Answer& answer)
    {
        // Has to come first: an insensitive field cannot take the focus that the wrong-password
        // case gives back to it.
        setChecking(false);
        switch (answer.outcome) {
        case PAMPasswordCheck::Outcome::accepted:
            finish(Result<bool>(true));
            return;
        case PAMPasswordCheck::Outcome::refused:
            finish(Result<bool>(false));
            return;
        case PAMPasswordCheck::Outcome::error:
            finish(Result<bool>::failure(DeviceAuthenticationError::unavailable(answer.message)));
            return;
        case PAMPasswordCheck::Outcome::wrongPassword:
            // Counts before comparing, so the wrong attempt that brings the count to
            // maximumAttempts ends the prompt instead of asking again.
            if (++wrongAttempts_ >= LocalDeviceAuthenticator::maximumAttempts) {
                finish(Result<bool>::failure(DeviceAuthenticationError::failed()));
                return;
            }
            message_->set_text("Wrong password. Try again.");
            message_->set_visible(true);
            entry_->grab_focus();
            return;
        }
    }

    // Switches between waiting for input and waiting for PAM. The close button goes too, and
    // cancel() ignores Escape meanwhile, so the window cannot go away while a check is running.
    void setChecking(bool checking)
    {
        if (checking) {
            // A focused text field made insensitive never gets its focus-out (GTK warns);
            // take the focus away first.
            window_->unset_focus();
        }
        checking_ = checking;
        entry_->set_sensitive(!checking);
        cancel_->set_sensitive(!checking);
        confirm_->set_sensitive(!checking);
        window_->set_deletable(!checking);
    }

    void finish(Result<bool> result)
    {
        // The first result wins. A later call must stop here because self_ and the completion are
        // given away just once, and self_ is already null by then.
        if (std::exchange(finished_, true)) {
            return;
        }
        // Destroyed on the next turn, since we may be inside one of the window's own
        // handlers. Not hidden first: with GTK 4.8, a window hidden before its first
        // frame and destroyed afterwards left a dangling layout handler that crashed.
        MainQueue::async([self = std::move(self_), result = std::move(result)]() mutable {
            // The window goes before the completion runs, so code reacting to the result, perhaps
            // with a window of its own, does not find the prompt still open. The captured self
            // keeps the members alive until the completion returns.
            self->window_.reset();
            auto completion = std::move(self->completion_);
            completion(std::move(result));
        });
    }

    // A deliberate reference to itself, set in show() and moved out in finish(); it keeps the
    // prompt alive while no one else owns it.
    std::shared_ptr<AuthenticationPrompt> self_;
    std::unique_ptr<Gtk::Window> window_;
    // These four widgets are owned by the window's widget tree, so the pointers are valid only as
    // long as window_ is.
    Gtk::PasswordEntry* entry_ = nullptr;
    Gtk::Label* message_ = nullptr;
    Gtk::Button* cancel_ = nullptr;
    Gtk::Button* confirm_ = nullptr;
    LocalDeviceAuthenticator::PasswordCheck check_;
    Completion<bool> completion_;
    int wrongAttempts_ = 0;
    bool checking_ = false;
    bool finished_ = false;
};

} // namespace

// --- The authenticator ----------------------------------------------------------------

LocalDeviceAuthenticator::LocalDeviceAuthenticator()
    : LocalDeviceAuthenticator([pam = PAMPasswordCheck()](const std::string& password) {
          // The account is looked up at each check, on the worker thread, not once at
          // construction.
          const auto user = PAMPasswordCheck::currentUserName();
          if (!user) {
              return PAMPasswordCheck::Answer{PAMPasswordCheck::Outcome::error,
                                              "the current user has no account name"};
          }
          return pam.check(*user, password);
      })
{
}

LocalDeviceAuthenticator::LocalDeviceAuthenticator(PasswordCheck check) : check_(std::move(check))
{
}

// Call it on the main thread, since it builds GTK widgets. The completion comes through the main
// queue whether or not a prompt can be shown, so it does not run inside this call.
void LocalDeviceAuthenticator::authenticate(const std::string& reason, Completion<bool> completion)
{
    // Both tests are needed: a program can run without having set up GTK, or with GTK set up but
    // no default display.
    if (!gtk_is_initialized() || !gdk_display_get_default()) {
        MainQueue::async([completion = std::move(completion)] {
            completion(Result<bool>::failure(
                DeviceAuthenticationError::unavailable("there is no display to ask on")));
        });
        return;
    }
    // The prompt is built with gtkmm, which a program that set up GTK through its C
    // interface has not initialised yet; this does it once.
    Gtk::init_gtkmm_internals();
    // The prompt gets its own copy of the check, so it does not depend on this object staying
    // alive while the question is open.
    AuthenticationPrompt::show(reason, check_, std::move(completion));
}

} // namespace tavrin
