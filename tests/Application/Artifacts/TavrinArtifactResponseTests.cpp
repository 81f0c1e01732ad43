// The artifact registry (ids, discovery) and what "tavrin://artifact/..." addresses answer,
// on temporary folders.

#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Application/Artifacts/TavrinArtifactResponse.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace tavrin {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// Ids are matched by case as well as by shape: the prefix, then upper-case hex digits in groups of
// 8, 4, 4, 4 and 12. The same digits in lower case are one of the refused ids below.
const std::string artifactID = "artifact-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// The parse result is dereferenced unchecked, so only text that URL::parse accepts may be passed
// in.
URL address(const std::string& text)
{
    return *URL::parse(text);
}

// GoogleTest builds a new fixture for each test, so each starts with its own three temporary
// folders and a registry that has registered nothing. Artifacts under `first` and `second` can be
// discovered. Those under `outside` can be found only after being registered or through a kept
// place.
class TavrinArtifactResponseTests : public ::testing::Test {
protected:
    // The order of the returned list is the order of preference, so `first` wins when both folders
    // hold the same id. The function captures `this`, which ties the registry to the lifetime of
    // this fixture.
    TavrinArtifactResponseTests()
        : registry([this] { return std::vector<std::filesystem::path>{first.path(), second.path()}; })
    {
    }

    // An artifact of the type with its index holding `bytes`, under the base.
    std::filesystem::path makeArtifact(const TemporaryDirectory& base, const std::string& id,
                                       const std::string& index, const std::string& bytes)
    {
        // Taking the path from the registry itself keeps the planted layout equal to the one it
        // searches, so a change of layout needs no change here.
        const auto folder = TavrinArtifactRegistry::artifactFolder(base.path(), id);
        std::filesystem::create_directories(folder);
        writeFile(folder / index, bytes);
        return folder;
    }

    // An empty result stands for a 404. The lookup goes through the fixture's registry, so an
    // artifact discovered by one call stays registered for later calls in the same test.
    std::optional<TavrinArtifactAnswer> answer(const std::string& url)
    {
        return TavrinArtifactResponse::response(address(url), registry);
    }

    // The folders must stay declared above the registry. Members are built in this order and
    // destroyed in reverse, so the folders exist for as long as the registry and its function can
    // ask for them.
    TemporaryDirectory first;
    TemporaryDirectory second;
    TemporaryDirectory outside;
    TavrinArtifactRegistry registry;
};

TEST_F(TavrinArtifactResponseTests, OnlyIdsOfTheBrowsersOwnFormAreLookedUp)
{
    // Ties the maker of ids to the check on them: an id the check refused could never be looked up
    // again.
    EXPECT_TRUE(TavrinArtifactRegistry::isArtifactID(TavrinArtifactRegistry::makeArtifactID()));
    const std::vector<std::string> refused = {
        "artifact-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", // lower case
        "artifact-..",
        "..",
        "artifact-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9/../x",
        "artifact-0F1E2D3C4B5A49788695A4B3C2D1E0F9",
        "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
        "artifact-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9x",
        "",
    };
    // A folder planted under the name still is not found.
    for (const std::string& id : refused) {
        EXPECT_FALSE(TavrinArtifactRegistry::isArtifactID(id)) << id;
        // Only names that make one ordinary folder are planted. An empty id would name the parent
        // folder, ".." the one above it, and a slash would reach into other folders. "artifact-.."
        // is planted, since dots are special only when they are the whole component.
        if (!id.empty() && id.find('/') == std::string::npos && id != "..") {
            makeArtifact(first, id, "index.html", "planted");
        }
        // For the planted ids a complete index is on disk, so the lookup can come back empty only
        // because the form of the id was refused.
        EXPECT_FALSE(registry.artifact(id)) << id;
    }
}

