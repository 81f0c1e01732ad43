/*
 * Exercises password CSV export and import, first apart and then together. Export asks a reveal
 * callback for one password after another and hands the whole text to a completion on a later turn
 * of the main queue, so the helpers turn that queue until the answer is in. Import splits the text
 * into rows, finds the origin, username and password columns by their normalised names, and either
 * keeps a data row or counts it as skipped. The last test feeds exported text to the importer, so
 * the quoting of one must match the parsing of the other.
 */
#include "Application/PasswordCSVTransferService.hpp"

#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavrin;

namespace {

using Row = PasswordCSVTransferService::Row;

// The credential carries no password; an export gets that from the reveal callback. Both dates are
// one fixed instant, so no result depends on the clock.
PasswordCredential credential(std::string origin, std::string username)
{
    return PasswordCredential{UUID(), std::move(origin), std::move(username),
                              Date::fromSecondsSince1970(1'700'000'000),
                              Date::fromSecondsSince1970(1'700'000'000)};
}

// Runs an export to its end on the main context.
Result<std::string> exportText(const std::vector<PasswordCredential>& credentials,
                               PasswordCSVTransferService::RevealPassword reveal)
{
    // Stays empty until the completion runs, which makes it both the stop condition for the loop
    // below and the sign of a timeout.
    std::optional<Result<std::string>> outcome;
    // The service is a temporary that is gone after this statement, while the reveals are still
    // being answered. A running export must therefore own whatever it needs to finish. The
    // completion may refer to this frame because the wait below keeps the frame alive.
    PasswordCSVTransferService().exportCSV(credentials, std::move(reveal),
                                           [&](Result<std::string> result) { outcome = result; });
    EXPECT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 5));
    // A timeout has already been recorded as a failure above; supplying an error here gives the
    // caller a Result to look at instead of an empty optional.
    return outcome.value_or(Result<std::string>::failure(std::runtime_error("no answer")));
}

// Answers each reveal on a later turn of the main context, as the vault does.
PasswordCSVTransferService::RevealPassword
laterAnswers(std::map<std::string, std::string> passwords)
{
    // Both closures hold their own copies: the outer one outlives the call to laterAnswers, and
    // the inner one runs after the reveal call has returned, when the credential reference may no
    // longer be valid. Passwords are looked up by user name, so credentials in one export need
    // different user names to have different passwords. A name that is not in the map makes at
    // throw instead of giving an empty password.
    return [passwords](const PasswordCredential& credential, Completion<std::string> done) {
        MainQueue::async([passwords, credential, done] {
            done(Result<std::string>(passwords.at(credential.username)));
        });
    };
}

std::string describe(const std::exception_ptr& error)
{
    // An exception_ptr cannot be read directly, so the error is thrown again to reach its message.
    // Only errors derived from std::exception are caught here; another type would leave this
    // function.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

} // namespace

// --- Export ---------------------------------------------------------------------------

TEST(PasswordCSVTransferServiceTests, ExportWritesTheHeaderThenOneQuotedWhereNeededRowPerCredential)
{
    struct Case {
        std::string origin, username, password;
        std::string expectedLine;
    };
    // A field is quoted when it holds a comma, a quote, a line feed or a carriage return, or when
    // it starts or ends with white space. White space between letters, as in "in ner", needs no
    // quotes. A quote within the field is doubled, so say "hi" is written as "say ""hi""". An
    // empty password leaves nothing after the last comma, and letters beyond ASCII are written as
    // they are.
    const std::vector<Case> cases = {
        {"https://a.example", "ann", "plain", "https://a.example,ann,plain"},
        {"https://b.example", "bob", "a,b", "https://b.example,bob,\"a,b\""},
        {"https://c.example", "cy", "say \"hi\"", "https://c.example,cy,\"say \"\"hi\"\"\""},
        {"https://d.example", "two\nlines", "pw", "https://d.example,\"two\nlines\",pw"},
        {"https://e.example", "eve", "carriage\rreturn",
         "https://e.example,eve,\"carriage\rreturn\""},
        {"https://f.example", "fay", "  padded  ", "https://f.example,fay,\"  padded  \""},
        {"https://g.example", "gus", "tab\t", "https://g.example,gus,\"tab\t\""},
        {"https://h.example", "hal", "in ner", "https://h.example,hal,in ner"},
        {"https://i.example", "ivy", "", "https://i.example,ivy,"},
        {"https://j.example", "jo", "пароль🔑", "https://j.example,jo,пароль🔑"},
    };
    std::vector<PasswordCredential> credentials;
    std::map<std::string, std::string> passwords;
    std::string expected = "origin,username,password\n";
    for (const Case& c : cases) {
        credentials.push_back(credential(c.origin, c.username));
        passwords[c.username] = c.password;
        expected += c.expectedLine + "\n";
    }

    EXPECT_EQ(exportText(credentials, laterAnswers(passwords)).value(), expected);
}

// With no credentials there is no reveal to wait for, so this is the case where an answer could
// most easily come too early. Callers can rely on one order of events for empty and full lists
// alike.
TEST(PasswordCSVTransferServiceTests, ExportOfNoCredentialsIsTheHeaderLineAndAnswersLater)
{
    bool answered = false;
    std::string text;
    PasswordCSVTransferService().exportCSV(
        {},
        [](const PasswordCredential&, Completion<std::string>) { FAIL() << "nothing to reveal"; },
        [&](Result<std::string> result) {
            answered = true;
            text = result.value();
        });
    // The queue has not been turned since the call, so an answer seen at this point could only
    // have come from inside exportCSV.
    EXPECT_FALSE(answered) << "the completion must not run inside the call";
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, 5));
    EXPECT_EQ(text, "origin,username,password\n");
}

