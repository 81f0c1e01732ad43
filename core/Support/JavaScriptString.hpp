#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// The text as a JavaScript string literal: its JSON encoding, with U+2028 and U+2029
// escaped and "</" written "<\/", so the literal reads the same in any script and in an
// HTML script element. Text that is not valid UTF-8 gives the empty literal `""`. Every
// value a page script receives from the browser enters it through this.
std::string javascriptStringLiteral(std::string_view text);

} // namespace tavrin
