#include "Support/ProfileLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <string>

namespace tavrin {

ProfileLock::ProfileLock(std::filesystem::path file) : file_(std::move(file))
{
    // O_NOFOLLOW: a link planted at the lock's place is not followed to create or
    // truncate a file elsewhere.
    descriptor_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0) {
        error_ = errno;
        return;
    }
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        outcome_ = error_ == EWOULDBLOCK ? Outcome::inUse : Outcome::unavailable;
        ::close(descriptor_);
        descriptor_ = -1;
        return;
    }
    outcome_ = Outcome::taken;
    // Who holds the profile, for the message a second start gives. Best effort: the lock
    // itself is what guards the profile.
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) != 0) {
        host[0] = '\0';
    }
    const std::string text = std::to_string(::getpid()) + " " + host.data() + "\n";
    if (::ftruncate(descriptor_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor_, text.data(), text.size(), 0);
    }
}

ProfileLock::~ProfileLock()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::string ProfileLock::holder() const
{
    if (outcome_ != Outcome::inUse) {
        return {};
    }
    const int descriptor = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return {};
    }
    std::array<char, 300> buffer{};
    const ssize_t count = ::read(descriptor, buffer.data(), buffer.size() - 1);
    ::close(descriptor);
    if (count <= 0) {
        return {};
    }
    std::string pid;
    std::string host;
    std::string* field = &pid;
    for (ssize_t index = 0; index < count; ++index) {
        const unsigned char c = static_cast<unsigned char>(buffer[index]);
        if (c == '\n') {
            break;
        }
        if (c == ' ' && field == &pid) {
            field = &host;
            continue;
        }
        // Only what a process id and a host name are made of reaches the message.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            field->push_back(static_cast<char>(c));
        }
    }
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    return "process " + pid + (host.empty() ? "" : " on " + host);
}

} // namespace tavrin
