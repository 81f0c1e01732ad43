#pragma once

// Counts the warnings and criticals that GLib, GTK and the other libraries log in this test
// process (GTK logs through the structured writer, which per-domain handlers never see).
// The counting writer is installed once per process, on first use, and passes every
// message on to GLib's default writer.
//
//     const GLibWarningCount warnings;
//     ... show the card ...
//     EXPECT_EQ(warnings.sinceStart(), 0) << warnings.lastMessage();

#include <cstddef>
#include <string>

namespace tavrin::testing {

class GLibWarningCount {
public:
    GLibWarningCount();
    // Warnings and criticals logged since this object was made.
    std::size_t sinceStart() const;
    // The newest such message, for the failure text.
    static std::string lastMessage();

private:
    std::size_t start_ = 0;
};

} // namespace tavrin::testing
