#include "Application/CommandBus.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

CommandBus::CommandBus(std::vector<Command> commands) : commands_(std::move(commands)) {}

void CommandBus::registerCommand(BrowserCommandID id, Handler handler)
{
    registerCommand(
        id, [] { return true; }, std::move(handler));
}

void CommandBus::registerCommand(BrowserCommandID id, Predicate predicate, Handler handler)
{
    handlers_[id] = std::move(handler);
    predicates_[id] = std::move(predicate);
}

void CommandBus::execute(BrowserCommandID id, const CommandPayload& payload)
{
    const auto handler = handlers_.find(id);
    if (handler == handlers_.end()) {
        throw CommandFailure::unknownCommand(id);
    }
    if (const auto predicate = predicates_.find(id);
        predicate != predicates_.end() && predicate->second && !predicate->second()) {
        throw CommandFailure::disabled(id);
    }
    // A copy, so that a handler that registers again for its own identifier does not
    // destroy the function it is running in.
    const Handler run = handler->second;
    run(payload);
}

std::vector<std::string> CommandBus::tokens(std::string_view text)
{
    std::vector<std::string> pieces;
    std::u32string piece;
    for (char32_t c : text::codePoints(text::lowercased(text))) {
        if (text::isAlphanumeric(c)) {
            piece.push_back(c);
        } else if (!piece.empty()) {
            pieces.push_back(text::fromCodePoints(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) {
        pieces.push_back(text::fromCodePoints(piece));
    }
    return pieces;
}

std::string CommandBus::normalized(std::string_view text)
{
    return text::join(tokens(text), " ");
}

namespace {

bool contains(std::string_view haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string_view::npos;
}

// A prefix that ends inside a character (a base letter whose combining mark follows)
// is not a prefix of whole characters.
bool beginsWith(std::string_view text, std::string_view prefix)
{
    if (!text::startsWith(text, prefix)) {
        return false;
    }
    if (text.size() == prefix.size()) {
        return true;
    }
    const std::u32string next = text::codePoints(text.substr(prefix.size(), 4));
    return next.empty() || !(text::isMark(next.front()) || next.front() == U'\u200D');
}

} // namespace

std::optional<int> CommandBus::score(const Command& command, const std::vector<std::string>& tokens,
                                     std::string_view normalizedQuery)
{
    const std::string title = normalized(command.title);
    const std::string subtitle = normalized(command.subtitle);
    const std::string category = normalized(rawValue(command.category));
    const std::string identifier = normalized(rawValue(command.id));
    std::vector<std::string> keywords;
    keywords.reserve(command.keywords.size());
    for (const std::string& keyword : command.keywords) {
        keywords.push_back(normalized(keyword));
    }

    const auto anyKeyword = [&](auto test) {
        return std::any_of(keywords.begin(), keywords.end(), test);
    };

    for (const std::string& token : tokens) {
        const bool found = contains(title, token) || contains(subtitle, token) ||
                           contains(category, token) || contains(identifier, token) ||
                           anyKeyword([&](const std::string& k) { return contains(k, token); });
        if (!found) {
            return std::nullopt;
        }
    }

    int total = 0;
    if (title == normalizedQuery) {
        total = 100;
    } else if (beginsWith(title, normalizedQuery)) {
        total = 40;
    } else if (contains(title, normalizedQuery)) {
        total = 25;
    }

    for (const std::string& token : tokens) {
        if (beginsWith(title, token)) {
            total += 20;
        }
        if (contains(title, token)) {
            total += 10;
        }
        if (anyKeyword([&](const std::string& k) { return k == token; })) {
            total += 14;
        } else if (anyKeyword([&](const std::string& k) { return contains(k, token); })) {
            total += 9;
        }
        if (contains(subtitle, token)) {
            total += 4;
        }
        if (contains(category, token)) {
            total += 3;
        }
        if (contains(identifier, token)) {
            total += 2;
        }
    }
    return total;
}

std::vector<Command> CommandBus::matching(std::string_view query) const
{
    const std::vector<std::string> queryTokens = tokens(query);
    if (queryTokens.empty()) {
        return commands_;
    }
    const std::string normalizedQuery = text::join(queryTokens, " ");

    struct Ranked {
        std::size_t index;
        int score;
    };
    std::vector<Ranked> ranked;
    for (std::size_t index = 0; index < commands_.size(); ++index) {
        if (const auto value = score(commands_[index], queryTokens, normalizedQuery)) {
            ranked.push_back({index, *value});
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.score > b.score; });

    std::vector<Command> result;
    result.reserve(ranked.size());
    for (const Ranked& entry : ranked) {
        result.push_back(commands_[entry.index]);
    }
    return result;
}

} // namespace tavrin