TEST_F(TavrinArtifactResponseTests, DiscoveryPrefersTheFirstBaseAndTheHTMLIndex)
{
    // Three candidates exist for one id. The one in `second` is made first, so neither the order
    // of creation nor a search that starts at the wrong base can give the expected answer.
    makeArtifact(second, artifactID, "index.md", "# second");
    makeArtifact(first, artifactID, "index.md", "# first");
    const auto folder = makeArtifact(first, artifactID, "index.html", "<p>first</p>");

    const auto found = registry.artifact(artifactID);
    ASSERT_TRUE(found);
    // No title was kept for this artifact, so the title falls back to the id, which is why the id
    // appears twice.
    EXPECT_EQ(*found, (TavrinRegisteredArtifact{artifactID, artifactID, "html",
                                                URL::fileURL(folder / "index.html")}));

    // Registered now: removing the file does not make it forget the artifact.
    std::filesystem::remove(folder / "index.html");
    // The folder still holds index.md, so a new discovery would answer with type "markdown".
    // Equality with the earlier result shows that the registered entry is used as it was.
    EXPECT_EQ(registry.artifact(artifactID), found);

    const std::string other = "artifact-11111111-2222-4333-8444-555555555555";
    makeArtifact(second, other, "index.md", "x");
    // `first` has no folder for this id, so the search has to go on to `second`, and with no HTML
    // index there it has to settle for the Markdown one.
    const auto markdown = registry.artifact(other);
    ASSERT_TRUE(markdown);
    EXPECT_EQ(markdown->type, "markdown");
    EXPECT_EQ(markdown->filePath(), TavrinArtifactRegistry::artifactFolder(second.path(), other) / "index.md");
    // Well formed, but differing from `other` in its first digit and planted nowhere, so it passes
    // the check on form and fails in the search.
    EXPECT_FALSE(registry.artifact("artifact-21111111-2222-4333-8444-555555555555"));
}

// The later fields default to none, so a refused address needs only its name, its URL and an empty
// type.
struct AnswerCase {
    const char* name;
    std::string url;
    std::optional<std::string> mimeType; // none: no answer (404)
    // Compared for each answered case, unlike the two fields below: none here means the answer
    // must carry no encoding, not that the check is skipped.
    std::optional<std::string> encoding = std::nullopt;
    std::optional<std::string> bytes = std::nullopt;   // checked when given
    std::optional<std::string> contains = std::nullopt; // checked when given
};

