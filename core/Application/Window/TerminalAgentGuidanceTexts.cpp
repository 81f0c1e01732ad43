// The two fixed texts an agent reads first: the managed block of "AGENTS.md" and the
// skill file. Neither may hold a line that starts with "# " after the first heading: a
// block whose END marker was lost is cleaned up to the next level-one heading.

#include "Application/Window/TerminalAgentGuidance.hpp"

namespace tavrin {

namespace {

// The BEGIN marker follows the opening parenthesis directly, so it is the block's very first text;
// a line break there would put an empty line ahead of it. The markers and the title are typed out
// here again, so they have to stay equal, character for character, to `beginMarker`, `endMarker`
// and `legacyHeading` in the header. Rewording, rewrapping or dropping a line means copying its
// old form into `retiredLines`: an older guide is only taken out when every line in it is known,
// so one forgotten line would leave that guide standing in the person's file.
constexpr std::string_view guidance = R"GUIDANCE(<!-- BEGIN TAVRIN AGENT GUIDANCE -->

# Agents Guide For Tavrin Terminal

This workspace is used from the Terminal work panel built into the Tavrin browser. The
live browser can be inspected and controlled through the `tavrin` command-line client.
Prefer precise, JSON-oriented commands, and keep every change to the browser explicit.

## First Steps

- Read `.tavrin/skills/tavrin-browser-agent/SKILL.md`.
- Run `./.tavrin/bin/tavrin browser state --json` to understand the current window.
- Run `./.tavrin/bin/tavrin browser capabilities --json` to discover the supported tools.
- Run `./.tavrin/bin/tavrin browser user-agent --json` when search engines behave
  unexpectedly.
- Run `./.tavrin/bin/tavrin tabs list --json` before acting on tabs.
- The command-line client's own folder comes first in the terminal's `PATH` (put there
  again after the shell's login files have run), so a plain `tavrin` reaches the browser.
  The local wrapper `.tavrin/bin/tavrin` is not on `PATH`: call it by its path. It reads
  `.tavrin/agent.env`, so it reaches the browser even for nested coding agents that drop
  custom environment variables.
- When a plain `tavrin ...` reports "Tavrin is not running", retry the same command as
  `./.tavrin/bin/tavrin ...`.
- Use `--id active` only when the user clearly means the focused tab.
- Prefer read-only commands to DOM click and type actions.
- After every navigation or page action, run
  `./.tavrin/bin/tavrin tab wait --id active --state meaningful --timeout 10000` or
  `./.tavrin/bin/tavrin page observe --id active --json` before deciding whether it worked.
- After `act click/fill/type/select/press`, inspect `confidence.level` and
  `confidence.reasons`. Treat `low` or `unknown` confidence as unverified, and run
  `page observe` or `page inspect` before reporting success.
- Use `page inspect` for blank, blocked or broken pages and for actions without a visible
  effect: it reports landmarks, controls, forms, blocking signals and a recovery plan.
- After sensitive actions, run
  `page verify --goal follow|unfollow|submit|navigate|page_loaded --target ...` and treat
  `unverified`, `unknown`, `blocked` or `needs_user` as not completed.
- For research, open sources with `research open` or `research open-many` into one
  research group, write the result as Markdown or HTML, and register it as an artifact.
- A source that shows a CAPTCHA or another human check counts as `captcha_required`: tell
  the user, and switch to another search engine (Brave Search, DuckDuckGo or Bing) or to
  direct sources.
- Some commands return an `activity` object: the browser also showed a hint or a card in
  the window. Mention important activity to the user: updated artifacts, blocked pages,
  low-confidence actions, screenshots, CAPTCHA, rate limits and site errors.
- `artifact create/update`, `research open-many`, screenshots, page overlays and
  annotations, and risky or failed actions may create activity cards with the actions
  Open, Show, Pin or Copy Details.

## Useful Commands

```bash
./.tavrin/bin/tavrin browser capabilities --json
./.tavrin/bin/tavrin browser user-agent --json
./.tavrin/bin/tavrin browser state --json
./.tavrin/bin/tavrin tabs list --json
./.tavrin/bin/tavrin tab active --json
./.tavrin/bin/tavrin research open https://example.com --group "Research"
./.tavrin/bin/tavrin research open-many --file links.json --group "Research"
./.tavrin/bin/tavrin tab wait --id active --state meaningful --timeout 10000
./.tavrin/bin/tavrin page observe --id active --json
./.tavrin/bin/tavrin page inspect --id active --json
./.tavrin/bin/tavrin page verify --id active --goal follow --target @handle
./.tavrin/bin/tavrin page errors --id active --json
./.tavrin/bin/tavrin page text --id active
./.tavrin/bin/tavrin page html --id active --max-bytes 50000
./.tavrin/bin/tavrin page snapshot --id active --format a11y-json
./.tavrin/bin/tavrin page reader --id active --format markdown
./.tavrin/bin/tavrin dom query --id active "button" --json
./.tavrin/bin/tavrin act click --id active --ref e2 --wait meaningful
./.tavrin/bin/tavrin act fill --id active --ref e4 "search text"
./.tavrin/bin/tavrin page replace-text --id active --ref e8 --file translated.md
./.tavrin/bin/tavrin page annotate --id active --ref e8 --markdown-file note.md
./.tavrin/bin/tavrin page overlay --id active --html-file overlay.html --placement side
./.tavrin/bin/tavrin artifact create --title "Research Result" --file result.md --type markdown --open split
./.tavrin/bin/tavrin artifact update artifact-id --file result.md
./.tavrin/bin/tavrin artifact create --title "Interactive Result" --file result.html --type html --open split
./.tavrin/bin/tavrin link open https://example.com --disposition split
```

## Environment

The terminal is prepared with:

- `TAVRIN_AGENT_SOCKET`
- `TAVRIN_AGENT_TOKEN`
- `TAVRIN_AGENT_HOST`
- `TAVRIN_AGENT_PORT`
- `TAVRIN_WINDOW_ID`
- `TAVRIN_ACTIVE_TAB_ID`
- `TAVRIN_TERMINAL_ID`
- `TAVRIN_CLI_PATH`
- `TAVRIN_ATTACHMENTS_DIR`

An image pasted into the terminal is stored in `.tavrin/attachments/`, and its
shell-escaped path is typed in. Such paths are local files: an agent may inspect them or
pass them to vision-capable tools.

When the browser is closed, or the token or the socket is unavailable, the client returns
a structured error. Never invent browser state.

## Safety

- Do not close tabs, navigate, click, type or submit forms unless the user asked for it or
  the task clearly requires it.
- Request large HTML with an explicit `--max-bytes` limit.
- `nodeId` values from snapshots are ephemeral: take a new snapshot after navigation,
  reload or DOM changes.
- `ref` values are ephemeral too. Work in the loop
  `state -> snapshot -> act -> wait meaningful -> observe -> inspect if unhealthy -> verify`.
- A reply of `clicked` or `filled` alone proves nothing. Prefer evidence such as
  `navigation_detected`, `target_text_changed`, `target_disappeared`,
  `modal_or_dialog_visible`, or a final `observe` state that matches the user's intent.
- Before reporting that a page is blocked, cite evidence from `page inspect`:
  `health.status`, `blockingSignals`, visible error text, the top visible text blocks.
- For follow, unfollow, submit, delete, purchase and post flows, run `page verify` before
  reporting success. When the result is not `verified`, explain the evidence, and stop or
  ask before retrying.
- Prefer research groups to one split per source; splits are for comparing the final
  artifact with its sources.
- When reader, snapshot or observe output reports `blockedSource` or `captcha_required`,
  tell the user when their intervention is needed and move to another source.
- When `health.status == rate_limited`, stop rapid retries on that domain: wait, switch
  source, or ask the user.
- `tavrin://` links serve only allow-listed local actions (opening tabs and research
  groups, artifacts, the terminal, highlights), never shell commands or raw scripts.
- When working on the browser's own source code, run `make test` for what changed.

<!-- END TAVRIN AGENT GUIDANCE -->
)GUIDANCE";

// The front matter has to open the file, so its three dashes follow the parenthesis with nothing
// between. The `name` value equals the folder in the path that the guidance block tells agents to
// read, `.tavrin/skills/tavrin-browser-agent/SKILL.md`; renaming one means renaming the other.
// `description` is a plain YAML value on one line, so a colon followed by a space inside it would
// break the parse. There are no markers because the whole file belongs to the browser, and for the
// same reason a reworded line needs no entry in `retiredLines`. Several commands also appear in
// the block, so a changed client command has to be edited in both texts.
constexpr std::string_view skill = R"SKILL(---
name: tavrin-browser-agent
description: Use the Tavrin CLI from the integrated terminal to inspect and control browser tabs, page snapshots, DOM refs, page overlays, and Markdown/HTML artifacts.
---

# Tavrin Browser Agent

Use this skill when a user asks to understand or interact with the page currently open in
the Tavrin browser.

## Workflow

1. Start with `./.tavrin/bin/tavrin browser capabilities --json`.
2. Read the window's state with `./.tavrin/bin/tavrin browser state --json`.
3. Check `./.tavrin/bin/tavrin browser user-agent --json` when a search engine misbehaves.
4. Confirm the active tab with `./.tavrin/bin/tavrin tab active --json`.
5. Classify the page with `./.tavrin/bin/tavrin page observe --id active --json`: loading,
   blank, CAPTCHA, login wall, site errors or healthy.
6. For blank or broken pages, run `./.tavrin/bin/tavrin page inspect --id active --json`
   and `page errors`.
7. After sensitive actions, run
   `./.tavrin/bin/tavrin page verify --id active --goal follow --target @handle`; anything
   but `verified` counts as not completed.
8. For articles, use `./.tavrin/bin/tavrin page reader --id active --format markdown`.
9. For element references, use
   `./.tavrin/bin/tavrin page snapshot --id active --format a11y-json`.
10. Act with `./.tavrin/bin/tavrin act click/fill/type --ref eN --wait meaningful`, then
    inspect `confidence.level` and `confidence.reasons`, observe or inspect, and verify.
11. Open research sources with `./.tavrin/bin/tavrin research open <url> --group "Research"`
    or `./.tavrin/bin/tavrin research open-many --file links.json --group "Research"`.
12. For final results, write a Markdown or HTML file and run
    `./.tavrin/bin/tavrin artifact create --title "..." --file result.md --type markdown --open split`.

## Rules

- Prefer JSON output.
- When a plain `tavrin ...` reports "Tavrin is not running", retry through
  `./.tavrin/bin/tavrin ...`.
- When an agent sandbox blocks the Unix socket, the client falls back to the local TCP
  agent at `TAVRIN_AGENT_HOST:TAVRIN_AGENT_PORT`.
- Use explicit tab ids for work across several tabs.
- Use research groups instead of splitting every result.
- Treat `active` as a convenience alias, not as a durable reference.
- Query again after navigation or reload: snapshot references are ephemeral.
- On `captcha_required` the browser notifies the user: pause that source and use another.
- On `rate_limited`, stop rapid retries on that domain.
- On `blockedSource`, move to another source instead of solving CAPTCHA or login-wall
  flows.
- Claim success of a sensitive action only on high `act` confidence or on an `observe`
  that verifies the final state.
- Markdown artifacts render as safe reader documents; HTML artifacts are only for
  interactive, sandboxed output.
- Keep actions reversible when possible.
- Run no raw JavaScript unless the browser adds an explicit, permissioned tool for it.
- Use `tavrin://` links only for safe allow-listed actions: opening URLs and research
  groups, artifacts, the terminal, highlights.
)SKILL";

// Lines that earlier builds wrote into the block and the current block no longer holds.
// An older guide left in a person's file is told from their own text line by line, so
// every wording ever written stays here.
constexpr std::string_view retiredLines[] = {
    "- The local wrapper's folder `.tavrin/bin` and the command-line client's own folder come",
    "  first in `PATH`, so a plain `tavrin` reaches the browser even for nested coding agents",
    "  that drop custom environment variables.",
};

} // namespace

