#pragma once

// One browser at a time on a profile. Two browsers started on two session buses (two
// logins, `ssh -X`, a second seat) do not meet as one application, and each would write
// the session, the settings and the library over the other's. The first takes an
// exclusive lock on a file in the profile's data folder for as long as it runs; a second
// finds it taken and stops before it touches anything. The lock goes with the process
// (also when it crashes), and its descriptor is not passed to programs it starts.

#include <filesystem>
#include <string>

namespace tavrin {

class ProfileLock {
public:
    static constexpr const char* fileName = "profile.lock";

    enum class Outcome {
        taken,      // this process holds the profile
        inUse,      // another process holds it
        unavailable // the lock file could not be opened or locked (error())
    };

    // Opens `file` (made, mode 0600, when missing) and tries to lock it without waiting.
    // Taken, the file is rewritten to name this process; otherwise nothing is written.
    explicit ProfileLock(std::filesystem::path file);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    Outcome outcome() const { return outcome_; }
    const std::filesystem::path& file() const { return file_; }
    // The errno of an unavailable lock.
    int error() const { return error_; }
    // "process 1234 on host", read from the file of a lock in use; empty when the holder
    // wrote nothing readable.
    std::string holder() const;

private:
    std::filesystem::path file_;
    int descriptor_ = -1;
    Outcome outcome_ = Outcome::unavailable;
    int error_ = 0;
};

} // namespace tavrin