TEST_F(TavrinArtifactResponseTests, AddressesAnswerTheirFileOrNothing)
{
    const std::string html = "artifact-AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    const auto htmlFolder = makeArtifact(first, html, "index.html", "<h1>as is</h1>");
    // These eight bytes include one above 0x7F and a CR LF pair, so reading the file as text or
    // translating its line ends would change them and fail the comparison of bytes.
    writeFile(htmlFolder / "image.png", std::string("\x89PNG\r\n\x1a\n", 8));
    writeFile(htmlFolder / "notes.txt", "plain");
    writeFile(htmlFolder / "page.md", "# inner *md*");
    writeFile(htmlFolder / "page.markdown", "# kept");
    std::filesystem::create_directories(htmlFolder / "sub");
    writeFile(htmlFolder / "sub" / "style.css", "p{}");
    // A sibling whose name begins with the id, and a file outside every artifact.
    const auto sibling = htmlFolder.parent_path() / (html + "-x");
    std::filesystem::create_directories(sibling);
    writeFile(sibling / "secret.txt", "sibling");
    writeFile(outside / "secret.txt", "outside");
    // The path of the link lies inside the artifact's folder and only its target lies outside, so
    // comparing path text is not enough to refuse it. The linked folder on the next line is the
    // same case one level up.
    std::filesystem::create_symlink(outside / "secret.txt", htmlFolder / "link.txt");
    std::filesystem::create_symlink(outside.path(), htmlFolder / "linked-folder");
    // The counterpart to the two links above: its target stays inside the folder, so refusing
    // links altogether would fail the case that follows it.
    std::filesystem::create_symlink(htmlFolder / "notes.txt", htmlFolder / "inner-link.txt");
    // Opening a FIFO for reading normally blocks until a writer comes, so an answer that opened
    // the file before looking at its kind could hang here instead of failing.
    ASSERT_EQ(::mkfifo((htmlFolder / "pipe.txt").c_str(), 0600), 0);

    const std::string md = "artifact-BBBBBBBB-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    makeArtifact(first, md, "index.md", "# Heading\n\n<script>x</script>");
    // Registered by hand to give it a title with characters that HTML must escape. Discovery alone
    // would have used the id as the title.
    registry.registerArtifact(md, "Plans <A & B>", "markdown",
                              URL::fileURL(TavrinArtifactRegistry::artifactFolder(first.path(), md) /
                                           "index.md"));
    const std::string bad = "artifact-CCCCCCCC-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so decoding has to fail. The expected
    // result is still an answer, a page with an empty main element, and not a 404.
    makeArtifact(first, bad, "index.md", "\xff\xfe not utf-8");

    const std::string base = "tavrin://artifact/";
    // The refused paths mostly name things that exist, so a refusal is not just a missing file.
    // For example, "..%2F" + md + "%2Findex.md" decodes to the index of the neighbouring artifact
    // made above, and "sub%2F.." decodes to the artifact's own folder, which is no file to serve.
    const std::vector<AnswerCase> cases = {
        {"id alone serves the HTML index as is", base + html, "text/html", std::nullopt,
         "<h1>as is</h1>"},
        {"id with a slash", base + html + "/", "text/html", std::nullopt, "<h1>as is</h1>"},
        {"host in any case", "tavrin://ARTIFACT/" + html, "text/html"},
        {"an image beside the index", base + html + "/image.png", "image/png", std::nullopt,
         std::string("\x89PNG\r\n\x1a\n", 8)},
        {"a text file", base + html + "/notes.txt", "application/octet-stream", std::nullopt,
         "plain"},
        {"a file in a subfolder", base + html + "/sub/style.css", "text/css"},
        {"escaped components are decoded", base + html + "/sub%2Fstyle.css", "text/css"},
        {"an .md file is rendered", base + html + "/page.md", "text/html", "utf-8", std::nullopt,
         "<h1>inner <em>md</em></h1>"},
        {"a .markdown file that is not the index is not", base + html + "/page.markdown",
         "application/octet-stream", std::nullopt, "# kept"},
        {"a link to a file inside is followed", base + html + "/inner-link.txt",
         "application/octet-stream", std::nullopt, "plain"},
        {"the Markdown index renders with the escaped title", base + md, "text/html", "utf-8",
         std::nullopt, "<title>Plans &lt;A &amp; B&gt;</title>"},
        {"undecodable Markdown is an empty page", base + bad, "text/html", "utf-8", std::nullopt,
         "<body><main>\n</main>"},
        // The URL itself resolves plain "..": only escaped slashes bring one to the files.
        {"dot-dot to another artifact", base + html + "/..%2F" + md + "%2Findex.md", std::nullopt},
        {"a sibling whose name begins with the id", base + html + "-x/secret.txt", std::nullopt},
        {"a sibling reached by dot-dot", base + html + "/..%2F" + html + "-x%2Fsecret.txt", std::nullopt},
        {"dot-dot out of every artifact", base + html + "/sub%2F..%2F..%2F..%2F..%2Fsecret.txt", std::nullopt},
        {"a link out of the folder", base + html + "/link.txt", std::nullopt},
        {"a linked folder", base + html + "/linked-folder/secret.txt", std::nullopt},
        {"a FIFO", base + html + "/pipe.txt", std::nullopt},
        {"the folder itself", base + html + "/sub%2F..", std::nullopt},
        {"a missing file", base + html + "/none.png", std::nullopt},
        {"an unknown id", base + "artifact-DDDDDDDD-BBBB-4CCC-8DDD-EEEEEEEEEEEE", std::nullopt},
        {"an id of another form", base + "..", std::nullopt},
        {"no id", base, std::nullopt},
        {"another host", "tavrin://open/" + html, std::nullopt},
    };
    for (const AnswerCase& test : cases) {
        const auto result = answer(test.url);
        // Refused cases end here, since the checks below all need an answer to look at.
        if (!test.mimeType) {
            EXPECT_FALSE(result) << test.name;
            continue;
        }
        // A failed ASSERT leaves the whole test, not just this case, because the lines after it
        // dereference the result.
        ASSERT_TRUE(result) << test.name;
        EXPECT_EQ(result->mimeType, *test.mimeType) << test.name;
        EXPECT_EQ(result->encoding, test.encoding) << test.name;
        // A file served as it stands runs in an opaque origin of its own; rendered
        // Markdown (the answers with an encoding) runs no script and keeps the address's.
        // Either loads nothing but its own artifact's files and what it makes itself.
        ASSERT_TRUE(result->contentSecurityPolicy) << test.name;
        const std::string& policy = *result->contentSecurityPolicy;
        // Both sides are booleans, so this fails in two ways: a file served as it stands without
        // the sandbox prefix, and a rendered page that has it.
        EXPECT_EQ(policy.starts_with("sandbox allow-scripts allow-forms allow-modals allow-popups; "),
                  !test.encoding)
            << test.name << ": " << policy;
        // Cuts the id out of the URL. With "/image.png" after a 45-character id, the slash is
        // found at 18 + 45 = 63, giving a count of 45. With no slash, npos minus 18 is still a
        // huge count, which substr cuts at the end of the string. The upper-case host works too,
        // as its prefix is also 18 characters long.
        const std::string id = test.url.substr(base.size(), test.url.find('/', base.size()) - base.size());
        EXPECT_TRUE(policy.ends_with("default-src tavrin://artifact/" + id +
                                     "/ data: blob: 'unsafe-inline' 'unsafe-eval'"))
            << test.name << ": " << policy;
        const auto bytes = result->bytes();
        ASSERT_TRUE(bytes) << test.name;
        // For rendered Markdown the length has to be that of the finished page, not of the source
        // file on disk.
        EXPECT_EQ(result->length(), bytes->size()) << test.name;
        if (test.bytes) {
            EXPECT_EQ(*bytes, *test.bytes) << test.name;
        }
        if (test.contains) {
            EXPECT_NE(bytes->find(*test.contains), std::string::npos) << test.name << ": " << *bytes;
        }
    }
    // The Markdown page escapes what the author wrote.
    const auto page = answer(base + md)->bytes();
    EXPECT_EQ(page->find("<script>"), std::string::npos);
    // The index, addressed without a trailing slash, resolves relative links inside its
    // folder; a Markdown file below it needs no base of its own.
    EXPECT_NE(page->find("<base href=\"tavrin://artifact/" + md + "/\">"), std::string::npos);
    EXPECT_EQ(answer(base + html + "/page.md")->bytes()->find("<base"), std::string::npos);
}

