/*
 * Maps each terminal tab id to one shared session: session() calls the maker only when the id is
 * not found, and terminate() takes the entry out before ending the session, doing nothing for an
 * unknown id. The map holds a shared pointer, so a session lives on while no panel shows it.
 */
#include "Interface/Terminal/TerminalPTYRegistry.hpp"

namespace tavrin {

TerminalPTYRegistry::TerminalPTYRegistry(SessionMaker maker) : maker_(std::move(maker)) {}

std::shared_ptr<TerminalSessionHandle>
TerminalPTYRegistry::session(const std::string& id, const std::string& title, const URL& cwdURL,
                             const std::map<std::string, std::string>& environment)
{
    if (auto found = sessions_.find(id); found != sessions_.end()) {
        return found->second;
    }
    auto made = maker_(id, title, cwdURL, environment);
    // A maker that returns null leaves no entry, so the next request for this id calls it again.
    if (made) {
        sessions_.emplace(id, made);
    }
    return made;
}

std::shared_ptr<TerminalSessionHandle> TerminalPTYRegistry::existingSession(const std::string& id) const
{
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

bool TerminalPTYRegistry::hasSession(const std::string& terminalTabID) const
{
    return sessions_.contains(terminalTabID);
}

void TerminalPTYRegistry::terminate(const std::string& terminalTabID)
{
    auto found = sessions_.find(terminalTabID);
    if (found == sessions_.end()) {
        return;
    }
    // Forgotten first: whatever ending the shell sets off finds no half-ended entry.
    auto session = std::move(found->second);
    sessions_.erase(found);
    session->terminate();
}

} // namespace tavrin
