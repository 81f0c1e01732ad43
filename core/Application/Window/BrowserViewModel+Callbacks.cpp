// The window's answers to its tab engines' reports (the two focus reports are in
// +Focus.cpp). Each report is one outermost operation of the window.

#include "Application/Window/BrowserViewModel.hpp"

namespace tavrin {

void BrowserViewModel::tabControllerDidChange(const Tab&)
{
    ChangeBatch::Scope operation(changeBatch_);
}

void BrowserViewModel::tabControllerDidReceivePasswordFormMessage(const PasswordFormMessage&)
{
    ChangeBatch::Scope operation(changeBatch_);
}

void BrowserViewModel::tabControllerDidRequestNewTab(const URL&)
{
    ChangeBatch::Scope operation(changeBatch_);
}

std::shared_ptr<BrowserEngine>
BrowserViewModel::tabControllerDidRequestPopup(const std::optional<URL>&,
                                               const std::shared_ptr<PopupConfiguration>&)
{
    ChangeBatch::Scope operation(changeBatch_);
    return nullptr;
}

void BrowserViewModel::tabControllerDidRouteExternalURL(const URL&, bool)
{
    ChangeBatch::Scope operation(changeBatch_);
}

void BrowserViewModel::tabControllerDidEmitDownload(const DownloadEvent&)
{
    ChangeBatch::Scope operation(changeBatch_);
}

void BrowserViewModel::tabControllerDidRequestPermission(
    const PermissionPrompt&, std::function<void(PermissionStatus)> decide)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (decide) {
        decide(PermissionStatus::denied);
    }
}

void BrowserViewModel::tabControllerDidRequestTavrinURL(const URL&)
{
    ChangeBatch::Scope operation(changeBatch_);
}

} // namespace tavrin