// The load policy names the artifact's own folder; an id that could end a source or a
// directive leaves the page only what it makes itself.
TEST(TavrinArtifactLoadPolicy, NamesOnlyTheArtifactsOwnFolder)
{
    // The part each policy ends with, whatever the id: what the page makes itself, and inline
    // code.
    const std::string made = "data: blob: 'unsafe-inline' 'unsafe-eval'";
    struct Case {
        std::string id;
        std::string policy;
    };
    // In a policy a semicolon ends a directive, a space separates sources and a comma separates
    // whole policies. Put in unchecked, "a; script-src *" would add a directive allowing scripts
    // from anywhere, so such ids, and the empty one, lose the folder source altogether. "a_b.c"
    // shows that the full id form is not required here.
    const std::vector<Case> cases{
        {"artifact-0A1B", "default-src tavrin://artifact/artifact-0A1B/ " + made},
        {"a_b.c", "default-src tavrin://artifact/a_b.c/ " + made},
        {"a; script-src *", "default-src " + made},
        {"a b", "default-src " + made},
        {"a,b", "default-src " + made},
        {"", "default-src " + made},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TavrinArtifactAnswer::loadPolicy(c.id), c.policy) << c.id;
    }
}

// Only the artifact's own documents, and the view's own move to its page, are answered.
TEST(TavrinArtifactRequests, OnlyTheArtifactsOwnDocumentsGetItsFiles)
{
    // The function is given addresses and no registry, so this short id serves although the
    // registry's lookup would not take it.
    const std::string own = "tavrin://artifact/artifact-A";
    struct Case {
        const char* name;
        std::string request;
        std::string loading; // the address the view is loading (or shows)
        std::string shown;   // the address of the document it shows
        bool answered;
    };
    // The answered cases fit two patterns: the shown document belongs to the same artifact, or the
    // request is the very address being loaded, leaving out its fragment. A fetch of "/data.txt"
    // while the view loads the artifact's page fits neither, since the old web page is still
    // shown. "artifact-AB" begins with "artifact-A", so the id has to be compared up to its end.
    const std::vector<Case> cases{
        {"its own page's image", own + "/picture.png", own, own, true},
        {"its own page's file, the page at a fragment", own + "/data.js", own + "#part", own,
         true},
        {"a page of its own asks for its folder's page", own + "/frame.html",
         own + "/takes.html", own + "/takes.html", true},
        {"a move of the view to its page", own, own, "http://127.0.0.1:8080/", true},
        {"a move to its page, at a fragment", own + "/takes.html", own + "/takes.html#top",
         "http://127.0.0.1:8080/", true},
        {"a move from another artifact", own, own, "tavrin://artifact/artifact-B", true},
        {"a web page's image", own + "/picture.png", "http://127.0.0.1:8080/",
         "http://127.0.0.1:8080/", false},
        {"a web page's frame of its page", own, "http://127.0.0.1:8080/",
         "http://127.0.0.1:8080/", false},
        {"a web page's fetch while the view moves to its page", own + "/data.txt", own,
         "http://127.0.0.1:8080/", false},
        {"a file's image", own + "/picture.png", "file:///tmp/page.html",
         "file:///tmp/page.html", false},
        {"another artifact's image", own + "/picture.png", "tavrin://artifact/artifact-B",
         "tavrin://artifact/artifact-B", false},
        {"an artifact whose id begins the same", own + "/picture.png",
         own + "B/index.html", own + "B/index.html", false},
        {"a document without an address", own + "/picture.png", "about:blank", "about:blank",
         false},
        {"a view that showed nothing yet", own + "/picture.png", "", "", false},
        {"not an artifact's address", "tavrin://open?url=x", "tavrin://open?url=x",
         "tavrin://open?url=x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TavrinArtifactResponse::isAskedByItsOwnDocument(*URL::parse(c.request),
                                                                  c.loading, c.shown),
                  c.answered)
            << c.name;
    }
}

