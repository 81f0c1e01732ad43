#pragma once

// Copies of a damaged file kept beside it, each under a name of its own:
// "<name>.corrupt" first, then "<name>.corrupt-2" and onwards, numbered in the order they
// were made. A kept copy is never replaced, so every damaged start leaves its own.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::damagedCopies {

// "<file>.corrupt": the first copy's name, the others are numbered after it.
std::filesystem::path firstCopyName(const std::filesystem::path& file);

// The copies kept beside `file`, oldest first, with their numbers (the first is 1).
std::vector<std::pair<std::size_t, std::filesystem::path>>
keptCopies(const std::filesystem::path& file);

// Moves `item` (the damaged file itself, or a file holding its bytes) to the next copy
// name of `file`; false when it could not be moved.
bool moveAside(const std::filesystem::path& item, const std::filesystem::path& file);

// Keeps `bytes` as the next copy of `file`, unless a kept copy (of at most
// `maximumBytes`) holds the same bytes already: a start that could not save reads the
// same damaged bytes again. True when the bytes are kept.
bool keepBytes(const std::filesystem::path& file, const std::string& bytes, mode_t mode,
               std::size_t maximumBytes);

} // namespace tavrin::damagedCopies
