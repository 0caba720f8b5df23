/*
 * Checks whole PCL XL jobs. Ghostscript turns a generated PostScript or PDF document into a
 * pxlmono or pxlcolor stream, and driverJob wraps it in a driver's PJL. The walk's summary is then
 * compared both with the document and with what parsePclXlFile puts into its holder. Further tests
 * check that a failed parse leaves the holder as it was, a successful one fills or replaces it,
 * and the pclxl-stat tool prints the summary and exits with 0, 1 or 2.
 */
#include "PclXlJob.h"

#include <gtest/gtest.h>

#include <sstream>

#include "PclXlStreamBuilder.h"
#include "PclXlWalk.h"
#include "RunProgram.h"
#include "TestHome.h"

namespace fs = std::filesystem;
using pxl::StreamBuilder;

namespace {

// A small PostScript document: text and a line on every page, in colour or black,
// and on colour documents a small RGB picture.
std::string postScript(int pages, bool colour)
{
    std::ostringstream ps;
    ps << "%!PS\n/Helvetica findfont 20 scalefont setfont\n";
    for (int p = 1; p <= pages; ++p) {
        ps << (colour ? "0.8 0.1 0.1 setrgbcolor\n" : "0 setgray\n");
        ps << "72 700 moveto (Page " << p << " of the test document) show\n";
        ps << "newpath 72 650 moveto 500 650 lineto 2 setlinewidth stroke\n";
        if (colour)
            ps << "gsave 100 300 translate 200 200 scale 4 4 8 [4 0 0 4 0 0]\n"
                  "{<ff0000 00ff00 0000ff ffff00 00ffff ff00ff 808080 000000"
                  " ff8000 0080ff 80ff00 ff0080 404040 c0c0c0 ffffff 102030>}\n"
                  "false 3 colorimage grestore\n";
        ps << "showpage\n";
    }
    return ps.str();
}

// Runs Ghostscript quietly in batch mode under -dSAFER and returns runProgram's result, which the
// tests expect to be 0.
int gs(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

// What a Windows driver sends: a PJL header naming the document and the copies,
// then the stream once per copy, then the closing PJL.
std::string driverJob(const std::string& stream, int copies, const std::string& document)
{
    // The stream repeats once per copy, so c copies of an n-page document give c sessions and c×n
    // pages: 3 copies of 2 pages give 3 and 6.
    std::string job = "\x1b%-12345X@PJL SET QTY=" + std::to_string(copies) + "\r\n";
    job += "@PJL JOB NAME=\"" + document + "\"\r\n@PJL XJAFILENAME=\"" + document + "\"\r\n";
    job += "@PJL ENTER LANGUAGE=PCLXL\r\n";
    for (int i = 0; i < copies; ++i) job += stream;
    return job + "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";
}

struct PclXlJobTest : ::testing::Test {
    TestHome home;
    std::unique_ptr<PclXlJobSummary> holder;

    // A sentinel summary, to see whether a call left the holder alone.
    void presetHolder()
    {
        holder = std::make_unique<PclXlJobSummary>();
        // A beginPageCount still at 77 after a call shows the call left the holder alone.
        holder->beginPageCount = 77;
    }
};

TEST_F(PclXlJobTest, GhostscriptJobs)
{
    struct Case {
        const char* name;
        const char* device;
        const char* paper;
        bool viaPdf;
        int pages, copies, colour, a3;
    } cases[] = {
        {"mono A4 from PostScript", "pxlmono", "a4", false, 3, 1, 0, 0},
        {"colour A4 from PostScript", "pxlcolor", "a4", false, 2, 2, 1, 0},
        {"mono A3 from PDF", "pxlmono", "a3", true, 2, 3, 0, 1},
        {"colour A3 from PDF", "pxlcolor", "a3", true, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path ps = home / "doc.ps", pdf = home / "doc.pdf", pxl = home / "doc.pxl";
        TestHome::writeFile(ps, postScript(c.pages, c.colour));
        fs::path input = ps;
        if (c.viaPdf) {
            ASSERT_EQ(gs({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string(), ps.string()}), 0);
            input = pdf;
        }
        // -dFIXEDMEDIA holds every page to the chosen paper size, so the a3 cases expect the A3
        // flag.
        ASSERT_EQ(gs({"-sDEVICE=" + std::string(c.device), "-sPAPERSIZE=" + std::string(c.paper), "-dFIXEDMEDIA",
                      "-sOutputFile=" + pxl.string(), input.string()}),
                  0);
        std::string document = std::string(c.name) + ".pdf";
        std::string job = driverJob(TestHome::readFile(pxl), c.copies, document);

        // The job is walked from a file named like a printer port, and the same file is parsed
        // again at the end.
        WalkResult r = walkSwept(job, home / "QvrPort.7");
        EXPECT_EQ(r.errorCount, 0);
        EXPECT_EQ(r.summary.beginSessionCount, c.copies);
        EXPECT_EQ(r.summary.beginPageCount, c.copies * c.pages);
        EXPECT_EQ(r.summary.color, c.colour);
        EXPECT_EQ(r.summary.a3Paper, c.a3);
        EXPECT_EQ(r.summary.customSize, 0);
        // PJL lines are kept with the \r\n the driver sent.
        EXPECT_EQ(r.summary.documentLine, "PJL XJAFILENAME=\"" + document + "\"\r\n");
        ASSERT_FALSE(r.summary.pjlLines.empty());
        EXPECT_EQ(r.summary.pjlLines[0], "PJL SET QTY=" + std::to_string(c.copies) + "\r\n");
        EXPECT_EQ(r.summary.pjlLines.back(), "PJL EOJ\r\n");

        ASSERT_TRUE(parsePclXlFile((home / "QvrPort.7").string(), holder));
        // parsePclXlFile must yield the same summary as the walk of the same file.
        EXPECT_EQ(*holder, r.summary);
    }
}

TEST_F(PclXlJobTest, FailureLeavesTheHolderAlone)
{
    // A ReadImage announcing 100 bytes of embedded data, cut to the file's first 60 bytes, so the
    // data runs past the end.
    TestHome::writeFile(home / "cut.pxl", StreamBuilder().header().op(pxl::kReadImage).embedded(100).str().substr(0, 60));
    // A missing file, a truncated one and an empty path each fail without touching a preset
    // holder; with no holder at all, a failure leaves it null.
    for (std::string path : {(home / "missing.pxl").string(), (home / "cut.pxl").string(), std::string()}) {
        SCOPED_TRACE(path);
        presetHolder();
        EXPECT_FALSE(parsePclXlFile(path, holder));
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->beginPageCount, 77);
    }
    holder.reset();
    EXPECT_FALSE(parsePclXlFile((home / "missing.pxl").string(), holder));
    EXPECT_FALSE(holder);
}

TEST_F(PclXlJobTest, SuccessFillsOrReplacesTheSummary)
{
    StreamBuilder b;
    // Two sessions of three pages and no XJAFILENAME line, so documentLine stays empty; the same
    // values must come out whether the holder starts empty or holds the sentinel.
    b.uel().pjl("PJL JOB NAME=\"no file name line\"").pjl("PJL ENTER LANGUAGE=PCLXL").session(3).session(3);
    TestHome::writeFile(home / "job.pxl", b.str());
    for (bool preset : {false, true}) {
        if (preset) presetHolder();
        ASSERT_TRUE(parsePclXlFile((home / "job.pxl").string(), holder));
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->beginSessionCount, 2);
        EXPECT_EQ(holder->beginPageCount, 6);
        EXPECT_EQ(holder->color, 0);
        EXPECT_EQ(holder->documentLine, std::nullopt);
        EXPECT_EQ(holder->pjlLines.size(), 2u);
    }
}

TEST_F(PclXlJobTest, StatTool)
{
    // The tool is looked for in VRK_BIN_DIR, or in the working directory when that is unset.
    std::string tool = std::string(getenv("VRK_BIN_DIR") ? getenv("VRK_BIN_DIR") : ".") + "/pclxl-stat";
    StreamBuilder b;
    b.uel().pjl("PJL XJAFILENAME=\"a b.pdf\"").pjl("PJL ENTER LANGUAGE=PCLXL").session(2, 2);
    TestHome::writeFile(home / "job.pxl", b.str());
    TestHome::writeFile(home / "cut.pxl", b.str() + "\xC1\x01");  // ends inside a 16-bit value
    fs::path out = home / "out.txt", err = home / "err.txt";

    ASSERT_EQ(runProgram({tool, (home / "job.pxl").string()}, out.string(), err.string()), 0);
    std::string text = TestHome::readFile(out);
    for (const char* line : {"opStat, BeginPage                , 2     \n", "document line: PJL XJAFILENAME=\"a b.pdf\"\n",
                             "BeginSession: 1\nBeginPage: 2\ncolour: 1\ncustom size: 0\nA3 paper: 0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // The statistics come first: the output starts with the fileSize line.
    EXPECT_EQ(text.rfind("fileSize, ", 0), 0u) << text;

    // Exit code 1 when the walk fails, with the error text on stderr; exit code 2 when no file is
    // named.
    EXPECT_EQ(runProgram({tool, (home / "cut.pxl").string()}, out.string(), err.string()), 1);
    EXPECT_NE(TestHome::readFile(err).find("Beyond the End of the Current Input File (code=35)"), std::string::npos);
    EXPECT_EQ(runProgram({tool}, out.string(), err.string()), 2);
}

}  // namespace
