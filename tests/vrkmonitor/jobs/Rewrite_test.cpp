/*
 * Checks the in-place rewrites a printer job file gets before sending. addUserPassword inserts
 * account lines for the brands and models that take them and reports Done, UnsafeText or
 * EmptyPath; applyRules changes copy lines, duplex bytes and A3 page-size bytes according to
 * brand, model and job settings. Each test writes a synthetic job, runs one or both calls on its
 * path, and compares the file it reads back with the input after plain text replacements. When
 * both calls run, addUserPassword goes first, and applyRules must still find the ENTER LANGUAGE
 * line whether or not an account line was written in front of it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestHome.h"
#include "jobs/PrinterRewrite.h"

namespace {

using Job = PrinterRewrite::Job;

// Builds a string from raw byte values, so bytes above 0x7f and NULs are kept exactly.
std::string bytes(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

// jobFile holds this line twice, after the header and after the end-of-job line, so any rewrite of
// it shows in both places.
const std::string kEnter = "\n@PJL ENTER LANGUAGE=PCLXL\n";
// kDuplex1 and kDuplex0 differ only in their second byte; the duplex rules turn one into the
// other.
const std::string kDuplex1 = bytes({0xc0, 0x01, 0xf8, 0x35, 0xd1, 0x9a, 0x0b, 0x68, 0x10});
const std::string kDuplex0 = bytes({0xc0, 0x00, 0xf8, 0x35, 0xd1, 0x9a, 0x0b, 0x68, 0x10});
// The A3 rules replace this whole 11-byte string with kNamedA3 (7 bytes) or kEnumA3 (4 bytes), so
// the file gets shorter.
const std::string kCustomA3 = bytes({0xd1, 0x9a, 0x0b, 0x68, 0x10, 0xf8, 0x2f, 0xc0, 0x02, 0xf8, 0x30});
const std::string kNamedA3 = bytes({0xc8, 0xc0, 0x02, 0x41, 0x33, 0xf8, 0x25});
const std::string kEnumA3 = bytes({0xc0, 0x05, 0xf8, 0x25});

// A driver-like job: PJL header, then a PCL XL body with the A3 and duplex byte strings.
std::string jobFile(const std::string& copyLines = "\n@PJL SET QTY=3\n@PJL SET COPIES=3")
{
    // copyLines sits between the JOB line and the first ENTER LANGUAGE line so that each case can
    // supply its own copy lines; \x01 and \x02 keep the byte strings apart.
    return "\x1b%-12345X@PJL JOB NAME=\"doc\"" + copyLines + kEnter + ") HP-PCL XL;2;0\n" + kCustomA3 + "\x01" +
           kDuplex1 + "\x02" + kDuplex0 + "\x1b%-12345X@PJL EOJ" + kEnter + "tail";
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains from, as kEnter +
    // block does, is not matched again and the loop ends.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

class RewriteTest : public ::testing::Test {
protected:
    std::string path() const { return (home / "job.pcl").string(); }
    // applyRules rewrites the file in place, and the result is read back from disk.
    std::string rewritten(const std::string& content, const Job& job)
    {
        TestHome::writeFile(path(), content);
        PrinterRewrite::applyRules(path(), job);
        return TestHome::readFile(path());
    }
    std::string withAccount(const std::string& content, const std::string& user, const std::string& password,
                            const std::string& brand, const std::string& model,
                            PrinterRewrite::Account expect = PrinterRewrite::Account::Done)
    {
        TestHome::writeFile(path(), content);
        // Every call through this helper passes the same account number; the returned Account is
        // checked before the file is read.
        EXPECT_EQ(PrinterRewrite::addUserPassword(path(), user, password, brand, model, "12345678"), expect);
        return TestHome::readFile(path());
    }
    TestHome home;
};

TEST_F(RewriteTest, KonicaAccountBlockFollowsEveryEnterLanguageLine)
{
    const std::string block =
        "@PJL SET KMCOETYPE = 2\n@PJL SET KMDRIVER=ON\n@PJL SET KMUSERNAME = \"alice\"\n@PJL SET KMUSERKEY2 = "
        "\"s3cret\"\n";
    const std::string in = jobFile();
    // Expected: the four-line block right after each of the two ENTER LANGUAGE lines, and nothing
    // else changed.
    EXPECT_EQ(withAccount(in, "alice", "s3cret", "KONICA MIN", "bizhub C554"), replaceAll(in, kEnter, kEnter + block));
    // No password, another model, or a near-miss brand: untouched.
    EXPECT_EQ(withAccount(in, "alice", "", "KONICA MIN", "bizhub C554"), in);
    EXPECT_EQ(withAccount(in, "alice", "pw", "KONICA MIN", "bizhub C458e"), in);
    // The brand must match with its exact letter case; the same words in other case fall outside
    // the rule.
    EXPECT_EQ(withAccount(in, "alice", "pw", "Konica Min", "bizhub C458"), in);
}

TEST_F(RewriteTest, AccountTextThatCouldBreakOutOfItsPjlLineIsRefused)
{
    const std::string in = jobFile();
    // A quote ends the quoted value, CR or LF ends the PJL line, and the escape sequence leaves
    // PJL; each is refused with UnsafeText and the file is left as it was.
    for (const char* password : {"a\"b", "a\nb", "a\rb", "a\x1b%-12345X"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(withAccount(in, "alice", password, "KONICA MIN", "bizhub C226", PrinterRewrite::Account::UnsafeText),
                  in);
    }
    // The same text on a model without an account header does not matter.
    EXPECT_EQ(withAccount(in, "alice", "a\"b", "Ricoh", "x"), in);
    // This brand writes only the account number, so the unsafe user and password are never
    // written; the call adds the account line and one blank before the newline of each ENTER
    // LANGUAGE line.
    EXPECT_EQ(withAccount(in, "a\"b", "a\nb", "Sharp", "Sharp 4081"),
              replaceAll(in, kEnter, "\n@PJL SET ACCOUNTNUMBER=\"12345678\"\n@PJL ENTER LANGUAGE=PCLXL \n"));
    // An empty path is refused before any file is touched, even for a brand that would write.
    EXPECT_EQ(PrinterRewrite::addUserPassword("", "u", "p", "KONICA MIN", "bizhub C226", ""),
              PrinterRewrite::Account::EmptyPath);
}

TEST_F(RewriteTest, SharpAccountLineAndA3Rules)
{
    // The account line goes before the ENTER LANGUAGE line, which gains one trailing blank.
    const std::string account = "\n@PJL SET ACCOUNTNUMBER=\"12345678\"\n@PJL ENTER LANGUAGE=PCLXL \n";
    const std::string in = jobFile();
    const std::string withLine = replaceAll(in, kEnter, account);

    // 4081: the account line, never the A3 rule.
    EXPECT_EQ(withAccount(in, "", "", "Sharp", "Sharp 4081"), withLine);
    // Job fields as the case names read them: brand, model, copies, collated, paper size (2 for
    // A3, 1 for A4), duplex, and edge (1 long, 2 short).
    Job a3{"Sharp", "Sharp 4081", 1, false, 2, true, 1};
    // For this model applyRules leaves the file alone, even for an A3 duplex job.
    EXPECT_EQ(rewritten(withLine, a3), withLine);

    // 4110 A3 simplex: enumerated A3 bytes, no duplex lines.
    EXPECT_EQ(withAccount(in, "", "", "Sharp", "Sharp 4110"), withLine);
    Job simplex{"Sharp", "Sharp 4110", 1, false, 2, false, 1};
    // For an A3 simplex job only the custom A3 bytes change, to the enumerated form.
    EXPECT_EQ(rewritten(withLine, simplex), replaceAll(withLine, kCustomA3, kEnumA3));

    // 365 A3 duplex: duplex and media lines before an ENTER LANGUAGE line with two blanks.
    Job duplex{"Sharp", "Sharp 365", 1, false, 2, true, 1};
    // Both ENTER LANGUAGE lines get the duplex and media lines and a second trailing blank, and
    // the A3 bytes are swapped as well.
    const std::string expected = replaceAll(
        replaceAll(withLine, "\n@PJL ENTER LANGUAGE=PCLXL \n",
                   "\n@PJL SET DUPLEX=ON\n@PJL SET MEDIATYPE=DEFAULTMEDIATYPE\n@PJL ENTER LANGUAGE=PCLXL  \n"),
        kCustomA3, kEnumA3);
    EXPECT_EQ(rewritten(withLine, duplex), expected);
}

// The A3 duplex lines go before the ENTER LANGUAGE line whether or not an account line was
// written in front of it (the account number is a setting that may be unset).
TEST_F(RewriteTest, SharpA3DuplexWithAndWithoutTheAccountLine)
{
    const std::string duplexLines = "\n@PJL SET DUPLEX=ON\n@PJL SET MEDIATYPE=DEFAULTMEDIATYPE";
    struct Case {
        const char* model;
        const char* accountNumber;
        bool duplex;
        std::string enterLine;  // the ENTER LANGUAGE line as it ends up
    };
    // With an account number, the duplex lines go between the account line and an ENTER LANGUAGE
    // line that then ends in two blanks; without one, they go before the plain line, which gets no
    // blank. A simplex job leaves the line as addUserPassword wrote it.
    const std::vector<Case> cases = {
        {"Sharp 4110", "12345678", true,
         "\n@PJL SET ACCOUNTNUMBER=\"12345678\"" + duplexLines + "\n@PJL ENTER LANGUAGE=PCLXL  \n"},
        {"Sharp 365", "", true, duplexLines + kEnter},
        {"Sharp 4110", "", true, duplexLines + kEnter},
        {"Sharp 365", "12345678", false, "\n@PJL SET ACCOUNTNUMBER=\"12345678\"\n@PJL ENTER LANGUAGE=PCLXL \n"},
        {"Sharp 365", "", false, kEnter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " account '" + c.accountNumber + "' duplex " + std::to_string(c.duplex));
        const std::string in = jobFile();
        TestHome::writeFile(path(), in);
        ASSERT_EQ(PrinterRewrite::addUserPassword(path(), "", "", "Sharp", c.model, c.accountNumber),
                  PrinterRewrite::Account::Done);
        PrinterRewrite::applyRules(path(), Job{"Sharp", c.model, 1, false, 2, c.duplex, 1});
        // Every case is A3, so the custom A3 bytes become the enumerated ones whatever the duplex
        // setting.
        EXPECT_EQ(TestHome::readFile(path()), replaceAll(replaceAll(in, kEnter, c.enterLine), kCustomA3, kEnumA3));
    }
}

TEST_F(RewriteTest, SharpWithoutConfiguredAccountNumberKeepsTheFile)
{
    const std::string in = jobFile();
    TestHome::writeFile(path(), in);
    // An empty account number is not an error: the call reports Done and writes nothing.
    EXPECT_EQ(PrinterRewrite::addUserPassword(path(), "", "", "Sharp", "Sharp 266", ""), PrinterRewrite::Account::Done);
    EXPECT_EQ(TestHome::readFile(path()), in);
}

struct RuleCase {
    const char* name;
    Job job;
    std::string copyLines;
    std::vector<std::pair<std::string, std::string>> changes;  // applied in order to the input
};

TEST_F(RewriteTest, ModelRules)
{
    // The default copy lines, both set to 3.
    const std::string qty3 = "\n@PJL SET QTY=3\n@PJL SET COPIES=3";
    // In the duplex cases a short edge turns kDuplex1 into kDuplex0, leaving two kDuplex0 strings,
    // and a long edge does the reverse; A4 stays untouched.
    const std::vector<RuleCase> cases = {
        {"xerox A3 duplex short edge",
         {"Fuji Xerox", "workcentre 7855", 1, false, 2, true, 2},
         qty3,
         {{kDuplex1, kDuplex0}}},
        {"xerox A3 duplex long edge",
         {"Fuji Xerox", "workcentre 7855", 1, false, 2, true, 1},
         qty3,
         {{kDuplex0, kDuplex1}}},
        {"xerox A4 untouched", {"Fuji Xerox", "workcentre 7855", 1, false, 1, true, 2}, qty3, {}},
        {"ricoh A3", {"Ricoh", "any", 3, true, 2, false, 1}, qty3, {{kCustomA3, kNamedA3}}},
        {"ricoh A4", {"Ricoh", "any", 1, false, 1, false, 1}, qty3, {}},
        {"toshiba one copy", {"Toshiba", "e-studio", 1, false, 1, false, 1}, qty3, {}},
        {"toshiba uncollated",
         {"Toshiba", "e-studio", 2, false, 1, false, 1},
         qty3,
         {{"\n@PJL SET COPIES", "\n@PJL SET QTY"}}},
        {"toshiba collated",
         {"Toshiba", "e-studio", 2, true, 1, false, 1},
         qty3,
         {{"\n@PJL SET QTY", "\n@PJL SET COPIES"}}},
        {"brother uncollated",
         {"Brother", "MFC-8530DN", 3, false, 1, false, 1},
         qty3,
         {{"\n@PJL SET QTY", "\n@PJL SET COPIES"}}},
        {"brother collated",
         {"Brother", "MFC-8530DN", 3, true, 1, false, 1},
         qty3,
         {{"QTY=3\n", "QTY=1\n"}, {"COPIES=3\n", "COPIES=1\n"}}},
        // Only the exact copy count, as a whole number, on either line end.
        {"brother collated whole numbers",
         {"Brother", "MFC-8530DN", 3, true, 1, false, 1},
         "\n@PJL SET QTY=30\n@PJL SET QTY=2\r\n@PJL SET COPIES=3\r\n@PJL SET QTY=3",
         {{"COPIES=3\r\n", "COPIES=1\r\n"}, {"QTY=3\n", "QTY=1\n"}}},
        {"other brother model", {"Brother", "HL-5585D", 3, true, 2, true, 2}, qty3, {}},
    };
    // Copy rules: with 2 copies, uncollated turns COPIES lines into QTY and collated turns QTY
    // into COPIES, while one copy leaves both; on the other brand's model, collated sets the lines
    // holding the copy count to 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = jobFile(c.copyLines);
        std::string expected = in;
        // Changes run in order on the expected text. In the whole-number case QTY=30 and QTY=2
        // stay, while COPIES=3 before CRLF and the last QTY=3, whose newline comes from kEnter,
        // become 1.
        for (const auto& [from, to] : c.changes) expected = replaceAll(expected, from, to);
        EXPECT_EQ(rewritten(in, c.job), expected);
    }
}

TEST_F(RewriteTest, MatchesAcrossLargeBufferEdges)
{
    // Occurrences straddling each MiB boundary of a 3 MiB file.
    std::string in(3u << 20, 'x');
    // Each copy starts 4 bytes before a MiB boundary, so 4 of its 11 bytes lie before the boundary
    // and 7 after, and each must still become the 7-byte named form.
    for (size_t edge : {size_t{1} << 20, size_t{2} << 20}) in.replace(edge - 4, kCustomA3.size(), kCustomA3);
    Job ricoh{"Ricoh", "m", 1, false, 2, false, 1};
    EXPECT_EQ(rewritten(in, ricoh), replaceAll(in, kCustomA3, kNamedA3));
}

TEST_F(RewriteTest, MissingFileIsNotCreated)
{
    // Neither call creates a missing file, and addUserPassword still reports Done.
    PrinterRewrite::applyRules(path(), Job{"Ricoh", "m", 1, false, 2, false, 1});
    EXPECT_EQ(PrinterRewrite::addUserPassword(path(), "", "", "Sharp", "Sharp 266", "1"),
              PrinterRewrite::Account::Done);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

}  // namespace
