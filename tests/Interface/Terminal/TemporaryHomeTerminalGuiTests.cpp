// The terminal tests start real login shells: before main runs, this program names a known
// shell. The test main gives every program a home folder of its own, so no shell reads or
// writes the person's files whichever runner starts it.

#include <cstdlib>

namespace {

const bool knownShellRequested = [] {
    ::setenv("SHELL", "/bin/bash", 1);
    return true;
}();

} // namespace
