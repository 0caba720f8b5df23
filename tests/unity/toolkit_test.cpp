/*
 * Exercises the toolkit helpers with GoogleTest: UTF-8, UTF-16 and ANSI conversion and small
 * string utilities, in-place text replacement in files checked against an in-memory reference, QR
 * code PNG output read back through libpng, PDF page counting on hand-built and qpdf-encrypted
 * files, waiting for a file to settle, and launching external programs with logged, bounded
 * results. Each test puts its files under a fresh TestHome. The waiting tests drive waitFileReady
 * through a FakeClock whose sleep callback moves time forward and lets the test change the file
 * between polls.
 */
#include "toolkit.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

// Defined before any qpdf header is included, because qpdf reads this macro to decide how its
// PointerHolder compatibility layer is exposed.
#define POINTERHOLDER_TRANSITION 4
#include <filesystem>
#include <future>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "TestHome.h"
#include "log.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---- text ----

TEST(ToolkitText, Utf8ToWide)
{
    // An empty expected result marks input that must be rejected as a whole, so a partly valid
    // prefix yields nothing.
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xE4\xBD\xA0", u"\u4F60"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a four-byte form becomes a surrogate pair
        {"a\xE4\xBD", u""},                   // cut in the middle of a three-byte form
        {"\xE4\xBD\xA0\x80", u""},            // stray continuation byte: nothing of the decoded part
        {"\xC0\xAF", u""},                    // overlong form
        {"\xFF", u""},
    };
    // The input is streamed on failure so the failing case can be told apart from the others.
    for (const auto& c : cases) EXPECT_EQ(utf8ToWide(c.in), c.out) << c.in;
}

// The two fixed encodings pin the three-byte and four-byte forms. The loop then checks that
// decoding the encoder's output restores the original UTF-16 exactly.
TEST(ToolkitText, WideToUtf8RoundTrips)
{
    EXPECT_EQ(wideToUtf8(u"\u4F60"), "\xE4\xBD\xA0");
    EXPECT_EQ(wideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // Any UTF-16 text comes back whole, lone surrogates included.
    for (std::u16string w : {std::u16string(u"a\u00E9\u4F60\U0001F600"), std::u16string(1, char16_t(0xD800)),
                             std::u16string{u'x', char16_t(0xDFFF), u'y'}})
        EXPECT_EQ(utf8ToWide(wideToUtf8(w)), w);
}

// An invalid byte becomes U+FFFD, and an embedded NUL ends the conversion in both directions.
TEST(ToolkitText, AnsiConversionsSubstituteAndStopAtZero)
{
    EXPECT_EQ(ansiToWide("ok\xFFz"), u"ok\uFFFDz");
    EXPECT_EQ(ansiToWide(std::string("ab\0cd", 5)), u"ab");
    // The literal is split in two because a hex escape would otherwise swallow the following "b"
    // as another hex digit. The three bytes are the UTF-8 form of U+FFFD that replaces the lone
    // surrogate.
    EXPECT_EQ(wideToAnsi(std::u16string{u'a', char16_t(0xD800), u'b'}),
              "a\xEF\xBF\xBD"
              "b");
    // The explicit length 3 keeps the NUL and the "x" after it in the input, so the test shows
    // that output stops at the NUL.
    EXPECT_EQ(wideToAnsi(std::u16string(u"\u4F60\0x", 3)), "\xE4\xBD\xA0");
}

TEST(ToolkitText, SmallStringFunctions)
{
    // Tab, carriage return, newline, form feed and vertical tab all count as whitespace to strip,
    // and all-blank input trims to empty.
    EXPECT_EQ(trim("\tx \r\n"), "x");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("\fa b\v"), "a b");
    // Either separator ends the directory part, even when both are mixed in one path; a trailing
    // separator leaves an empty name.
    EXPECT_EQ(getFileName("C:/dir/sub\\file.pdf"), "file.pdf");
    EXPECT_EQ(getFileName("a\\b/c.txt"), "c.txt");
    EXPECT_EQ(getFileName("plain"), "plain");
    EXPECT_EQ(getFileName("dir/"), "");
    // Every occurrence of the character is removed, and other characters, including the backslash,
    // are kept.
    EXPECT_EQ(eraseChar(u"\"a\\b\"", u'"'), u"a\\b");
    EXPECT_EQ(eraseChar(u"", u'x'), u"");
    // These are the ends of the 32-bit ranges. INT_MIN is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit in int, and negating it would not give an int.
    EXPECT_EQ(uintToString(4294967295u), "4294967295");
    EXPECT_EQ(intToString(-2147483647 - 1), "-2147483648");
}

