#pragma once

// Fills a revealed password into a tab's page. The window's default filler goes through
// the tab's existing engine; tests substitute a recorder.

#include "Domain/PasswordModels.hpp"
#include "Support/UUID.hpp"

#include <string>

namespace tavrin {

class PasswordAutofillInjecting {
public:
    virtual ~PasswordAutofillInjecting() = default;
    // No answer and no error: a tab without a page is simply not filled. The password is
    // not kept.
    virtual void inject(const PasswordCredential& credential, const std::string& password,
                        const UUID& tabID) = 0;
};

} // namespace tavrin