TEST(PasswordCSVTransferServiceTests, ExportAsksForOnePasswordAtATimeInOrder)
{
    const std::vector<PasswordCredential> credentials = {credential("https://a.example", "first"),
                                                         credential("https://b.example", "second"),
                                                         credential("https://c.example", "third")};
    std::vector<std::string> asked;
    int inFlight = 0;
    int mostInFlight = 0;
    auto reveal = [&](const PasswordCredential& asking, Completion<std::string> done) {
        asked.push_back(asking.username);
        mostInFlight = std::max(mostInFlight, ++inFlight);
        // The delay keeps each request open for a while, so a service that asked for the next
        // password before this answer would push the counter to 2. The counters are captured by
        // reference, which holds because exportText waits in this test's frame; the name is copied
        // because the credential reference may end with the call.
        MainQueue::after(0.01, [&, name = asking.username, done] {
            --inFlight;
            done(Result<std::string>("pw-" + name));
        });
    };

    const std::string text = exportText(credentials, reveal).value();
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(mostInFlight, 1);
    EXPECT_EQ(text, "origin,username,password\n"
                    "https://a.example,first,pw-first\n"
                    "https://b.example,second,pw-second\n"
                    "https://c.example,third,pw-third\n");
}

TEST(PasswordCSVTransferServiceTests, AFailedRevealEndsTheExportWithThatErrorAndAsksNoFurther)
{
    const std::vector<PasswordCredential> credentials = {credential("https://a.example", "first"),
                                                         credential("https://b.example", "second"),
                                                         credential("https://c.example", "third")};
    std::vector<std::string> asked;
    auto reveal = [&](const PasswordCredential& asking, Completion<std::string> done) {
        asked.push_back(asking.username);
        MainQueue::async([name = asking.username, done] {
            // The middle one of three fails, so there is a finished row before the error and an
            // unasked credential after it. The result then holds the error alone: the row already
            // built for "first" is not handed out, and "third" is never asked for.
            if (name == "second") {
                done(Result<std::string>::failure(std::runtime_error("declined by owner")));
            } else {
                done(Result<std::string>("pw"));
            }
        });
    };

    const Result<std::string> result = exportText(credentials, reveal);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(describe(result.error()), "declined by owner");
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));
}

