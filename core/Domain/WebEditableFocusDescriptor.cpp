/*
 * Turns what a page script reports about its focused element into a descriptor, and writes and
 * reads that descriptor as JSON. Page data goes through fromMessageBody and fromDictionary, which
 * pass over values of the wrong kind, and then through the constructor, which cleans what is left.
 * Stored data comes back through fromJSON instead, which throws on a wrong kind and skips the
 * cleaning, so a saved descriptor is restored exactly as jsonObject wrote it.
 */
#include "Domain/WebEditableFocusDescriptor.hpp"

#include "Support/Text.hpp"

#include <cmath>
#include <limits>

namespace tavrin {

namespace {

// Trimming comes before the emptiness test, so "   " ends up absent instead of as an empty text.
// It also comes before the cut, so leading blanks don't use up the length: "  a " gives "a".
std::optional<std::string> normalizedText(std::optional<std::string> value)
{
    if (!value) {
        return std::nullopt;
    }
    std::string trimmed = text::trimmed(*value);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return text::graphemePrefix(trimmed, WebEditableFocusDescriptor::maximumTextLength);
}

// A missing key and a value that is not a string give the same result, none. The kind is tested
// first because get<std::string>() throws on other kinds, and page data must not throw here.
std::optional<std::string> textValue(const Json& dictionary, const char* key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A script number becomes an index; a fraction is cut off. Values no index can hold
// are skipped like any other non-number.
std::optional<int> pathIndex(const Json& element)
{
    if (element.is_number_integer()) {
        // Integers come in a signed and an unsigned form, and both pass the test above. A large
        // unsigned value read as int64_t could turn negative and slip past the range check, so it
        // is read and compared as unsigned.
        if (element.is_number_unsigned()) {
            const auto value = element.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                return std::nullopt;
            }
            return static_cast<int>(value);
        }
        const auto value = element.get<std::int64_t>();
        if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    if (element.is_number_float()) {
        const double value = std::trunc(element.get<double>());
        // Converting a NaN, an infinity or an out-of-range double to int is undefined, so the
        // range is tested before the cast. The fraction is already gone by then: 2.9 gives 2, -0.5
        // gives 0 and 3e9 gives none.
        if (!std::isfinite(value) || value > std::numeric_limits<int>::max() ||
            value < std::numeric_limits<int>::min()) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    return std::nullopt;
}

} // namespace

WebEditableFocusDescriptor::WebEditableFocusDescriptor(
    std::optional<std::string> tagName, std::optional<std::string> id,
    std::optional<std::string> name, std::optional<std::string> autocomplete,
    std::optional<std::string> type, std::vector<int> path, bool isContentEditable)
    : tagName(normalizedText(std::move(tagName))), id(normalizedText(std::move(id))),
      name(normalizedText(std::move(name))), autocomplete(normalizedText(std::move(autocomplete))),
      type(normalizedText(std::move(type))), isContentEditable(isContentEditable)
{
    // The parameters have the same names as the members and have been moved from by now, so this->
    // is needed here to reach the cleaned value.
    if (this->tagName) {
        this->tagName = text::uppercased(*this->tagName);
    }
    if (this->type) {
        this->type = text::lowercased(*this->type);
    }
    // The bare name is the parameter and this->path the member being filled. A dropped entry
    // leaves no gap: {0, -1, 3} becomes {0, 3}.
    for (int index : path) {
        if (index >= 0) {
            this->path.push_back(index);
        }
    }
}

WebEditableFocusDescriptor WebEditableFocusDescriptor::fromDictionary(const Json& dictionary)
{
    // A value that is no object still gives a descriptor, with no texts, an empty path and false.
    // A caller that must tell "no descriptor" from "an empty one" uses fromMessageBody.
    if (!dictionary.is_object()) {
        return WebEditableFocusDescriptor({}, {}, {}, {}, {}, {}, false);
    }
    std::vector<int> path;
    if (auto found = dictionary.find("path"); found != dictionary.end() && found->is_array()) {
        for (const Json& element : *found) {
            if (auto index = pathIndex(element)) {
                path.push_back(*index);
            }
        }
    }
    bool isContentEditable = false;
    // Just a real JSON boolean counts; 1 or "true" leaves the flag false.
    if (auto found = dictionary.find("isContentEditable");
        found != dictionary.end() && found->is_boolean()) {
        isContentEditable = found->get<bool>();
    }
    // Negative indexes get through pathIndex and are removed by this constructor, which also
    // cleans the raw texts.
    return WebEditableFocusDescriptor(
        textValue(dictionary, "tagName"), textValue(dictionary, "id"),
        textValue(dictionary, "name"), textValue(dictionary, "autocomplete"),
        textValue(dictionary, "type"), std::move(path), isContentEditable);
}

std::optional<WebEditableFocusDescriptor>
WebEditableFocusDescriptor::fromMessageBody(const Json& body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    // {"descriptor": {}} passes and gives a descriptor with nothing set, while {"descriptor":
    // null} gives none.
    auto found = body.find("descriptor");
    if (found == body.end() || !found->is_object()) {
        return std::nullopt;
    }
    return fromDictionary(*found);
}

Json WebEditableFocusDescriptor::jsonObject() const
{
    Json object = Json::object();
    object["path"] = path;
    object["isContentEditable"] = isContentEditable;
    json::setOptional(object, "tagName", tagName);
    json::setOptional(object, "id", id);
    json::setOptional(object, "name", name);
    json::setOptional(object, "autocomplete", autocomplete);
    json::setOptional(object, "type", type);
    return object;
}

WebEditableFocusDescriptor WebEditableFocusDescriptor::fromJSON(const Json& value)
{
    const Json& object = json::requireObject(value, "WebEditableFocusDescriptor");
    // Starts from the default constructor and assigns the members directly, because the other
    // constructor would trim, cut and change the case of the stored texts.
    WebEditableFocusDescriptor descriptor;
    const Json& path = json::requireValue(object, "path");
    if (!path.is_array()) {
        throw JSONDecodingError("Expected an array for key \"path\"");
    }
    for (const Json& element : path) {
        const std::int64_t index = json::asInteger(element, "path");
        // Checked before narrowing, so 3000000000 throws instead of wrapping to another index. A
        // negative index within the range of int is kept here, unlike in the normalising
        // constructor.
        if (index > std::numeric_limits<int>::max() || index < std::numeric_limits<int>::min()) {
            throw JSONDecodingError("Path index out of range");
        }
        descriptor.path.push_back(static_cast<int>(index));
    }
    descriptor.isContentEditable = json::requireBool(object, "isContentEditable");
    descriptor.tagName = json::optionalString(object, "tagName");
    descriptor.id = json::optionalString(object, "id");
    descriptor.name = json::optionalString(object, "name");
    descriptor.autocomplete = json::optionalString(object, "autocomplete");
    descriptor.type = json::optionalString(object, "type");
    return descriptor;
}

} // namespace tavrin