// Answers one entry per physical line, not per sentence: the single retired bullet about `PATH`
// was wrapped over three lines and therefore gives three entries. An entry holds the line without
// its line feed but with its indentation, so the second and third begin with two spaces; trimming
// them would make them differ from what stands in people's files. Together with the lines of
// `guidanceBlock()` these are the wordings by which `legacyGuideIn` can tell a guide's own lines
// from the person's. A line that is still in the current block needs no entry here.
std::span<const std::string_view> TerminalAgentGuidance::retiredGuidanceLines()
{
    // The array converts to a span that takes its length from the array's type, now 3, so a new
    // entry is counted without any other edit, and the header need not state a size. Nothing is
    // copied: the span points at the array itself, which lives as long as the program, so callers
    // may keep it.
    return retiredLines;
}

// Gives the block with both markers and one line feed after the END marker, so it can be placed
// last in a file without adding a line ending. The text holds no folder, socket, token or window
// id; its commands use the relative path `./.tavrin/bin/tavrin`, which resolves only from the
// prepared folder itself. The block is therefore the same for each folder, and an "AGENTS.md" that
// is already up to date does not change from one launch to the next.
std::string_view TerminalAgentGuidance::guidanceBlock()
{
    // Hands out a view of the literal, without allocating. The constant is initialized at compile
    // time and is never written, so calls from the guidance queue need no lock, and a call made
    // while other static objects are still being set up already sees the full text.
    return guidance;
}

// Gives the complete contents of the skill file, front matter included and ending with a line
// feed. In contrast to the block, which is merged into a file the person may also write in, this
// text stands for the file as a whole: an edit made to the installed copy makes it differ, and the
// next installation that gets as far as this file puts this text back.
std::string_view TerminalAgentGuidance::skillText()
{
    // The constant is local to this source file, so this accessor is the way other code reaches
    // it, and a change of wording recompiles this file alone. The view stays valid for the whole
    // run; its length comes from the literal, which must hold no zero character, since the text
    // would end there.
    return skill;
}

} // namespace tavrin
