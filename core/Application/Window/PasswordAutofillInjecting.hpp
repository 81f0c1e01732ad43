#pragma once

// Fills a revealed password into a tab's page. The window's default filler,
// WebKitPasswordAutofillInjector, goes through the tab's existing engine; tests substitute
// a recorder.

#include "Domain/PasswordModels.hpp"
#include "Support/UUID.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tavrin {

class PasswordAutofillInjecting {
public:
    virtual ~PasswordAutofillInjecting() = default;
    // A tab without a page, or whose page is no longer at `formOrigin` (the origin its
    // password form reported), is not filled. No error: `completion` (when given) hears,
    // at once or once the page has answered, whether the tab's page refused the login
    // (it went elsewhere, its form is gone, or a frame of another site is no longer drawn
    // as it was reported). A tab without a page refuses nothing. The password is not kept.
    virtual void inject(const PasswordCredential& credential, const std::string& password,
                        const UUID& tabID, const std::string& formOrigin,
                        std::function<void(bool refused)> completion = {}) = 0;
};

class TabRegistry;

// Fills through the engine the registry already has for the tab (it never makes one),
// which checks the page's origin before it fills. It reaches the page only through the
// registry, never WebKit itself.
class WebKitPasswordAutofillInjector final : public PasswordAutofillInjecting {
public:
    explicit WebKitPasswordAutofillInjector(std::shared_ptr<TabRegistry> tabRegistry);
    void inject(const PasswordCredential& credential, const std::string& password,
                const UUID& tabID, const std::string& formOrigin,
                std::function<void(bool refused)> completion = {}) override;

private:
    std::shared_ptr<TabRegistry> tabRegistry_;
};

} // namespace tavrin
