#include "Application/CommandBus.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <unordered_map>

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
    text::forEachAlphanumericRun(text::lowercased(text), [&pieces](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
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

namespace {

// A command's fields as the ranking reads them: each normalized once per ranking.
struct NormalizedCommand {
    std::string title;
    std::string subtitle;
    std::string category;
    std::string identifier;
    std::vector<std::string> keywords;

    explicit NormalizedCommand(const Command& command)
        : title(CommandBus::normalized(command.title)),
          subtitle(CommandBus::normalized(command.subtitle)),
          category(CommandBus::normalized(rawValue(command.category))),
          identifier(CommandBus::normalized(rawValue(command.id)))
    {
        keywords.reserve(command.keywords.size());
        for (const std::string& keyword : command.keywords) {
            keywords.push_back(CommandBus::normalized(keyword));
        }
    }

    bool anyKeyword(const auto& test) const { return std::ranges::any_of(keywords, test); }

    bool holds(std::string_view token) const
    {
        return contains(title, token) || contains(subtitle, token) ||
               contains(category, token) || contains(identifier, token) ||
               anyKeyword([&](const std::string& k) { return contains(k, token); });
    }

    // What one occurrence of a token adds to the score. A command that closes tabs is
    // weighed by its title and identifier alone.
    int tokenScore(std::string_view token, bool closesTabs = false) const
    {
        int total = 0;
        if (beginsWith(title, token)) {
            total += 20;
        }
        if (contains(title, token)) {
            total += 10;
        }
        if (closesTabs) {
            return contains(identifier, token) ? total + 2 : total;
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
        return total;
    }

    bool titleHoldsEvery(const std::vector<std::string_view>& tokens) const
    {
        return std::ranges::all_of(tokens,
                                   [&](std::string_view token) { return contains(title, token); });
    }

    int queryScore(std::string_view normalizedQuery, bool closesTabs) const
    {
        // A keyword that is the whole query names the command as its title would
        // ("split" names Open Split View); a command that closes tabs is named only by
        // its title.
        if (title == normalizedQuery ||
            (!closesTabs && anyKeyword([&](const std::string& k) { return k == normalizedQuery; }))) {
            return 100;
        }
        if (beginsWith(title, normalizedQuery)) {
            return 40;
        }
        if (contains(title, normalizedQuery)) {
            return 25;
        }
        return 0;
    }
};

// The commands that close tabs, which the palette never puts first by accident.
bool closesTabs(BrowserCommandID id)
{
    switch (id) {
    case BrowserCommandID::closeTab:
    case BrowserCommandID::closeOtherTabsInGroup:
    case BrowserCommandID::closeTabsToRight:
    case BrowserCommandID::closeActiveTerminal:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<int> CommandBus::score(const Command& command, const std::vector<std::string>& tokens,
                                     std::string_view normalizedQuery)
{
    const NormalizedCommand fields(command);
    for (const std::string& token : tokens) {
        if (!fields.holds(token)) {
            return std::nullopt;
        }
    }
    const bool closing = closesTabs(command.id);
    int total = fields.queryScore(normalizedQuery, closing);
    for (const std::string& token : tokens) {
        total += fields.tokenScore(token, closing);
    }
    return total;
}

std::vector<Command> CommandBus::matching(std::string_view query) const
{
    // A pasted query can be megabytes and hundreds of thousands of words. Each distinct
    // word is weighed once (a repeated one counts as often as it comes), and the commands
    // that lack a word drop out as the words come: once none is left, the rest of the
    // query is not read. The outcome is the score of every token, as `score` gives it.
    std::vector<NormalizedCommand> fields;
    fields.reserve(commands_.size());
    for (const Command& command : commands_) {
        fields.emplace_back(command);
    }
    std::vector<std::size_t> candidates(commands_.size());
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        candidates[index] = index;
    }
    const std::string lowered = text::lowercased(query);
    std::unordered_map<std::string_view, std::size_t> counts;
    std::vector<std::string_view> distinct;
    std::string normalizedQuery;
    text::forEachAlphanumericRun(lowered, [&](std::string_view token) {
        if (!normalizedQuery.empty()) {
            normalizedQuery += ' ';
        }
        normalizedQuery += token;
        auto [entry, isNew] = counts.try_emplace(token, 0);
        ++entry->second;
        if (isNew) {
            distinct.push_back(token);
            std::erase_if(candidates,
                          [&](std::size_t index) { return !fields[index].holds(token); });
        }
        return !candidates.empty();
    });
    if (distinct.empty()) {
        return commands_;
    }

    // The commands whose title holds every typed word come first, then those found by
    // subtitle, keyword or category alone; within each, a command that closes tabs goes
    // after the others unless its title begins with what was typed ("close tab"), so that
    // ↓ and Return never close tabs by a word the person did not read on the row.
    struct Ranked {
        std::size_t index;
        int band;
        bool demoted;
        int score;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (const std::size_t index : candidates) {
        const bool closing = closesTabs(commands_[index].id);
        int total = fields[index].queryScore(normalizedQuery, closing);
        for (const std::string_view token : distinct) {
            total += static_cast<int>(counts[token]) * fields[index].tokenScore(token, closing);
        }
        ranked.push_back({index, fields[index].titleHoldsEvery(distinct) ? 0 : 1,
                          closing && !beginsWith(fields[index].title, normalizedQuery), total});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.band != b.band) {
            return a.band < b.band;
        }
        if (a.demoted != b.demoted) {
            return !a.demoted;
        }
        return a.score > b.score;
    });

    std::vector<Command> result;
    result.reserve(ranked.size());
    for (const Ranked& entry : ranked) {
        result.push_back(commands_[entry.index]);
    }
    return result;
}

} // namespace tavrin
