/*
 * Tests the PCL XL walk on streams built byte by byte with StreamBuilder. Each stream is walked
 * from a file, a string, a failing source or a pipe. The tests check the summary (sessions, pages,
 * colour and size flags, PJL lines), the error code and count, the statistics text, and the text
 * the walk adds to the one shared log. The symbol table and the error texts are checked last.
 */
#include "PclXlDisassembler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <thread>

#include "PclXlStreamBuilder.h"
#include "PclXlSymbolTable.h"
#include "PclXlWalk.h"
#include "TestHome.h"
#include "log.h"

namespace fs = std::filesystem;
using pxl::StreamBuilder;

namespace {

// One log for the whole program, in a private home that outlives every test.
TestHome& logHome()
{
    // Made once and never deleted, so the log directory and the file initLog opened in it stay
    // valid until the process ends, whichever test reaches it first.
    static TestHome* home = [] {
        auto* h = new TestHome;
        initLog((h->path() / "log").string());
        return h;
    }();
    return *home;
}

struct PclXlWalkTest : ::testing::Test {
    TestHome home;
    // Opens the shared log before each test, so logDuring always finds a log file.
    void SetUp() override { logHome(); }
    WalkResult swept(const StreamBuilder& b) { return walkSwept(b.str(), home / "job.pxl"); }
    // The log text written while `run` runs.
    template <class F>
    std::string logDuring(F&& run)
    {
        fs::path log = logHome() / "log" / "log.txt";
        // Returns only the text past the log's length before run, which relies on run only
        // appending to the log.
        size_t before = TestHome::readFile(log).size();
        run();
        return TestHome::readFile(log).substr(before);
    }
};

StreamBuilder jobHeader()
{
    StreamBuilder b;
    b.uel().pjl("PJL SET QTY=2").pjl("PJL JOB NAME=\"report\"").pjl("PJL XJAFILENAME=\"report.pdf\"");
    b.pjl("PJL ENTER LANGUAGE=PCLXL");
    return b;
}

TEST_F(PclXlWalkTest, PjlOnlyFileKeepsEveryLine)
{
    StreamBuilder b = jobHeader();
    b.uel().raw("@PJL EOJ\r\n").uel();
    WalkResult r = swept(b);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_EQ(r.summary.beginSessionCount, 0);
    EXPECT_EQ(r.summary.beginPageCount, 0);
    // Each line is kept from PJL to its own line end: \n for builder lines, \r\n for the raw EOJ
    // line, whose leading @ is dropped.
    EXPECT_EQ(r.summary.pjlLines,
              (std::vector<std::string>{"PJL SET QTY=2\n", "PJL JOB NAME=\"report\"\n",
                                        "PJL XJAFILENAME=\"report.pdf\"\n", "PJL ENTER LANGUAGE=PCLXL\n",
                                        "PJL EOJ\r\n"}));
    EXPECT_EQ(r.summary.documentLine, "PJL XJAFILENAME=\"report.pdf\"\n");
}

TEST_F(PclXlWalkTest, CountsSessionsPagesAndFlags)
{
    struct Case {
        const char* name;
        StreamBuilder stream;
        int sessions, pages, color, custom, a3;
    };
    StreamBuilder rgbColor, customSize, a3, rgbSpace, lowFirst;
    rgbColor.header().beginSession().ubyteArray("\xff\x00\x00", pxl::kRgbColor).op(0x63).op(pxl::kEndSession);
    customSize.header().beginSession().uint16xy(8, 11, pxl::kCustomMediaSize).op(pxl::kBeginPage).op(pxl::kEndPage);
    a3.header().beginSession().page(1, 5).op(pxl::kEndSession);
    rgbSpace.session(1, 2);
    // A 16-bit value is stored low byte first whatever the header's binding says: 02 00 is 2 (eRGB).
    lowFirst.raw("( HP-PCL XL;2;0\n").byte(0xC1).u16(2).attr(pxl::kColorSpace).op(pxl::kSetColorSpace);
    // Fields are sessions, pages, colour, custom size and A3 in that order: two sessions of three
    // pages give 2 and 6, and the RGBColor case sets colour with no page at all.
    Case cases[] = {
        {"two sessions of three pages", StreamBuilder().session(3).session(3), 2, 6, 0, 0, 0},
        {"grey only", jobHeader().session(2, 1), 1, 2, 0, 0, 0},
        {"eRGB colour space", rgbSpace, 1, 1, 1, 0, 0},
        {"RGBColor attribute", rgbColor, 1, 0, 1, 0, 0},
        {"custom media size", customSize, 1, 1, 0, 1, 0},
        {"A3 media size", a3, 1, 1, 0, 0, 1},
        {"16-bit value low byte first", lowFirst, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkResult r = swept(c.stream);
        EXPECT_EQ(r.errorCount, 0);
        EXPECT_EQ(r.summary.beginSessionCount, c.sessions);
        EXPECT_EQ(r.summary.beginPageCount, c.pages);
        EXPECT_EQ(r.summary.color, c.color);
        EXPECT_EQ(r.summary.customSize, c.custom);
        EXPECT_EQ(r.summary.a3Paper, c.a3);
    }
}

TEST_F(PclXlWalkTest, CountedErrors)
{
    struct Case {
        const char* name;
        StreamBuilder stream;
        int error;
    };
    // A fresh builder holding only the file header, so each case starts right after it.
    auto s = [] { return StreamBuilder().header(); };
    // Per the error texts tested below, 44 is "More data elements received than expected" and 35
    // is running past the end of the input. 1000 ubyte or uint16 elements pass and 1001 fail, but
    // 1001 ubytes pass once a 16- or 32-bit array came first. A 0xFFFFFFFF-long array gives 44
    // when 1000 bytes follow it and 35 when only 999 do.
    Case cases[] = {
        {"1000-element ubyte array", s().array(1000, 1, pxl::kTextData).op(pxl::kText), 0},
        {"1001-element ubyte array", s().array(1001, 1, pxl::kTextData), 44},
        {"1001 ubytes after a 16-bit array", s().array(1, 2, pxl::kTextData).array(1001, 1, pxl::kTextData), 0},
        {"1001 ubytes after a 32-bit array", s().array(1, 4, pxl::kTextData).array(1001, 1, pxl::kTextData), 0},
        {"1000-element uint16 array", s().array(1000, 2, pxl::kTextData), 0},
        {"1001-element uint16 array", s().array(1001, 2, pxl::kTextData), 44},
        {"array length read low byte first", s().byte(0xC8).byte(0xC1).u16(1000).raw(std::string(1000, 'a'))
                                                 .attr(pxl::kTextData), 0},
        {"undefined array length type", s().byte(0xC8).byte(0xC3).byte(1), 36},
        {"4 GiB array, data present", s().byte(0xC8).byte(0xC2).u32(0xFFFFFFFF).raw(std::string(1000, 'a')), 44},
        {"4 GiB array, data missing", s().byte(0xC8).byte(0xC2).u32(0xFFFFFFFF).raw(std::string(999, 'a')), 35},
        {"4 GiB embedded data", s().op(pxl::kReadImage).byte(0xFA).u32(0xFFFFFFFF).raw("abc"), 35},
        {"ends inside embedded data", s().op(pxl::kReadImage).byte(0xFB).byte(16).raw("12345"), 35},
        {"ends inside an embedded length", s().op(pxl::kReadImage).byte(0xFA).u16(7), 35},
        {"ends inside a 16-bit value", s().byte(0xC1).byte(0x01), 35},
        {"ends inside a 32-bit value", s().byte(0xC2).byte(1).byte(2).byte(3), 35},
        {"ends inside an array length", s().byte(0xCA).byte(0xC2).byte(1), 35},
        {"ends inside the header line", StreamBuilder().raw(") HP-PCL XL;2;0"), 35},
        {"ends before the attribute marker", s().byte(0xC0).byte(1), 35},
        {"ends before the attribute identifier", s().byte(0xC0).byte(1).byte(0xF8), 35},
        {"undefined attribute", s().ubyte(0, 0x0A), 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkResult r = swept(c.stream);
        EXPECT_EQ(r.errorCode, c.error);
        // A nonzero code comes with a count of exactly 1, and a zero code with 0.
        EXPECT_EQ(r.errorCount, c.error ? 1 : 0);
        // Nothing of a failed walk is handed out.
        if (c.error) {
            // Only the code and the count of 1 are set; every other member stays empty.
            EXPECT_EQ(r, (WalkResult{r.errorCode, 1, {}, ""}));
        }
    }
}

TEST_F(PclXlWalkTest, CountedErrorIsLogged)
{
    // A header line cut short with no line end runs out of data: code 35.
    std::string log = logDuring([&] { swept(StreamBuilder().raw(") HP-PCL XL")); });
    EXPECT_NE(log.find("-- File Error: Data Needed is Beyond the End of the Current Input File (code=35).\n"),
              std::string::npos)
        << log;
    // The error line names the source file that raised it; the line number after the colon is not
    // checked.
    EXPECT_NE(log.find("[ERROR] FILE=PclXlDisassembler.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find("-- 1 Error(s) Detected During Disassembly.\n"), std::string::npos);
    EXPECT_NE(log.find("-- No Disassembly Output Generated.  Disassembly Aborted.\n"), std::string::npos);
}

TEST_F(PclXlWalkTest, SyntaxStopsKeepTheCountsBeforeThem)
{
    struct Case {
        const char* name;
        StreamBuilder stream;
        const char* logged;
        const char* byteLine;
    };
    const char* expectedOp = "Syntax Error: Expected Operator or Data Identifier and Scanned Something Else\n";
    const char* expectedAttr = "Syntax Error: Expected Attribute Identifier and Scanned Something Else\n";
    // A space between tokens is not skipped: it stops the walk before the BeginPage.
    StreamBuilder blank = StreamBuilder().header().beginSession().byte(' ').op(pxl::kBeginPage).op(pxl::kEndPage);
    StreamBuilder zero = StreamBuilder().header().beginSession().byte(0).op(pxl::kBeginPage);
    // An attribute marker (0xF8, as in the counted-error cases) with no value before it is neither
    // an operator nor a data identifier.
    StreamBuilder marker = StreamBuilder().header().beginSession().byte(0xF8).byte(pxl::kMeasure);
    // A ubyte value followed by an operator where the marker should be; the log names that
    // operator's byte.
    StreamBuilder noMarker = StreamBuilder().header().beginSession().byte(0xC0).byte(1).op(pxl::kBeginPage);
    // A syntax stop is logged but not counted: errorCount stays 0, and the summary and stats keep
    // what came before it, here one BeginSession and no page even where a BeginPage follows.
    Case cases[] = {
        {"white space between tokens", blank, expectedOp, "(hex).\n"},
        {"zero byte", zero, expectedOp, "Byte Value of:'00' (hex).\n"},
        {"marker without a value", marker, expectedOp, "Byte Value of:'f8' (hex).\n"},
        {"value without a marker", noMarker, expectedAttr, "Byte Value of:'43' (hex).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkResult r;
        std::string log = logDuring([&] { r = swept(c.stream); });
        EXPECT_EQ(r.errorCount, 0);
        EXPECT_EQ(r.summary.beginSessionCount, 1);
        EXPECT_EQ(r.summary.beginPageCount, 0);
        EXPECT_NE(r.stats.find("opStat, BeginSession             , 1     \n"), std::string::npos);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find(c.byteLine), std::string::npos) << log;
    }
}

TEST_F(PclXlWalkTest, EmbeddedDataIsPassedOverWhole)
{
    // Point data announced as 16-bit high byte first (DataOrg 0), an odd-length block,
    // and a block far longer than any read buffer: the tokens after each still count.
    StreamBuilder b;
    b.header().beginSession().beginPage();
    b.ubyte(0, pxl::kDataOrg).ubyte(2, pxl::kPointType).uint16(2, pxl::kNumberOfPoints).op(pxl::kLinePath);
    // Two points of 16-bit x and y take 2×2×2 = 8 bytes.
    b.embedded(8).op(pxl::kPaintPath);
    // An odd 5-byte block filled with 0x43 bytes, which must be skipped whole and not read as
    // tokens.
    b.ubyte(2, pxl::kPointType).uint16(2, pxl::kNumberOfPoints).op(pxl::kLinePath).embedded(5, 0x43);
    // The 300000-byte block is far longer than the 4096-byte buffers used elsewhere, so skipping
    // it spans many buffers.
    b.op(pxl::kReadImage).embedded(300000, 0x43).op(pxl::kEndPage).op(pxl::kEndSession);
    WalkResult r = swept(b);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_EQ(r.summary.beginPageCount, 1);
    EXPECT_NE(r.stats.find("opStat, EndPage                  , 1     \n"), std::string::npos);
    EXPECT_NE(r.stats.find("opStat, EndSession               , 1     \n"), std::string::npos);
    // fileSize zero-pads to six digits; this stream is over 300000 bytes, so it has six digits and
    // no padding, and only a size that counts the skipped blocks matches.
    EXPECT_NE(r.stats.find(", " + std::string(6 - std::to_string(b.size()).size(), '0') + std::to_string(b.size())),
              std::string::npos)
        << "the file size counts skipped bytes";
}

TEST_F(PclXlWalkTest, StatisticsLines)
{
    WalkResult r = swept(StreamBuilder().session(2));
    std::string name = (home / "job.pxl").string();
    std::vector<std::string> lines;
    // Splits stats at each \n; any text after the last \n is dropped.
    for (size_t at = 0, nl; (nl = r.stats.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.stats.substr(at, nl - at));
    // One fileSize line, then 85 opStat, 98 attrStat and 36 dataStat lines, at indices 1–85,
    // 86–183 and 184–219.
    ASSERT_EQ(lines.size(), 1u + 85 + 98 + 36);
    char size[64];
    // The name is left-aligned in 25 columns and the size zero-padded to six digits.
    std::snprintf(size, sizeof size, "fileSize, %-25s, %06zu", name.c_str(), StreamBuilder().session(2).size());
    EXPECT_EQ(lines[0], size);
    EXPECT_EQ(lines[1], "opStat, BeginSession             , 1     ");
    EXPECT_EQ(lines[3], "opStat, BeginPage                , 2     ");
    EXPECT_EQ(lines[85], "opStat, PassThrough              , 0     ");
    EXPECT_EQ(lines[86], "attrStat, CMYColor                 , 0     ");
    EXPECT_EQ(lines[88], "attrStat, ColorSpace               , 2     ");
    EXPECT_EQ(lines[184], "dataStat, ubyte                    , 10");
    EXPECT_EQ(lines[219], "dataStat, ubyte                    , 0");  // ED stands for one ubyte
}

TEST_F(PclXlWalkTest, LongPjlTextIsWalkedButNotKept)
{
    StreamBuilder b;
    // A 2 MiB COMMENT line against a 4096-byte buffer: the walk must get past it to the session,
    // but keeps only the two short lines.
    b.pjl("PJL SET QTY=3").pjl("PJL COMMENT " + std::string(2 * 1024 * 1024, 'x')).pjl("PJL ENTER LANGUAGE=PCLXL");
    b.session(1);
    WalkResult r = walkBytes(b.str(), 4096);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_EQ(r.summary.beginPageCount, 1);
    EXPECT_EQ(r.summary.pjlLines, (std::vector<std::string>{"PJL SET QTY=3\n", "PJL ENTER LANGUAGE=PCLXL\n"}));
}

TEST_F(PclXlWalkTest, InputNames)
{
    std::string bytes = StreamBuilder().session(1).str();
    // dir ends in /, so named(n) makes a path of exactly n characters; n must be at least
    // dir.size().
    std::string dir = home.path().string() + "/";
    fs::create_directories(home / "inc");
    TestHome::writeFile(home / "inc" / "job.pxl", bytes);
    auto named = [&](size_t length) {
        std::string path = dir + std::string(length - dir.size(), 'n');
        TestHome::writeFile(path, bytes);
        return path;
    };
    // A 123-character name opens and a 124-character one gives 26. A quoted name is used as
    // written. <name> is looked up in folders in order and gives 1 when no folder has it, as do a
    // missing file and a directory.
    struct Case {
        std::string name;
        std::vector<std::string> folders;
        int error;
    } cases[] = {
        {named(123), {}, 0},
        {named(124), {}, 26},
        {"\"" + (home / "inc" / "job.pxl").string() + "\"", {}, 0},
        {"<job.pxl>", {dir + "none", dir + "inc"}, 0},
        {"<job.pxl>", {dir + "none"}, 1},
        {dir + "missing.pxl", {}, 1},
        {dir + "inc", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingSink out;
        PclXlJobSummary summary;
        disassemblePclXl(out.sink, c.name, c.folders, summary);
        EXPECT_EQ(out.sink.errorCode, c.error);
        EXPECT_EQ(summary.beginSessionCount, c.error ? 0 : 1);
    }
}

// Gives a prefix of its bytes, then fails.
class FailingSource : public PclXlSource {
public:
    FailingSource(std::string bytes, size_t failAt) : m_bytes(std::move(bytes)), m_failAt(failAt) {}
    ssize_t read(uint8_t* out, size_t size) override
    {
        // Once m_failAt is reached every read fails; before that, a read stops short at m_failAt,
        // so a read across the edge returns a short count and the next one returns -1.
        if (m_pos >= m_failAt) return -1;
        size_t n = std::min(size, m_failAt - m_pos);
        std::memcpy(out, m_bytes.data() + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }
    int64_t skip(uint64_t count) override
    {
        // A skip that would pass m_failAt fails without moving, even when part of it would fit.
        if (m_pos + count > m_failAt) return -1;
        m_pos += count;
        return static_cast<int64_t>(count);
    }

private:
    std::string m_bytes;
    size_t m_failAt, m_pos = 0;
};

TEST_F(PclXlWalkTest, ReadFailureIsAnErrorNotAnEnd)
{
    StreamBuilder b;
    b.header().beginSession().op(pxl::kReadImage).embedded(100000).ubyte(1, pxl::kColorSpace).op(pxl::kEndSession);
    std::string bytes = b.str();
    // Fails just after the first 0x41 byte (BeginSession in the symbol table), three bytes before
    // the end, and 600 bytes into the 100000-byte embedded block; each is tried with 1-byte and
    // 4096-byte buffers.
    size_t tokenEdge = bytes.find('\x41') + 1, insideValue = bytes.size() - 3, insideData = tokenEdge + 600;
    for (size_t failAt : {tokenEdge, insideValue, insideData})
        for (size_t bufferSize : {size_t{1}, size_t{4096}}) {
            CollectingSink out;
            PclXlJobSummary summary;
            FailingSource source(bytes, failAt);
            disassemblePclXl(out.sink, source, "failing", summary, bufferSize);
            // A failed read must give code 5, never a normal end or the end-of-input code 35.
            EXPECT_EQ(out.sink.errorCode, 5) << failAt << " " << bufferSize;
        }
}

TEST_F(PclXlWalkTest, PipeInputIsReadThrough)
{
    // A pipe cannot seek: embedded data longer than the buffer is read and dropped.
    StreamBuilder b;
    // The block is filled with BeginPage bytes; a page count of 0 shows they were dropped, not
    // read as operators.
    b.header().beginSession().op(pxl::kReadImage).embedded(300000, pxl::kBeginPage).op(pxl::kEndSession);
    fs::path fifo = home / "fifo";
    // Opening a FIFO blocks until both ends are open, so the writer runs on its own thread while
    // walkFile opens the read end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { TestHome::writeFile(fifo, b.str()); });
    WalkResult r = walkFile(fifo.string(), 4096);
    writer.join();
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_EQ(r.summary.beginSessionCount, 1);
    EXPECT_EQ(r.summary.beginPageCount, 0);
    EXPECT_NE(r.stats.find("opStat, EndSession               , 1     \n"), std::string::npos);
}

TEST(PclXlSymbols, TableIsSortedAndFound)
{
    const PclXlSymbolTable& t = PclXlSymbolTable::instance();
    // The 333 rows are kept in (value, type, tag) order, and find needs all three to match. So
    // value 0x70 gives different rows for different type and tag, and a combination not in the
    // table, such as enum 13 of type 0x25, gives null.
    ASSERT_EQ(t.rows().size(), 333u);
    auto key = [](const PclXlSymbol& s) { return std::make_tuple(s.value, s.type, s.tag); };
    EXPECT_TRUE(std::is_sorted(t.rows().begin(), t.rows().end(),
                               [&](const PclXlSymbol& a, const PclXlSymbol& b) { return key(a) < key(b); }));
    struct Case {
        uint32_t value;
        uint16_t type, tag;
        const char* name;
    } cases[] = {
        {0x41, kPclXlTypeOperator, kPclXlTagOperator, "BeginSession"},
        {0xBF, kPclXlTypeOperator, kPclXlTagOperator, "PassThrough"},
        {0x47, kPclXlTypeUnused, kPclXlTagOperator, "Comment"},
        {0xB1, kPclXlTypeAttribute, kPclXlTagAttribute, "CharBoldValue"},
        {2, 0x03, kPclXlTagEnum, "eRGB"},
        {5, 0x25, kPclXlTagEnum, "eA3Paper"},
        {0x36, kPclXlTypeDataType, kPclXlTagDataType, "real32_array"},
        {0x70, kPclXlTypeDataType, kPclXlTagHexDump, "hex_raw*"},
        {0x70, kPclXlTypeUnused, kPclXlTagHex32Dump, "hex32_raw*"},
        {0x45, kPclXlTypeOperator, kPclXlTagOperator, nullptr},
        {13, 0x25, kPclXlTagEnum, nullptr},
        {0, 0xA0, kPclXlTagEnum, nullptr},
    };
    for (const Case& c : cases) {
        const PclXlSymbol* row = t.find(c.value, c.type, c.tag);
        EXPECT_STREQ(row ? row->name : nullptr, c.name) << c.value;
    }
}

TEST(PclXlSymbols, ErrorTexts)
{
    EXPECT_STREQ(pclXlErrorText(0), "No Errors Detected");
    EXPECT_STREQ(pclXlErrorText(35), "File Error: Data Needed is Beyond the End of the Current Input File");
    EXPECT_STREQ(pclXlErrorText(44), "Internal Error: More data elements received than expected.");
    // Codes with no text, gaps such as 14 and 16 as well as 45 and -1, all give the same fallback
    // text.
    for (int undefined : {14, 16, 45, -1}) EXPECT_STREQ(pclXlErrorText(undefined), "Internal Error: Error Number Undefined");
}

}  // namespace