TEST(PasswordCSVTransferServiceTests, RevealsThatAnswerInsideTheCallDoNotDeepenTheStack)
{
    // A reveal function may answer before it returns; a long list must neither recurse
    // once per credential nor lose or repeat rows.
    std::vector<PasswordCredential> credentials;
    // At 50'000 credentials, a few nested calls for each answer would be likely to exhaust an
    // ordinary stack, so recursion shows up as a crash instead of passing unnoticed.
    for (int i = 0; i < 50'000; ++i) {
        credentials.push_back(credential("https://site.example", "user" + std::to_string(i)));
    }
    int asked = 0;
    auto reveal = [&](const PasswordCredential& asking, Completion<std::string> done) {
        ++asked;
        done(Result<std::string>("pw"));
        // Only the first answer to a request may count. If this one did too, it could be taken as
        // the password of another credential, or add a row, and the checks on the row count and
        // the last line would fail.
        done(Result<std::string>("ignored second answer"));
    };

    const std::string text = exportText(credentials, reveal).value();
    EXPECT_EQ(asked, 50'000);
    // One line feed for the header and one for each of the 50'000 rows make 50'001.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50'001);
    EXPECT_TRUE(text.ends_with("https://site.example,user49999,pw\n"));
}

TEST(PasswordCSVTransferServiceTests, ARevealFunctionThatThrowsFailsTheExport)
{
    const Result<std::string> result =
        exportText({credential("https://a.example", "ann")},
                   [](const PasswordCredential&, Completion<std::string>) -> void {
                       // This throws without ever calling done, so the service has to catch it and
                       // turn it into the failure passed to the completion. Left alone, the
                       // exception would escape and exportText would never get its outcome.
                       throw std::runtime_error("vault unavailable");
                   });
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(describe(result.error()), "vault unavailable");
}

// --- Tokenizer ------------------------------------------------------------------------

TEST(PasswordCSVTransferServiceTests, ParseRowsFollowsTheQuotingRules)
{
    struct Case {
        std::string name;
        std::string text;
        std::vector<Row> rows;
    };
    // A quote opens a quoted field only as the field's first character, so ab"c keeps its quote,
    // and so does a field that starts with a space. Inside quotes, commas and line ends are plain
    // characters, and a doubled quote stands for one. Letters after the closing quote are
    // appended, which turns "ab"cd into abcd. A quote that is never closed takes in the rest of
    // the text, line feeds included, and is not an error.
    const std::vector<Case> cases = {
        {"plain rows", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"no final line feed keeps the last row", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"trailing comma gives an empty last field", "a,b,", {{"a", "b", ""}}},
        {"CR LF reads like LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"doubled quote inside quotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"empty quoted field", "\"\",x", {{"", "x"}}},
        {"quote inside a bare field is a character", "ab\"c,d", {{"ab\"c", "d"}}},
        {"space then quote is not quoted", " \"a,b\"", {{" \"a", "b\""}}},
        {"line feed inside quotes stays",
         "\"two\nlines\",x\ny,z",
         {{"two\nlines", "x"}, {"y", "z"}}},
        {"comma and CR inside quotes stay", "\"a,\r\nb\"", {{"a,\r\nb"}}},
        {"letters after a closing quote join the field", "\"ab\"cd,e", {{"abcd", "e"}}},
        {"an unclosed quote keeps what it holds", "a,\"open\nstill", {{"a", "open\nstill"}}},
        {"closing quote at the very end", "a,\"b\"", {{"a", "b"}}},
        {"blank and comma-only lines are dropped", "\n  ,\t,\n,,\na,b\n\n", {{"a", "b"}}},
        {"fields keep their white space", " a , b ", {{" a ", " b "}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        // Rows with nothing but empty or white-space fields are dropped, while an empty field
        // beside a filled one stays: "a,b," gives three fields. A final line feed ends the last
        // row without starting another.
        EXPECT_EQ(PasswordCSVTransferService::parseRows(c.text), c.rows) << c.name;
    }
}

TEST(PasswordCSVTransferServiceTests, HeaderNamesNormaliseToTheirKeys)
{
    // Case, spaces, underscores and hyphens are removed, within the name as well as around it, so
    // "e-mail address" becomes "emailaddress". Synonyms are not merged at this step: "Website"
    // stays "website", and the import has to accept that as another name for the origin.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"User Name", "username"},  {"user_name", "username"}, {"USER-NAME", "username"},
        {"  Website\t", "website"}, {"PassWord", "password"},  {"e-mail address", "emailaddress"},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(PasswordCSVTransferService::normalizedHeader(name), key) << name;
    }
}

// --- Import ---------------------------------------------------------------------------

TEST(PasswordCSVTransferServiceTests, ImportFindsTheColumnsAndReadsTheRows)
{
    using Records = std::vector<PasswordCSVRecord>;
    struct Case {
        std::string name;
        std::string text;
        Records records;
        // Counts rows that have some content but lack a value; blank rows are left out. In the
        // case that expects 5, the rows lack in turn the user name, the origin, the password, the
        // third cell, and everything after "short".
        int skipped;
    };
    // A column's name decides before its position: "origin" wins over "url" even when it stands to
    // the right. Between names that normalise alike, such as "password" and "Password", the
    // leftmost wins. Origin and user name are trimmed, but a password keeps its spaces, since they
    // may be part of it.
    const std::vector<Case> cases = {
        {"own export",
         "origin,username,password\nhttps://a.example,ann,pw1\n",
         {{"https://a.example", "ann", "pw1"}},
         0},
        {"aliases in any case and order",
         "PASSWORD,Login,Website\npw,ann,a.example\n",
         {{"a.example", "ann", "pw"}},
         0},
        {"url and user aliases, extra columns ignored",
         "name,url,user,note,password\nA,https://a.example,ann,hello,pw\n",
         {{"https://a.example", "ann", "pw"}},
         0},
        {"site and account aliases",
         "site,account,password\ns.example,acct,pw\n",
         {{"s.example", "acct", "pw"}},
         0},
        {"origin is preferred over url whatever the order",
         "url,origin,username,password\nhttps://url.example,https://origin.example,ann,pw\n",
         {{"https://origin.example", "ann", "pw"}},
         0},
        {"the leftmost of two password columns",
         "origin,username,password,Password\na.example,ann,left,right\n",
         {{"a.example", "ann", "left"}},
         0},
        {"origin and user name are trimmed, the password is not",
         "origin,username,password\n  a.example  ,  ann  ,  pass  \n",
         {{"a.example", "ann", "  pass  "}},
         0},
        {"byte-order mark before the header",
         "\xEF\xBB\xBForigin,username,password\na.example,b,c\n",
         {{"a.example", "b", "c"}},
         0},
        {"CR LF line ends",
         "origin,username,password\r\na.example,b,c\r\nd.example,e,f\r\n",
         {{"a.example", "b", "c"}, {"d.example", "e", "f"}},
         0},
        {"quoted values with commas, quotes and line feeds",
         "origin,username,password\n\"https://a.example/?a,1\",\"b \"\"q\"\"\",\"line\nbreak\"\n",
         {{"https://a.example/?a,1", "b \"q\"", "line\nbreak"}},
         0},
        {"rows missing a value are skipped and counted",
         "origin,username,password\na.example,,pw\n,b,pw\na.example,b,\na.example,b\nshort\n"
         "ok.example,ok,ok\n",
         {{"ok.example", "ok", "ok"}},
         5},
        {"blank lines anywhere are neither rows nor skips",
         "\n,,\norigin,username,password\n\n  ,  \na.example,b,c\n\n",
         {{"a.example", "b", "c"}},
         0},
        {"duplicates stay separate records",
         "origin,username,password\na.example,b,1\na.example,b,2\n",
         {{"a.example", "b", "1"}, {"a.example", "b", "2"}},
         0},
        {"cells beyond the header are ignored",
         "origin,username,password\na.example,b,c,extra,more\n",
         {{"a.example", "b", "c"}},
         0},
        {"header only", "origin,username,password\n", {}, 0},
    };
    const PasswordCSVTransferService service;
    for (const Case& c : cases) {
        const auto imported = service.importRecords(c.text);
        EXPECT_EQ(imported.records, c.records) << c.name;
        EXPECT_EQ(imported.skippedCount, c.skipped) << c.name;
    }
}

// A row is kept only when its origin names a web site: anything else would be stored as
// it stands, listed, offered nowhere and written back out by an export.
TEST(PasswordCSVTransferServiceTests, RowsWhoseOriginIsNoWebAddressAreSkippedAndCounted)
{
    struct Case {
        std::string origin;
        std::optional<std::string> webOrigin;
    };
    const std::vector<Case> cases = {
        {"=HYPERLINK(\"https://evil.example\",\"Sign in\")", std::nullopt},
        {"=hyperlink(\"https://evil.example/\")", std::nullopt},
        {"+cmd|' /C calc'!A0", std::nullopt},
        {"@SUM(1+1)", std::nullopt},
        {"https://", std::nullopt},
        {"https:///login", std::nullopt},
        {"http://:8080", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"javascript://a.example/%0Aalert(1)", std::nullopt},
        {"data:text/html,<b>hi</b>", std::nullopt},
        {"ftp://files.example", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"my bank login", std::nullopt},
        {"https://bank example.com", std::nullopt},
        {"bank", std::nullopt},
        {"mailto:ann@a.example", std::nullopt},
        {"https://ann:pw@a.example", std::nullopt},
        {"https://a.example/login?next=/home", "https://a.example"},
        {"HTTP://A.Example:80/", "http://a.example"},
        {"a.example", "https://a.example"},
        {"http://intranet:8080", "http://intranet:8080"},
        {"localhost:3000", "https://localhost:3000"},
        {"http://127.0.0.1:8000/login.html", "http://127.0.0.1:8000"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"https://bücher.example", "https://xn--bcher-kva.example"},
    };
    std::string csv = "url,username,password\n";
    std::vector<PasswordCSVRecord> kept;
    int refused = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(PasswordCSVTransferService::webOrigin(c.origin), c.webOrigin) << c.origin;
        // Encoding matters here because some origins hold commas and quotes; joined plainly, the
        // first one would spill into the username column and the row would test something else.
        csv += PasswordCSVTransferService::encodeRow({c.origin, "ann", "pw"}) + "\n";
        if (c.webOrigin) {
            kept.push_back({c.origin, "ann", "pw"});
        } else {
            ++refused;
        }
    }

    const auto imported = PasswordCSVTransferService().importRecords(csv);
    EXPECT_EQ(imported.records, kept);
    EXPECT_EQ(imported.skippedCount, refused);
}

TEST(PasswordCSVTransferServiceTests, ImportRefusesFilesWithoutTheHeaderOrItsColumns)
{
    using Code = PasswordCSVTransferError::Code;
    // A text with no row left once blank ones are dropped has no header, even if it holds a
    // byte-order mark. Otherwise the first row is taken as the header, so a file that starts
    // straight with data fails for its columns and does not lose its first record unnoticed.
    const std::vector<std::pair<std::string, Code>> cases = {
        {"", Code::missingHeader},
        {"\n\r\n  \n,,,\n", Code::missingHeader},
        {"\xEF\xBB\xBF", Code::missingHeader},
        {"Name,Email,Password\na,b,c\n", Code::missingRequiredColumns},
        {"origin,username\na,b\n", Code::missingRequiredColumns},
        {"origin,password\na,b\n", Code::missingRequiredColumns},
        {"username,password\na,b\n", Code::missingRequiredColumns},
        {"https://a.example,ann,pw\n", Code::missingRequiredColumns},
        // Text in another encoding is refused whole, wherever the first stray byte is.
        {"origin,username,password\nhttps://a.example,j\xF6rg,p\xE4ss\n", Code::notUTF8Text},
        {"origin,username,password\nhttps://a.example,ann,caf\xC3\n", Code::notUTF8Text},
        {"orig\xEDn,username,password\nhttps://a.example,ann,pw\n", Code::notUTF8Text},
        {std::string("\xFF\xFEo\0r\0", 6), Code::notUTF8Text}, // UTF-16
        {"\xEF\xBB\xBForigin,username,password\na,\xED\xA0\x80,pw\n", Code::notUTF8Text},
    };
    // Encoding is judged before the header: "orig\xEDn" would also fail as a missing column, yet
    // notUTF8Text is expected. The refused bytes include a lead byte with no continuation (\xC3
    // before a line feed) and an encoded surrogate (\xED\xA0\x80). The UTF-16 case passes its
    // length, 6, because a plain literal would end at the first zero byte.
    for (const auto& [text, code] : cases) {
        try {
            PasswordCSVTransferService().importRecords(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const PasswordCSVTransferError& error) {
            EXPECT_EQ(error.code(), code) << text;
        }
    }
}

TEST(PasswordCSVTransferServiceTests, UTF8TextBeyondASCIIImportsAsWritten)
{
    const auto imported = PasswordCSVTransferService().importRecords(
        "origin,username,password\nhttps://bücher.example,jörg,päss 🔑\n");
    // The origin is still "bücher.example" here; its xn-- form is not what the record stores.
    EXPECT_EQ(imported.records,
              (std::vector<PasswordCSVRecord>{{"https://bücher.example", "jörg", "päss 🔑"}}));
}

TEST(PasswordCSVTransferServiceTests, ErrorsDescribeThemselvesForTheStatusMessage)
{
    EXPECT_EQ(PasswordCSVTransferError::missingHeader().description(),
              "CSV is missing a header row");
    EXPECT_EQ(PasswordCSVTransferError::missingRequiredColumns().description(),
              "CSV must include URL/origin, username and password columns");
    EXPECT_EQ(PasswordCSVTransferError::notUTF8Text().description(), "the file is not UTF-8 text");
    // Two errors built by separate calls are equal when their codes agree, so equality cannot rest
    // on identity.
    EXPECT_EQ(PasswordCSVTransferError::missingHeader(), PasswordCSVTransferError::missingHeader());
    EXPECT_FALSE(PasswordCSVTransferError::missingHeader() ==
                 PasswordCSVTransferError::missingRequiredColumns());
}

TEST(PasswordCSVTransferServiceTests, ExportedTextImportsBackToTheSameValues)
{
    // These values break if either side treats them loosely: trimming would lose the outer spaces
    // and the tab, line-end handling could swallow the carriage return, and a leading quote would
    // open a quoted field if it were written bare. User names differ because the passwords are
    // looked up by them.
    const std::vector<PasswordCSVRecord> originals = {
        {"https://a.example", "ann", "simple"},
        {"https://b.example:8443", "bob@example.com", "comma,quote\"newline\nend"},
        {"https://c.example", "cy", "  surrounded by spaces  "},
        {"https://d.example", "dee", "\ttab and CR\r"},
        {"https://e.example", "ünïcødé", "🔑 ключ"},
        {"https://f.example", "fay", "\"starts with a quote"},
    };
    std::vector<PasswordCredential> credentials;
    std::map<std::string, std::string> passwords;
    for (const auto& record : originals) {
        credentials.push_back(credential(record.origin, record.username));
        passwords[record.username] = record.password;
    }

    const std::string text = exportText(credentials, laterAnswers(passwords)).value();
    const auto imported = PasswordCSVTransferService().importRecords(text);
    EXPECT_EQ(imported.records, originals);
    EXPECT_EQ(imported.skippedCount, 0);
}