// Going by these cases, the arguments are text, anchor, key and terminator. The result is what
// lies between the key and the terminator after the anchor. An empty anchor, an empty key, a
// missing terminator, or a key found only before the anchor each give an empty string.
TEST(ToolkitText, ExtractBetween)
{
    // An escape prefix comes before the first @PJL, so the anchor does not sit at position zero.
    const std::string pjl = "\x1b%-12345X@PJL JOB\n@PJL SET QTY=3\n@PJL SET COPIES=2\n";
    EXPECT_EQ(extractBetween("@PJL SET QTY=3\n", "PJL", "SET QTY=", "\n"), "3");
    EXPECT_EQ(extractBetween(pjl, "PJL", "SET COPIES=", "\n"), "2");
    EXPECT_EQ(extractBetween("SET QTY=3\n@PJL", "PJL", "SET QTY=", "\n"), "");  // key only before the anchor
    EXPECT_EQ(extractBetween("@PJL SET QTY=3", "PJL", "SET QTY=", "\n"), "");   // no end marker
    EXPECT_EQ(extractBetween("@PJL x", "", "PJL", " "), "");
    EXPECT_EQ(extractBetween("", "PJL", "SET", "\n"), "");
    EXPECT_EQ(extractBetween("a", "a", "", "\n"), "");
}

TEST(ToolkitText, SplitAndCompareVersion)
{
    using V = std::vector<std::string>;
    // Empty input gives no fields at all, while adjacent or trailing separators keep their empty
    // fields.
    EXPECT_EQ(split("", '.'), V{});
    EXPECT_EQ(split("1.2.3", '.'), (V{"1", "2", "3"}));
    EXPECT_EQ(split("a..b", '.'), (V{"a", "", "b"}));
    EXPECT_EQ(split("a.", '.'), (V{"a", ""}));
    EXPECT_EQ(split("3-7", '-'), (V{"3", "7"}));
    EXPECT_EQ(split("abc", '-'), (V{"abc"}));

    // compareVersion returns -1, 0 or 1. A missing component counts as lower, so "1.0" is below
    // "1.0.1". Trailing letters in a component are ignored. A component too large for 32 bits
    // still compares as larger.
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.10.0", "1.9.0", 1},
        {"1.9.0", "1.10.0", -1},
        {"2.0.1", "2.0.1", 0},
        {"1.0", "1.0.1", -1},
        {"1.0.1", "1.0", 1},
        {"", "1.0.0", -1},
        {"", "", 0},
        {"1.2.3b", "1.2.3a", 0},
        {"x.2.3", "0.2.3", 0},  // no leading digits reads as 0, like atoi
        {"1.2.99999999999", "1.2.1", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(compareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersion("1.2.3b", "1.2.3a"), 0);
}

TEST(ToolkitText, RandomStringFormat)
{
    // seen holds every whole string and chars every character produced, across the 200 calls.
    std::set<std::string> seen;
    std::set<char> chars;
    for (int i = 0; i < 200; ++i) {
        std::string s = randomString();
        // Each call must give exactly 16 characters, all ASCII letters or digits.
        ASSERT_EQ(s.size(), 16u);
        for (char c : s) {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << s;
            chars.insert(c);
        }
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 200u);  // no repeats, also within one second
    EXPECT_GT(chars.size(), 55u);  // the whole alphabet is in use
}

// ---- replaceInFile ----

std::string referenceReplace(const std::string& text, const std::string& from, const std::string& to)
{
    // Plain left-to-right find-and-append: the scan resumes after each match, so matches never
    // overlap and inserted text is never searched again. For example, "aaa" with "aa" replaced by
    // "X" gives "Xa". This is the expected output for replaceInFile.
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size())
        out.append(text, pos, hit - pos).append(to);
    return out.append(text, pos);
}

// Each test gets a fresh home with a jobs folder. folderEntries lists bare file names, so a
// temporary file left beside job.pcl would show up in the count.
struct ReplaceInFileTest : ::testing::Test {
    TestHome home;
    fs::path dir = home / "jobs";
    fs::path file = dir / "job.pcl";
    void SetUp() override { fs::create_directory(dir); }
    std::vector<fs::path> folderEntries()
    {
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename());
        return entries;
    }
};

