#pragma once

// The built-in themes and a colour comparison, for tests of what views derive from a theme.

#include "Application/ThemeService.hpp"

#include <gtest/gtest.h>

namespace tavrin::testing {

inline const ThemeSchema& darkTheme()
{
    return ThemeService::defaultThemes().at(0);
}

inline const ThemeSchema& lightTheme()
{
    return ThemeService::defaultThemes().at(1);
}

inline void expectColor(const Color& actual, const Color& expected)
{
    EXPECT_NEAR(actual.red, expected.red, 1e-9);
    EXPECT_NEAR(actual.green, expected.green, 1e-9);
    EXPECT_NEAR(actual.blue, expected.blue, 1e-9);
    EXPECT_NEAR(actual.opacity, expected.opacity, 1e-9);
}

} // namespace tavrin::testing
