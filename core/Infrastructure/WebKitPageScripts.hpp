#pragma once

// The text of the browser's page scripts. Each installed script is one immediately
// invoked function: a head that names its message handler, then a fixed body kept in
// core/Resources. Plain text here; WebKitEnvironment turns them into user scripts and
// chooses the script world each runs in.

#include "Domain/WebEditableFocusDescriptor.hpp"
#include "Support/UUID.hpp"

#include <string>
#include <string_view>

namespace tavrin {

struct WebKitPageScripts {
    // The global of the browser's script worlds that holds the tab id.
    static constexpr std::string_view tabIDGlobal = "__tavrinTabID";
    // The document event by which the console capture in the page's world hands each
    // diagnostic, as JSON text, to the diagnostics script in the browser's world.
    static constexpr std::string_view diagnosticEventName = "tavrin-diagnostic";

    // A JavaScript string literal (quoted and escaped) that reads back as `text`; the
    // empty literal "" when the text cannot be written as JSON (invalid UTF-8).
    static std::string javascriptStringLiteral(std::string_view text);

    // Installed scripts, built from their message names.
    static std::string focusTrackingScript(std::string_view messageName);       // document end
    static std::string passwordFormScript(std::string_view messageName);        // document end
    static std::string contextMenuTrackingScript(std::string_view messageName); // document end
    static std::string fullscreenTrackingScript(std::string_view messageName);  // document start
    static std::string diagnosticsScript(std::string_view messageName);         // document start
    // The page world's half of the diagnostics: the page's console and uncaught errors.
    static std::string diagnosticsCaptureScript(); // document start

    // The tab identity step for the browser's world: sets the tab id, then lets the
    // focus and fullscreen scripts post their state and the diagnostics script flush
    // what it queued before the id was known.
    static std::string tabIdentityScript(const UUID& tabID);
    // The same id for the password script's world, which has globals of its own.
    static std::string passwordWorldTabIdentityScript(const UUID& tabID);

    // Evaluated on request: focuses the element the descriptor remembers; its value is
    // a Boolean telling whether focus landed there.
    static std::string editableFocusRestorationScript(const WebEditableFocusDescriptor& descriptor);
};

} // namespace tavrin