// Every search and replacement pair is run at every buffer size, and the file content is compared
// with referenceReplace on the same text.
TEST_F(ReplaceInFileTest, MatchesInMemoryReferenceOverBufferSizes)
{
    // The fixed seed keeps the random content the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    std::string content(3000, 'a');
    for (char& c : content) c = "aab"[rng() % 3];
    // The tail "abba" makes sure the multi-character searches also have a match at the very end of
    // the file.
    content += "abba";
    const std::vector<std::string> searches = {"a", "ab", "aab", "abba", "aaaa", "bbbbbbb", std::string(40, 'a')};
    const std::vector<std::string> replacements = {"", "X", "bb", "LONGER-REPLACEMENT-TEXT"};
    // The sizes sit around the search lengths (1 to 7 and 39 to 41 against the 40-character
    // search), so matches fall across buffer boundaries and searches can be longer than the
    // buffer.
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 39, 40, 41, 64, 1023, 1024, 4096};
    for (const auto& search : searches)
        for (const auto& repl : replacements)
            for (size_t size : sizes) {
                // The file is rewritten before each call because replaceInFile changes it in
                // place.
                TestHome::writeFile(file, content);
                ASSERT_TRUE(replaceInFile(file.string(), search, repl, size));
                ASSERT_EQ(TestHome::readFile(file), referenceReplace(content, search, repl))
                    << "search " << search << " replacement " << repl << " buffer " << size;
            }
    EXPECT_EQ(folderEntries().size(), 1u);  // no temporary file left behind
}

TEST_F(ReplaceInFileTest, ReplacementStartingWithTheSearchTextIsNotReplacedAgain)
{
    TestHome::writeFile(file, "@PJL SET QTY=2\n@PJL SET QTY=2\n");
    // The fourth argument is the buffer size. The replacement starts with the search text, and the
    // expected output shows that each original match is replaced exactly once.
    ASSERT_TRUE(replaceInFile(file.string(), "QTY=2", "QTY=2\n@PJL SET COPIES=1", 8));
    EXPECT_EQ(TestHome::readFile(file), "@PJL SET QTY=2\n@PJL SET COPIES=1\n@PJL SET QTY=2\n@PJL SET COPIES=1\n");
}

TEST_F(ReplaceInFileTest, OccurrenceAcrossTheDefaultBufferEdge)
{
    // kReplaceBufferSize is the default buffer size.
    for (size_t edge : {size_t{1024}, kReplaceBufferSize}) {
        // With edge - 3 filler bytes, the first six-byte NEEDLE starts three bytes before the
        // buffer edge and ends three bytes after it; for edge 1024 it spans offsets 1021 to 1026.
        std::string content(edge - 3, 'x');
        content += "NEEDLE" + std::string(100, 'y') + "NEEDLE";
        TestHome::writeFile(file, content);
        ASSERT_TRUE(replaceInFile(file.string(), "NEEDLE", "pin"));
        EXPECT_EQ(TestHome::readFile(file), referenceReplace(content, "NEEDLE", "pin")) << edge;
    }
}

TEST_F(ReplaceInFileTest, KeepsPermissionsAndRefusesBadInput)
{
    TestHome::writeFile(file, "abc");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(replaceInFile(file.string(), "b", "B"));
    EXPECT_EQ(TestHome::readFile(file), "aBc");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_TRUE(replaceInFile(file.string(), "zzz", "y"));  // nothing found: content unchanged
    EXPECT_EQ(TestHome::readFile(file), "aBc");
    // An empty search text, an empty path, a missing file and a folder are each refused with
    // false.
    EXPECT_FALSE(replaceInFile(file.string(), "", "y"));
    EXPECT_FALSE(replaceInFile("", "a", "y"));
    EXPECT_FALSE(replaceInFile((dir / "missing").string(), "a", "y"));
    // A failed call on a missing path must not create the file.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(replaceInFile(dir.string(), "a", "y"));  // a folder
    // After all the refusals, job.pcl is still the only entry in the folder.
    EXPECT_EQ(folderEntries().size(), 1u);
}

TEST_F(ReplaceInFileTest, EmptyFileStaysEmpty)
{
    TestHome::writeFile(file, "");
    // An empty file counts as success and stays empty.
    EXPECT_TRUE(replaceInFile(file.string(), "a", "b"));
    EXPECT_EQ(TestHome::readFile(file), "");
}

// ---- writeQrPng ----

