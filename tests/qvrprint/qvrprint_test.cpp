#include <gtest/gtest.h>

#include <cstdio>

#include "JobFileWriter.h"
#include "PrintOptions.h"

namespace {

TEST(PrintOptions, ParsesAndRefuses)
{
    PrintOptions o;
    std::string error;
    ASSERT_TRUE(o.parse({"-n", "3", "--duplex", "short", "--paper", "A3", "--color", "--no-collate", "-t", "x", "f.pdf"},
                        error));
    EXPECT_EQ(o.copies, 3);
    EXPECT_EQ(o.duplex, platform::spool::kDuplexHorizontal);
    EXPECT_EQ(o.paperSize, platform::spool::kPaperA3);
    EXPECT_TRUE(o.color);
    EXPECT_FALSE(o.collate);
    EXPECT_EQ(o.input, "f.pdf");
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"-n", "0", "f"}, {"-n", "10000", "f"}, {"-n", "2x", "f"}, {"--duplex", "up", "f"},
          {"--paper", "B5", "f"}, {"--bogus", "f"}, {"a", "b"}, {"-n"}}) {
        PrintOptions p;
        EXPECT_FALSE(p.parse(bad, error)) << bad.size();
    }
}

TEST(JobFileWriter, NamesAreSafeForPjlAndEscapedLikeTheStream)
{
    struct Case {
        std::string in, out;
    } cases[] = {{"报告(1).pdf", "报告\\(1\\).pdf"}, {"a\"b", "a'b"}, {"a\nb\r\x01", "ab"}, {"c:\\x", "c:\\\\x"},
                 {std::string("\xff\xfe", 2), "\xef\xbf\xbd\xef\xbf\xbd"}, {std::string(300, 'a'), std::string(200, 'a')}};
    for (const Case& c : cases) EXPECT_EQ(JobFileWriter::pjlName(c.in), c.out);
    EXPECT_EQ(JobFileWriter::pjlHeader("n", 2), "\x1b%-12345X@PJL JOB NAME=\"n\"\n@PJL SET QTY=2\n"
                                                "@PJL XJAFILENAME=\"n\"\n@PJL ENTER LANGUAGE=PCLXL\n");
}

TEST(JobFileWriter, GhostscriptAlwaysRunsSafe)
{
    PrintOptions o;
    o.duplex = platform::spool::kDuplexVertical;
    auto args = JobFileWriter::gsArguments(o, "-evil.pdf", "/t/o%d");
    EXPECT_EQ(args.front(), "-dSAFER");
    EXPECT_NE(std::find(args.begin(), args.end(), "-dDuplex"), args.end());
    EXPECT_EQ(std::find(args.begin(), args.end(), "-dTumble"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "-sOutputFile=/t/o%%d"), args.end());
    EXPECT_EQ(args.back()[0], '/');  // never read as an option
}

// Runs copyStream over the bytes with a small pipe-free round trip through temporary files.
std::string copied(const std::string& in, bool a3)
{
    std::FILE* src = std::tmpfile();
    std::FILE* dst = std::tmpfile();
    std::fwrite(in.data(), 1, in.size(), src);
    std::rewind(src);
    std::string error;
    EXPECT_TRUE(JobFileWriter::copyStream(src, dst, a3, error)) << error;
    std::string out(static_cast<size_t>(std::ftell(dst)), '\0');
    std::rewind(dst);
    out.resize(std::fread(out.data(), 1, out.size(), dst));
    std::fclose(src);
    std::fclose(dst);
    return out;
}

TEST(JobFileWriter, StreamStartsAtItsMarkerAndA3BecomesTheCustomSize)
{
    const std::string page("\xc0\x00\xf8\x28\xc0\x05\xf8\x25\x43", 9);
    const std::string custom("\xc0\x00\xf8\x28\xd1\x9a\x0b\x68\x10\xf8\x2f\xc0\x02\xf8\x30\x43", 16);
    std::string stream = ") HP-PCL XL;1;1\n";
    std::string expected = stream;
    // Enough pages that some straddle the 64 KiB reads.
    for (int i = 0; i < 20000; ++i) {
        stream += page;
        expected += custom;
    }
    std::string gsOutput = "\x1b%-12345X@PJL SET RESOLUTION=600\n@PJL ENTER LANGUAGE = PCLXL\n" + stream;
    EXPECT_TRUE(copied(gsOutput, true) == expected);
    EXPECT_TRUE(copied(gsOutput, false) == stream);
}

TEST(JobFileWriter, DetectsInputKinds)
{
    EXPECT_EQ(JobFileWriter::detect("%PDF-1.7"), InputKind::Pdf);
    EXPECT_EQ(JobFileWriter::detect("junk\n%PDF-1.4"), InputKind::Pdf);
    EXPECT_EQ(JobFileWriter::detect("%!PS-Adobe"), InputKind::PostScript);
    EXPECT_EQ(JobFileWriter::detect(") HP-PCL XL;2;0"), InputKind::PclXl);
    EXPECT_EQ(JobFileWriter::detect("\x1b%-12345X@PJL"), InputKind::PjlJob);
    EXPECT_EQ(JobFileWriter::detect("hello"), InputKind::Unknown);
}

}  // namespace
