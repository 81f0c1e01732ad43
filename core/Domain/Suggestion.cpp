/*
 * Converts suggestion kinds and section roles to and from their raw text; both directions read one
 * name table per enum, so a renamed entry changes both together.
 */
#include "Domain/Suggestion.hpp"

namespace tavrin {

std::string_view rawValue(SuggestionKind kind)
{
    return enumName(kind, suggestionKindNames);
}

std::optional<SuggestionKind> suggestionKind(std::string_view rawValue)
{
    return enumValue(rawValue, suggestionKindNames);
}

std::string_view rawValue(SuggestionSectionRole role)
{
    return enumName(role, suggestionSectionRoleNames);
}

std::optional<SuggestionSectionRole> suggestionSectionRole(std::string_view rawValue)
{
    return enumValue(rawValue, suggestionSectionRoleNames);
}

} // namespace tavrin