struct PngRead {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    png_uint_32 resX = 0, resY = 0;
    // png_get_pHYs leaves the outputs untouched when the chunk is missing, so unit stays -1 in
    // that case.
    int unit = -1;
    std::vector<std::vector<png_byte>> rows;  // one palette index per pixel
};

// Opens the file and reads its header, palette, transparency and resolution chunks, then every
// row. If the file cannot be opened, the default PngRead with no rows is returned.
PngRead readPng(const fs::path& path)
{
    PngRead out;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &pal, &n)) out.palette.assign(pal, pal + n);
    png_bytep trans = nullptr;
    // n is reused here to receive the number of tRNS entries.
    if (png_get_tRNS(png, info, &trans, &n, nullptr)) out.alpha.assign(trans, trans + n);
    png_get_pHYs(png, info, &out.resX, &out.resY, &out.unit);
    // Packing expands sub-byte pixels to one byte each, so a 1-bit image gives one palette index
    // per byte in every row.
    png_set_packing(png);
    png_read_update_info(png, info);
    // Row size is taken after png_read_update_info so that it reflects the unpacked width.
    out.rows.assign(out.height, std::vector<png_byte>(png_get_rowbytes(png, info)));
    for (auto& row : out.rows) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return out;
}

TEST(ToolkitQrPng, VersionOneGivesEightySevenPixelsWithPaletteAndSize)
{
    TestHome home;
    // The arguments are version 1, error correction level L, 8-bit mode and case-sensitive input,
    // which give a 21-module square.
    QRcode* qr = QRcode_encodeString("VRK-LOGIN-1234", 1, QR_ECLEVEL_L, QR_MODE_8, 1);
    ASSERT_NE(qr, nullptr);
    ASSERT_EQ(qr->width, 21);
    fs::path out = home / "qr.png";
    ASSERT_EQ(writeQrPng(qr, out.string()), kQrPngOk);

    PngRead png = readPng(out);
    // 87 pixels comes from (21 modules + 4 margin modules on each side) x 3 pixels per module: (21
    // + 8) x 3 = 87.
    EXPECT_EQ(png.width, 87u);
    EXPECT_EQ(png.height, 87u);
    EXPECT_EQ(png.bitDepth, 1);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 2u);
    // Palette index 0 is black and index 1 is grey 200. Both entries carry alpha 200.
    EXPECT_EQ(png.palette[0].red + png.palette[0].green + png.palette[0].blue, 0);
    EXPECT_EQ(png.palette[1].red, 200);
    EXPECT_EQ(png.palette[1].green, 200);
    EXPECT_EQ(png.palette[1].blue, 200);
    EXPECT_EQ(png.alpha, (std::vector<png_byte>{200, 200}));
    // The resolution is given in pixels per meter, as the unit check below confirms.
    EXPECT_EQ(png.resX, 2834u);
    EXPECT_EQ(png.resY, 2834u);
    EXPECT_EQ(png.unit, PNG_RESOLUTION_METER);

    // Every pixel matches its module; the margin is light.
    ASSERT_EQ(png.rows.size(), 87u);
    for (int y = 0; y < 87; ++y)
        for (int x = 0; x < 87; ++x) {
            // Each module is 3 pixels wide, after a 4-module margin. For example, x = 12 maps to
            // module 0, and x = 11 maps to -1, which is in the margin.
            int mx = x / 3 - 4, my = y / 3 - 4;
            bool inside = mx >= 0 && mx < 21 && my >= 0 && my < 21;
            // Bit 0 of a module byte set means dark, which maps to palette index 0. Everything
            // else, including the margin, maps to index 1.
            int expected = inside && (qr->data[my * 21 + mx] & 1) ? 0 : 1;
            ASSERT_EQ(png.rows[y][x], expected) << x << "," << y;
        }
    QRcode_free(qr);
}

TEST(ToolkitQrPng, FailuresReturnCodesInsteadOfEnding)
{
    TestHome home;
    QRcode* qr = QRcode_encodeString("x", 1, QR_ECLEVEL_L, QR_MODE_8, 1);
    // A folder that does not exist gives the file error code, and a null QR code gives the memory
    // error code. Neither creates the output file.
    EXPECT_EQ(writeQrPng(qr, (home / "no/such/dir/qr.png").string()), kQrPngFileError);
    EXPECT_EQ(writeQrPng(nullptr, (home / "qr.png").string()), kQrPngMemoryError);
    EXPECT_FALSE(fs::exists(home / "qr.png"));
    QRcode_free(qr);
}

