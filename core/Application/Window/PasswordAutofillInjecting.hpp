#pragma once

// Fills a revealed password into a tab's page. The window's default filler,
// WebKitPasswordAutofillInjector, goes through the tab's existing engine; tests substitute
// a recorder.

#include "Domain/PasswordModels.hpp"
#include "Support/UUID.hpp"

#include <memory>

#include <string>

namespace tavrin {

class PasswordAutofillInjecting {
public:
    virtual ~PasswordAutofillInjecting() = default;
    // No answer and no error: a tab without a page, or whose page is no longer at
    // `formOrigin` (the origin its password form reported), is simply not filled. The
    // password is not kept.
    virtual void inject(const PasswordCredential& credential, const std::string& password,
                        const UUID& tabID, const std::string& formOrigin) = 0;
};

class TabRegistry;

// Fills through the engine the registry already has for the tab (it never makes one),
// which checks the page's origin before it fills. It reaches the page only through the
// registry, never WebKit itself.
class WebKitPasswordAutofillInjector final : public PasswordAutofillInjecting {
public:
    explicit WebKitPasswordAutofillInjector(std::shared_ptr<TabRegistry> tabRegistry);
    void inject(const PasswordCredential& credential, const std::string& password,
                const UUID& tabID, const std::string& formOrigin) override;

private:
    std::shared_ptr<TabRegistry> tabRegistry_;
};

} // namespace tavrin