TEST_F(TavrinArtifactResponseTests, MimeTypesFollowTheLowerCasedExtension)
{
    // Only names are passed and no such files exist, so the type comes from the extension alone. A
    // .txt file gets the same general type as a name with no extension.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.html", "text/html"},          {"a.HTM", "text/html"},
        {"a.css", "text/css"},            {"a.js", "text/javascript"},
        {"a.json", "application/json"},   {"a.PNG", "image/png"},
        {"a.jpg", "image/jpeg"},          {"a.jpeg", "image/jpeg"},
        {"a.svg", "image/svg+xml"},       {"a.txt", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(TavrinArtifactResponse::mimeType(name), type) << name;
    }
}

TEST_F(TavrinArtifactResponseTests, MarkdownOverTheCapIsNotRendered)
{
    const std::string id = "artifact-EEEEEEEE-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    // One byte more than the cap, the smallest size that is over it. The letters are valid UTF-8,
    // so size is the only reason to refuse, and the result is no answer at all, unlike the empty
    // page for undecodable text.
    makeArtifact(first, id, "index.md",
                 std::string(TavrinArtifactRegistry::maximumArtifactBytes + 1, 'a'));
    EXPECT_FALSE(answer("tavrin://artifact/" + id));
}

TEST_F(TavrinArtifactResponseTests, ALaterRunFindsAnArtifactMadeOutsideTheSearchedFolders)
{
    // An agent working in a folder of its own (neither the process's folder nor home):
    // the restored tab that shows its artifact must find it again after a restart.
    const auto folder = makeArtifact(outside, artifactID, "index.md", "# Plan");
    // The later registry is never told the title, so it can report "Quarterly Plan" only from what
    // was kept before it was made.
    TavrinArtifactRegistry::keepTitle(folder, "Quarterly Plan");
    registry.registerArtifact(artifactID, "Quarterly Plan", "markdown", URL::fileURL(folder / "index.md"));

    // Stands in for the next run: a new registry with no entries of its own, whose single base
    // does not contain the artifact.
    TavrinArtifactRegistry later([this] { return std::vector<std::filesystem::path>{first.path()}; });
    const auto found = later.artifact(artifactID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Quarterly Plan");
    EXPECT_EQ(found->type, "markdown");
    // Both sides are resolved because the temporary folder may itself be reached through a link,
    // and then two spellings of one file would compare as different.
    EXPECT_EQ(std::filesystem::canonical(found->filePath()), std::filesystem::canonical(folder / "index.md"));
    const auto page = TavrinArtifactResponse::response(address("tavrin://artifact/" + artifactID), later);
    ASSERT_TRUE(page);
    EXPECT_NE(page->bytes()->find("Plan"), std::string::npos);
}

// A registry whose places are kept in a file of a temporary data folder.
struct PlacesRegistry {
    // With the default empty list of bases nothing can be discovered, so whatever such a registry
    // finds came from the places file or was registered on it. The functions copy their arguments,
    // so temporaries may be passed.
    explicit PlacesRegistry(const std::filesystem::path& file, std::vector<std::filesystem::path> bases = {})
        : registry([bases] { return bases; }, [file] { return std::optional<std::filesystem::path>(file); })
    {
    }
    TavrinArtifactRegistry registry;
};

TEST_F(TavrinArtifactResponseTests, APlacesFileOpensNothingButAnArtifactsOwnIndex)
{
    const TemporaryDirectory data;
    const auto places = data / "artifact-places";
    // Resolved first so that the base written into the places file contains no link of its own.
    // The only links in play are then the ones a case plants.
    const auto base = std::filesystem::canonical(outside.path());
    writeFile(outside / "secret.txt", "secret");
    // Writes the folder unescaped, so that cases can put malformed text into the file, which the
    // registry's own encoder would not produce.
    const auto line = [](const std::string& id, const std::string& folder) { return id + " " + folder + "\n"; };

    struct Case {
        std::string name;
        std::function<void()> make; // lays out the disk under `outside`
        std::string placesText;
        bool found;
    };
    const std::string plain = base.string();
    // The first case is the only one to be found. The next six lay out the same valid artifact, so
    // what refuses them is the line in the file: with a base of "/tmp/x", for instance, the
    // relative case writes "tmp/x". After those the line is sound and the disk is at fault, except
    // in the last case, whose text needs an explicit length because it begins with a NUL.
    const std::vector<Case> cases = {
        {"the artifact's own folder", [&] { makeArtifact(outside, artifactID, "index.html", "<p>x</p>"); },
         line(artifactID, plain), true},
        {"another id's line", [&] { makeArtifact(outside, artifactID, "index.html", "<p>x</p>"); },
         line("artifact-11111111-2222-4333-8444-555555555555", plain), false},
        {"a lower-case id", [&] { makeArtifact(outside, artifactID, "index.html", "<p>x</p>"); },
         line("artifact-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", plain), false},
        {"a relative base", [&] { makeArtifact(outside, artifactID, "index.html", "<p>x</p>"); },
         line(artifactID, plain.substr(1)), false},
        {"a base with ..", [&] { makeArtifact(outside, artifactID, "index.html", "<p>x</p>"); },
         line(artifactID, plain + "/sub/.."), false},
        {"a bad escape", [&] { makeArtifact(outside, artifactID, "index.html", "<p>x</p>"); },
         line(artifactID, plain + "%4"), false},
        {"a raw space", [&] { makeArtifact(outside, artifactID, "index.html", "<p>x</p>"); },
         line(artifactID, plain + " x"), false},
        // hostile: the index is a link to a file of the person's
        {"an index that is a link",
         [&] {
             // The target was written above and can be read, so following the link would succeed.
             // The refusal has to come from noticing that the index is a link.
             const auto folder = TavrinArtifactRegistry::artifactFolder(outside.path(), artifactID);
             std::filesystem::create_directories(folder);
             std::filesystem::create_symlink(outside / "secret.txt", folder / "index.html");
         },
         line(artifactID, plain), false},
        {"a .tavrin that is a link",
         [&] {
             std::filesystem::create_directories(outside / "real");
             // Seen through the link this is a complete artifact at
             // "b/.tavrin/artifacts/<id>/index.html", so only the link in the middle of the path
             // sets it apart from the case that is found.
             std::filesystem::create_directories(outside / "real/artifacts" / artifactID);
             writeFile(outside / "real/artifacts" / artifactID / "index.html", "x");
             std::filesystem::create_directories(outside / "b");
             std::filesystem::create_symlink(outside / "real", outside / "b/.tavrin");
         },
         line(artifactID, plain + "/b"), false},
        {"an index that is a folder",
         [&] { std::filesystem::create_directories(
                   TavrinArtifactRegistry::artifactFolder(outside.path(), artifactID) / "index.html"); },
         line(artifactID, plain), false},
        {"the root with no artifact", [] {}, line(artifactID, "/"), false},
        {"no text", [] {}, std::string("\0\xff\n\n", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, as a leftover artifact could be found by the next one and
        // creating a link over an existing name throws. remove_all does not follow links, so
        // removing "b" leaves "real" to its own call, and a path that is not there is no error.
        std::filesystem::remove_all(outside / ".tavrin");
        std::filesystem::remove_all(outside / "b");
        std::filesystem::remove_all(outside / "real");
        c.make();
        writeFile(places, c.placesText);
        // A new registry for each case, since one that had already found the artifact would go on
        // answering from memory.
        PlacesRegistry later(places);
        EXPECT_EQ(later.registry.artifact(artifactID).has_value(), c.found);
        // The same question asked by address, so that serving a page cannot be more generous than
        // the lookup.
        EXPECT_EQ(TavrinArtifactResponse::response(address("tavrin://artifact/" + artifactID), later.registry)
                      .has_value(),
                  c.found);
    }

    // A places file that is a link is not read.
    std::filesystem::remove_all(outside / ".tavrin");
    makeArtifact(outside, artifactID, "index.md", "x");
    // The text is valid and the artifact exists, so reading through the link would find it.
    writeFile(data / "real-places", line(artifactID, plain));
    std::filesystem::remove(places);
    std::filesystem::create_symlink(data / "real-places", places);
    EXPECT_FALSE(PlacesRegistry(places).registry.artifact(artifactID));
}

TEST_F(TavrinArtifactResponseTests, PlacesReadBackAsWrittenAndOthersAreLeftOut)
{
    // The first path holds what a format of one line per place has to escape: a space, a percent
    // sign, a line break, a tab and a two-byte UTF-8 character. The second is the root, the one
    // path here that may end in a slash.
    const TavrinArtifactRegistry::Places places = {
        {artifactID, "/home/a person/100% done/\nline\tand\xC3\xA9"},
        {"artifact-11111111-2222-4333-8444-555555555555", "/"},
    };
    const std::string text = TavrinArtifactRegistry::encodedPlaces(places);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    // One line end for each of the two places. The line break inside the first path would make a
    // third if it were written raw.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(TavrinArtifactRegistry::decodedPlaces(text), places);

    struct Case {
        std::string text;
        std::size_t count;
    };
    // A bad line is dropped without an error. Refused are a missing or empty path, paths not in
    // their plain form ("/a/./b", "/a//b", "/a/"), broken escapes, an escaped NUL and raw bytes
    // beyond ASCII. The last line needs no line break, and two lines for one id count once.
    const Case cases[] = {
        {"", 0},
        {artifactID, 0},
        {artifactID + " ", 0},
        {artifactID + " /a\n" + artifactID + " /b", 1},
        {artifactID + " /a/./b", 0},
        {artifactID + " /a//b", 0},
        {artifactID + " /a/", 0},
        {artifactID + " /a%00b", 0},
        {artifactID + " /a%2", 0},
        {artifactID + " /a%zz", 0},
        {artifactID + " /a\xC3\xA9", 0},
        {artifactID + "x /a", 0},
        {"artifact-.. /a", 0},
        {artifactID + " /a%20b", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TavrinArtifactRegistry::decodedPlaces(c.text).size(), c.count) << c.text;
    }
    // For a repeated id the later line wins.
    EXPECT_EQ(TavrinArtifactRegistry::decodedPlaces(artifactID + " /a\n" + artifactID + " /b").at(artifactID), "/b");
}

TEST_F(TavrinArtifactResponseTests, APlaceNotWrittenIsWrittenWithTheNextAndRemovedArtifactsAreForgotten)
{
    const TemporaryDirectory data;
    const auto places = data / "later" / "artifact-places"; // its folder is not there yet
    // Within this test the name hides the fixture's folder `second`, so it means an id here.
    const std::string second = "artifact-11111111-2222-4333-8444-555555555555";
    const std::string third = "artifact-21111111-2222-4333-8444-555555555555";
    const auto firstFolder = makeArtifact(outside, artifactID, "index.md", "1");
    const auto secondFolder = makeArtifact(outside, second, "index.md", "2");
    // Placed under `first`, unlike the other two, so that its whole base can be moved away later
    // without touching them.
    const auto thirdFolder = makeArtifact(first, third, "index.md", "3");
    {
        // The registry lives only inside this block, so the checks after it see what reached the
        // disk and nothing held in memory.
        PlacesRegistry made(places);
        made.registry.registerArtifact(artifactID, "One", "markdown", URL::fileURL(firstFolder / "index.md"));
        // The write failed for want of the folder. Registering raised no error and the place has
        // to be remembered, or the count of three below would be two.
        EXPECT_FALSE(std::filesystem::exists(places));
        std::filesystem::create_directories(places.parent_path());
        made.registry.registerArtifact(second, "Two", "markdown", URL::fileURL(secondFolder / "index.md"));
        made.registry.registerArtifact(third, "Three", "markdown", URL::fileURL(thirdFolder / "index.md"));
        // Registered again unchanged (an update): nothing to write.
        made.registry.registerArtifact(second, "Two", "markdown", URL::fileURL(secondFolder / "index.md"));
    }
    // Readable and writable by the owner alone, as the file lists paths of the user's folders.
    EXPECT_EQ(testing::fileMode(places), 0600u);
    EXPECT_EQ(TavrinArtifactRegistry::decodedPlaces(testing::readFile(places)).size(), 3u);
    for (const auto& id : {artifactID, second, third}) {
        EXPECT_TRUE(PlacesRegistry(places).registry.artifact(id)) << id;
    }

    // The first artifact's folder is removed; the third's whole base is away (a disk that
    // is not mounted): the next write forgets the first and keeps the third.
    std::filesystem::remove_all(firstFolder);
    // Joined as a string, because the path operator would put "-away" inside the folder. This way
    // the new name is a sibling and the rename stays within one parent folder.
    const auto away = first.path().string() + "-away";
    std::filesystem::rename(first.path(), away);
    {
        // A fresh registry has to take in the places already in the file before it writes, or
        // adding the fourth would lose the second and third.
        PlacesRegistry made(places);
        const std::string fourth = "artifact-31111111-2222-4333-8444-555555555555";
        const auto fourthFolder = makeArtifact(outside, fourth, "index.html", "4");
        made.registry.registerArtifact(fourth, "Four", "html", URL::fileURL(fourthFolder / "index.html"));
    }
    // Moved back so that the fixture's `first` again names a folder that exists.
    std::filesystem::rename(away, first.path());
    const auto kept = TavrinArtifactRegistry::decodedPlaces(testing::readFile(places));
    EXPECT_FALSE(kept.contains(artifactID));
    EXPECT_TRUE(kept.contains(second));
    EXPECT_TRUE(kept.contains(third));
    // The second, third and fourth: one forgotten and one added.
    EXPECT_EQ(kept.size(), 3u);
}

// A place that could not be written (its folder is not there, as on a full disk) is
// written once there is room, with no other artifact made: a restored tab finds it. A
// registry with nothing to retry on writes it only when asked (at quit).
TEST_F(TavrinArtifactResponseTests, APlaceNotWrittenIsWrittenWhenThereIsRoom)
{
    struct Case {
        const char* what;
        double roomAfter;       // seconds until the folder is there
        double waitAfterRoom;   // seconds waited after that
        bool written;
    };
    // The times bracket the retry delays without fixing them. After 20 seconds of failing, no
    // retry may come within the next half second, and one must come within 8, so between 20.5 and
    // 28 seconds in all. A change to the delays has to keep to this or move these numbers. A
    // negative `roomAfter` means the folder is never made.
    const std::vector<Case> cases{
        {"room at once", 0, 1.0, true},
        {"room after a while: retried, less often", 20, 8.0, true},
        {"room after a while, not yet retried", 20, 0.5, false},
        {"never room", -1, 60, false},
    };
    const auto folder = makeArtifact(outside, artifactID, "index.md", "# Plan");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryDirectory data;
        const auto places = data / "later" / "artifact-places";
        // Held by the test as well as by the registry, so time can still be moved on after the
        // registry is gone.
        const auto retries = std::make_shared<testing::FakeScheduler>();
        {
            TavrinArtifactRegistry made([] { return std::vector<std::filesystem::path>{}; },
                                        [places] { return std::optional<std::filesystem::path>(places); },
                                        retries);
            made.registerArtifact(artifactID, "Plan", "markdown", URL::fileURL(folder / "index.md"));
            EXPECT_FALSE(std::filesystem::exists(places));
            if (c.roomAfter >= 0) {
                // Time passes before the folder is made, so retries that fall due in between fail
                // and the wait can grow.
                retries->advance(c.roomAfter);
                std::filesystem::create_directories(places.parent_path());
            }
            retries->advance(c.waitAfterRoom);
            EXPECT_EQ(std::filesystem::exists(places), c.written);
            // Counts at most one, not exactly one, because nothing needs to wait once the place is
            // written.
            EXPECT_LE(retries->timerCount(), 1u) << "one retry waits at a time";
        }
        // The registry is gone: nothing it scheduled may run.
        retries->advance(100);
        if (c.written) {
            EXPECT_TRUE(PlacesRegistry(places).registry.artifact(artifactID));
        }
    }

    // Without a scheduler: written at quit.
    const TemporaryDirectory data;
    const auto places = data / "later" / "artifact-places";
    // No scheduler is handed over here, so a failed write stays pending until someone asks for it.
    PlacesRegistry made(places);
    made.registry.registerArtifact(artifactID, "Plan", "markdown", URL::fileURL(folder / "index.md"));
    // The result tells whether the places are on disk now: false while the folder is missing, with
    // the place kept for the next call, which succeeds once the folder is made.
    EXPECT_FALSE(made.registry.writeUnwrittenPlaces());
    std::filesystem::create_directories(places.parent_path());
    EXPECT_TRUE(made.registry.writeUnwrittenPlaces());
    EXPECT_TRUE(PlacesRegistry(places).registry.artifact(artifactID));
}

} // namespace
} // namespace tavrin