// ---- getPdfPageCount ----

// A minimal, valid PDF with the given number of empty pages and a correct cross-reference table.
std::string handMadePdf(int pages)
{
    // Object 1 is the catalog, object 2 the page tree, and objects 3 onward the pages. Offsets are
    // recorded before each object is appended so the cross-reference table can point at them.
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // Entry 0 is the head of the free list, with generation 65535, so the table has one more entry
    // than there are objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n", and a
        // space plus newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Writes a copy with R6 encryption and owner password "owner". The boolean flags and qpdf_r3p_full
// grant every permission. With an empty user password, the copy opens without any password.
void writeEncrypted(const fs::path& from, const fs::path& to, const char* userPassword)
{
    QPDF pdf;
    pdf.processFile(from.c_str());
    QPDFWriter w(pdf, to.c_str());
    w.setR6EncryptionParameters(userPassword, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    w.write();
}

TEST(ToolkitPdf, PageCounts)
{
    TestHome home;
    fs::path three = home / "three.pdf";
    TestHome::writeFile(three, handMadePdf(3));
    // Going by the cases below, 0 is the result for every file that cannot be read:
    // password-locked, truncated, not a PDF, empty or missing.
    EXPECT_EQ(getPdfPageCount(three.string()), 3);
    TestHome::writeFile(home / "one.pdf", handMadePdf(1));
    EXPECT_EQ(getPdfPageCount((home / "one.pdf").string()), 1);

    writeEncrypted(three, home / "open.pdf", "");  // owner password only: opens like any other
    EXPECT_EQ(getPdfPageCount((home / "open.pdf").string()), 3);
    writeEncrypted(three, home / "locked.pdf", "secret");
    EXPECT_EQ(getPdfPageCount((home / "locked.pdf").string()), 0);

    std::string whole = handMadePdf(3);
    // Keeping only the first 20 bytes leaves the header but no objects or cross-reference table.
    TestHome::writeFile(home / "cut.pdf", whole.substr(0, 20));
    TestHome::writeFile(home / "junk.pdf", "this is not a PDF at all\n");
    TestHome::writeFile(home / "empty.pdf", "");
    for (const char* name : {"cut.pdf", "junk.pdf", "empty.pdf", "missing.pdf"})
        EXPECT_EQ(getPdfPageCount((home / name).string()), 0) << name;
}

TEST(ToolkitPdf, CountsFromSeveralThreadsAtOnce)
{
    TestHome home;
    fs::path pdf = home / "five.pdf";
    TestHome::writeFile(pdf, handMadePdf(5));
    std::vector<std::future<int>> counts;
    for (int i = 0; i < 8; ++i)
        counts.push_back(std::async(std::launch::async, [&] { return getPdfPageCount(pdf.string()); }));
    for (auto& c : counts) EXPECT_EQ(c.get(), 5);
}

// ---- waiting for files ----

// A clock that only moves when the code sleeps; onSleep runs after each sleep.
struct FakeClock {
    // Time starts at the epoch, so time_since_epoch() is the total time slept.
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;
    std::function<void()> onSleep = [] {};
    // The lambdas capture this, so the FakeClock must outlive any wait that uses its clock.
    WaitClock clock()
    {
        return {[this] { return now; },
                [this](std::chrono::milliseconds d) {
                    now += d;
                    ++sleeps;
                    onSleep();
                }};
    }
};

TEST(ToolkitWaitFile, GivesUpAfterThreeHundredSecondsWhenNeverCreated)
{
    TestHome home;
    FakeClock fake;
    EXPECT_FALSE(waitFileReady((home / "never").string(), fake.clock()));
    // The wait must give up at 300 seconds of simulated time, overshooting by no more than one
    // second.
    EXPECT_GE(fake.now.time_since_epoch(), 300s);
    EXPECT_LE(fake.now.time_since_epoch(), 301s);
}

TEST(ToolkitWaitFile, ReadyOnceTheSizeSettles)
{
    TestHome home;
    fs::path f = home / "QvrPort";
    FakeClock fake;
    // Created after a few polls, then grows over three half-second steps, then stays.
    fake.onSleep = [&] {
        // The file appears on the third sleep and grows on sleeps 4, 5 and 6.
        if (fake.sleeps == 3) TestHome::writeFile(f, "a");
        if (fake.sleeps > 3 && fake.sleeps <= 6) TestHome::writeFile(f, TestHome::readFile(f) + "more");
    };
    EXPECT_TRUE(waitFileReady(f.string(), fake.clock()));
    // The test expects readiness after the seventh sleep, the first poll that finds the size
    // unchanged since the last growth.
    EXPECT_EQ(fake.sleeps, 7);

    // A file that keeps growing past the limit is not ready.
    FakeClock growing;
    // f already exists from the first part, and it grows on every sleep, so its size never matches
    // twice in a row.
    growing.onSleep = [&] { TestHome::writeFile(f, TestHome::readFile(f) + "x"); };
    EXPECT_FALSE(waitFileReady(f.string(), growing.clock()));
}

TEST(ToolkitWaitFile, SteadyFileOnTheRealClock)
{
    TestHome home;
    TestHome::writeFile(home / "steady", "data");
    auto start = std::chrono::steady_clock::now();
    // Without a clock argument the wait uses real time, and an existing file that does not change
    // counts as ready.
    EXPECT_TRUE(waitFileReady((home / "steady").string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // wide: far below the wait's own limit
}

// ---- running programs ----

TEST(ToolkitCommand, ExecuteCommandResultsAndLog)
{
    TestHome home;
    // The log written under home/log is read back at the end of the test as log/log.txt.
    ASSERT_TRUE(initLog((home / "log").string()));
    fs::path marker = home / "marker";

    // The nonzero exit code still gives true. The third argument holds a token, which the log
    // checks below require to be masked.
    EXPECT_TRUE(executeCommand("sh", {"-c", "exit 7", "token=abc123;42;user"}, 5));  // exit code does not matter
    EXPECT_FALSE(executeCommand("no-such-program-vrk", {"x"}, 1));
    // The slow program runs until the test lets it end (or gives up a minute later): a wait
    // for it would see it give up.
    const fs::path go = home / "go";
    // Run with sh -c, $0 is the marker and $1 is the go file. The loop checks for go every 0.05 s,
    // up to 1200 times (60 s), then writes "done" or "late" into the marker.
    const std::string slow = "i=0; while [ ! -e \"$1\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; "
                             "if [ -e \"$1\" ]; then echo done; else echo late; fi > \"$0\"";
    // With a wait limit of 0 the wait fails at once, giving false and logging the
    // WaitForSingleObject error.
    EXPECT_FALSE(executeCommand("sh", {"-c", slow, marker.string(), go.string()}, 0));
    TestHome::writeFile(go, "");
    // The slow program went on running after the wait gave up.
    for (int i = 0; i < 6000 && TestHome::readFile(marker).empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(TestHome::readFile(marker), "done\n");

    std::string log = TestHome::readFile(home / "log/log.txt");
    // An info line should carry the source location and the program name followed by its
    // space-separated arguments.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[INFO\] FILE=toolkit\.cpp:\d+ -- executeCommand sh -c exit 7 )")))
        << log;
    EXPECT_EQ(log.find("abc123"), std::string::npos) << log;  // the token stays out of the log
    EXPECT_NE(log.find("token=***"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] FILE=toolkit.cpp"), std::string::npos);
    // The expected text has two spaces after "=", so the joined parameters are expected to begin
    // with a separator.
    EXPECT_NE(log.find("shell execute failed. exe = no-such-program-vrk, params =  x"), std::string::npos) << log;
    EXPECT_NE(log.find("WaitForSingleObject failed. last error is "), std::string::npos) << log;

    EXPECT_TRUE(executeCommandW(u"sh", {u"-c", u"exit 0"}, true));
    EXPECT_FALSE(executeCommandW(u"no-such-program-vrk", {}, false));
}

TEST(ToolkitCommand, RunCommandCaptureBoundsOutput)
{
    // Standard error is captured together with standard output.
    EXPECT_EQ(runCommandCapture("sh", {"-c", "echo UUID; echo x >&2"}), "UUID\nx\n");
    // Output is cut off at 8192 bytes, even though the program writes 100000.
    EXPECT_EQ(runCommandCapture("head", {"-c", "100000", "/dev/zero"}).size(), 8192u);
    // A program that cannot be started gives an empty string.
    EXPECT_EQ(runCommandCapture("no-such-program-vrk", {}), "");
    auto start = std::chrono::steady_clock::now();
    // Only the text already written is returned, without waiting for the hour-long sleep to
    // finish.
    EXPECT_EQ(runCommandCapture("sh", {"-c", "echo partial; exec sleep 3600"}), "partial\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // wide: far below the program's own end
}

}  // namespace
