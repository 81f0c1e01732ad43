/*
 * Pins two popup decisions as tables of cases: the address a popup starts with, and whether a
 * requested address goes to the owner, to another application or nowhere. Each row passes its
 * inputs to a static PopupRules function and compares the answer, with no state carried between
 * rows.
 */
#include "Application/PopupRules.hpp"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Of the addresses tried, about:blank in either letter case starts without one, as a missing
// request does; about:srcdoc is passed on, so the rule does not cover the whole scheme.
TEST(PopupRulesTests, OnlyABlankPageStartsWithoutAnAddress)
{
    struct Case {
        std::optional<URL> request;
        std::optional<URL> initial;
    };
    const Case cases[] = {
        {URL::parse("https://example.com/login"), URL::parse("https://example.com/login")},
        {URL::parse("about:blank"), std::nullopt},
        {URL::parse("ABOUT:BLANK"), std::nullopt},
        {URL::parse("about:srcdoc"), URL::parse("about:srcdoc")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PopupRules::popupInitialURL(c.request), c.initial);
    }
}

TEST(PopupRulesTests, AnotherApplicationsAddressNeedsTheUsersGesture)
{
    using Outcome = PopupRules::Outcome;
    struct Case {
        std::optional<URL> request;
        bool routesExternally;
        bool gesture;
        Outcome outcome;
    };
    // The two mailto rows differ only in the gesture: with it the address is launched, without it
    // ignored. A missing address is still offered to the owner.
    const Case cases[] = {
        {URL::parse("mailto:a@example.com"), true, true, Outcome::launchExternally},
        {URL::parse("mailto:a@example.com"), true, false, Outcome::ignore},
        {URL::parse("https://example.com"), false, false, Outcome::offerToOwner},
        {std::nullopt, false, false, Outcome::offerToOwner},
        // Browser addresses the window's router takes need the gesture too; artifact
        // pages load in the popup like any page.
        {URL::parse("tavrin://open?url=https%3A%2F%2Fexample.com"), false, false, Outcome::ignore},
        {URL::parse("TAVRIN://panel/settings"), false, false, Outcome::ignore},
        {URL::parse("tavrin://open?url=https%3A%2F%2Fexample.com"), false, true,
         Outcome::offerToOwner},
        {URL::parse("tavrin://artifact/abc/index.html"), false, false, Outcome::offerToOwner},
        {URL::parse("tavrin://files/artifact/x"), false, false, Outcome::offerToOwner},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PopupRules::outcome(c.request, c.routesExternally, c.gesture), c.outcome);
    }
}

} // namespace
