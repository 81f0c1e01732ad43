#pragma once

// The process-wide keeper of terminal tab shells: one session per terminal tab id, made on
// the first request (later requests get that same session whatever they pass) and ended
// only when the window model closes the tab. Hiding a panel or closing its window leaves
// the session running. Main thread only.
//
// The registry is generic over how a session is made, so its rules hold for any session;
// `shared()` is the one that makes real shells in terminal widgets (TerminalPTYSession).

#include "Application/Window/WindowPorts.hpp"
#include "Support/URL.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tavrin {

// What the registry needs of a session: a way to end its shell.
class TerminalSessionHandle {
public:
    virtual ~TerminalSessionHandle() = default;
    // Ends the shell and lets go of its pseudo-terminal; called once, by the registry.
    virtual void terminate() = 0;
};

class TerminalPTYRegistry : public TerminalSessions {
public:
    using SessionMaker = std::function<std::shared_ptr<TerminalSessionHandle>(
        const std::string& id, const std::string& title, const URL& cwdURL,
        const std::map<std::string, std::string>& environment)>;

    explicit TerminalPTYRegistry(SessionMaker maker);

    // The registry of real terminal sessions, made on first use.
    static const std::shared_ptr<TerminalPTYRegistry>& shared();

    // The session of the id; made from these values only when there is none yet.
    std::shared_ptr<TerminalSessionHandle>
    session(const std::string& id, const std::string& title, const URL& cwdURL,
            const std::map<std::string, std::string>& environment);
    // The session of the id when there is one.
    std::shared_ptr<TerminalSessionHandle> existingSession(const std::string& id) const;
    std::size_t count() const { return sessions_.size(); }

    bool hasSession(const std::string& terminalTabID) const override;
    void terminate(const std::string& terminalTabID) override;

private:
    SessionMaker maker_;
    std::map<std::string, std::shared_ptr<TerminalSessionHandle>> sessions_;
};

} // namespace tavrin
