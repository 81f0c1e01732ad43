#pragma once

// The window's clipboard port over the desktop's clipboard (GdkClipboard of the default
// display).

#include "Application/Window/WindowPorts.hpp"

typedef struct _GdkContentProvider GdkContentProvider;

namespace tavrin {

class GdkClipboardAdapter final : public Clipboard {
public:
    GdkClipboardAdapter() = default;
    ~GdkClipboardAdapter() override;
    GdkClipboardAdapter(const GdkClipboardAdapter&) = delete;
    GdkClipboardAdapter& operator=(const GdkClipboardAdapter&) = delete;

    // The text replaces whatever the clipboard held; nothing when no display is open
    // (the token then names nothing the clipboard holds).
    Token setText(const std::string& text) override;
    // Empties the clipboard while it still holds the very content the token's setText
    // put there: a later copy, in this process or another application, is left alone.
    void clearIfStillOurs(Token token) override;

private:
    Token lastToken_ = 0;
    Token currentToken_ = 0;
    GdkContentProvider* currentContent_ = nullptr; // our reference, for the comparison
};

} // namespace tavrin
