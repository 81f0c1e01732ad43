// The terminal tests start real login shells: before main runs, this program asks the
// test main for a home folder of its own and names a known shell, so no shell reads or
// writes the person's files whichever runner starts it.

#include <cstdlib>

namespace {

const bool temporaryHomeRequested = [] {
    ::setenv("TAVRIN_TEST_TEMPORARY_HOME", "1", 1);
    ::setenv("SHELL", "/bin/bash", 1);
    return true;
}();

} // namespace
