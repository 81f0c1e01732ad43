// Saved passwords: the save prompt after a form is submitted, autofill candidates and
// filling, the saved credentials list, and moving passwords in and out as CSV.

#include "Application/Window/BrowserViewModel.hpp"

namespace tavrin {

void BrowserViewModel::refreshAutofillCandidatesForFocusedTab()
{
}

} // namespace tavrin
