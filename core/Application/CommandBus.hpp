#pragma once

// One per window: maps every command to the window's handler and enable test, runs a
// command with its payload, and ranks the command table for the palette's text.

#include "Domain/Command.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin {

class CommandBus {
public:
    using Handler = std::function<void(const CommandPayload&)>;
    using Predicate = std::function<bool()>;

    // The window passes Command::defaults().
    explicit CommandBus(std::vector<Command> commands);

    CommandBus(const CommandBus&) = delete;
    CommandBus& operator=(const CommandBus&) = delete;

    // Replaces whatever handler and enable test were stored for the identifier. Without
    // an enable test the command is always enabled.
    void registerCommand(BrowserCommandID id, Handler handler);
    void registerCommand(BrowserCommandID id, Predicate predicate, Handler handler);

    // Throws CommandFailure (unknownCommand without a handler, disabled when the enable
    // test answers false); an error of the handler passes through unchanged.
    void execute(BrowserCommandID id, const CommandPayload& payload = {});

    const std::vector<Command>& commands() const { return commands_; }

    // The commands whose fields hold every word of the query, best first; ties keep the
    // table order. A query without words gives every command in table order.
    std::vector<Command> matching(std::string_view query) const;

    // The palette's tokenizer: lower-cased, split at everything that is not a letter,
    // mark or digit of any script, empty pieces dropped.
    static std::vector<std::string> tokens(std::string_view text);
    // The tokens joined with single blanks ("Pin / Unpin Tab" -> "pin unpin tab").
    static std::string normalized(std::string_view text);
    // A command's relevance for the query, or nothing when some token is in none of its
    // fields.
    static std::optional<int> score(const Command& command, const std::vector<std::string>& tokens,
                                    std::string_view normalizedQuery);

private:
    std::unordered_map<BrowserCommandID, Handler> handlers_;
    std::unordered_map<BrowserCommandID, Predicate> predicates_;
    std::vector<Command> commands_;
};

} // namespace tavrin
