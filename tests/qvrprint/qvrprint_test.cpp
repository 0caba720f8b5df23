/*
 * Exercises qvr-print at two levels: PrintOptions and JobFileWriter are called in-process, while
 * the built binary is spawned to check its refusals, its first line of output and its cleanup
 * after signals. The stream cases push byte strings through copyStream by way of temporary files
 * and compare the edited PCL XL byte for byte. The conversion cases build a PDF, write a job from
 * it and parse the result with parsePclXlFile. TestHome gives each case its own folder. The signal
 * case also watches the default spool folder and the port file, and it expects that nothing takes
 * the job.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "JobFileWriter.h"
#include "PclXlJob.h"
#include "PclXlJobSummary.h"
#include "PrintOptions.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/spool/SafeFile.h"
#include "platform/spool/SpoolFolder.h"

// startPrint passes this to posix_spawn, so the child inherits the test's own environment,
// including VRK_BIN_DIR.
extern char** environ;

namespace fs = std::filesystem;
namespace spool = platform::spool;

namespace {

// Gives an empty path when VRK_BIN_DIR is unset instead of searching PATH, so no other qvr-print
// on the machine is run.
std::string qvrPrint()
{
    const char* bin = ::getenv("VRK_BIN_DIR");
    return bin ? std::string(bin) + "/qvr-print" : std::string();
}

TEST(PrintOptions, ParsesAndRefuses)
{
    PrintOptions o;
    std::string error;
    // The value "x" belongs to -t, which leaves f.pdf as the only positional argument and so the
    // input.
    ASSERT_TRUE(o.parse({"-n", "3", "--duplex", "short", "--paper", "A3", "--color", "--no-collate", "-t", "x", "f.pdf"},
                        error));
    EXPECT_EQ(o.copies, 3);
    // The value "short" for --duplex must map to kDuplexHorizontal.
    EXPECT_EQ(o.duplex, platform::spool::kDuplexHorizontal);
    EXPECT_EQ(o.paperSize, platform::spool::kPaperA3);
    EXPECT_TRUE(o.color);
    EXPECT_FALSE(o.collate);
    EXPECT_EQ(o.input, "f.pdf");
    // Each list must be refused: no arguments at all, 0 or 10000 copies, a count with trailing
    // junk, an unknown duplex or paper value, an unknown flag, two inputs, and -n with nothing
    // after it. A fresh PrintOptions is used each time so no earlier parse leaves state behind,
    // and the streamed size identifies the failing case.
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
    // The header opens with the PJL escape sequence and repeats the name in JOB NAME and
    // XJAFILENAME. QTY carries the copy count. ENTER LANGUAGE comes last so the PCL XL stream can
    // follow straight after it.
    EXPECT_EQ(JobFileWriter::pjlHeader("n", 2), "\x1b%-12345X@PJL JOB NAME=\"n\"\n@PJL SET QTY=2\n"
                                                "@PJL XJAFILENAME=\"n\"\n@PJL ENTER LANGUAGE=PCLXL\n");
}

TEST(JobFileWriter, GhostscriptAlwaysRunsSafe)
{
    PrintOptions o;
    o.duplex = platform::spool::kDuplexVertical;
    // The input starts with '-' and the output pattern holds %d, which are the two cases the
    // argument list must defuse.
    auto args = JobFileWriter::gsArguments(o, "-evil.pdf", "/t/o%d");
    EXPECT_EQ(args.front(), "-dSAFER");
    EXPECT_NE(std::find(args.begin(), args.end(), "-dDuplex"), args.end());
    EXPECT_EQ(std::find(args.begin(), args.end(), "-dTumble"), args.end());
    // Ghostscript reads %d in OutputFile as a page-number format, so the literal '%' must reach it
    // doubled.
    EXPECT_NE(std::find(args.begin(), args.end(), "-sOutputFile=/t/o%%d"), args.end());
    // The input is passed as a path beginning with '/', so "-evil.pdf" cannot be taken for a
    // switch.
    EXPECT_EQ(args.back()[0], '/');  // never read as an option
}

// Runs copyStream over the bytes with a small pipe-free round trip through temporary files.
std::string copied(const std::string& in, JobFileWriter::StreamEdits edits)
{
    std::FILE* src = std::tmpfile();
    std::FILE* dst = std::tmpfile();
    std::fwrite(in.data(), 1, in.size(), src);
    // Rewinding src is needed because copyStream would otherwise start reading at the end of what
    // was just written.
    std::rewind(src);
    std::string error;
    EXPECT_TRUE(JobFileWriter::copyStream(src, dst, edits, error)) << error;
    // ftell is taken before the rewind, so it gives the number of bytes copyStream left in dst.
    std::string out(static_cast<size_t>(std::ftell(dst)), '\0');
    std::rewind(dst);
    out.resize(std::fread(out.data(), 1, out.size(), dst));
    std::fclose(src);
    std::fclose(dst);
    return out;
}

TEST(JobFileWriter, StreamStartsAtItsMarkerAndA3BecomesTheCustomSize)
{
    // In each page the 4-byte a3 group is replaced by 11 custom bytes, so a page grows from 9 to
    // 16 bytes. 20000 pages make 180000 input bytes, and because 65536 is no multiple of 9, pages
    // are split across read boundaries.
    const std::string page("\xc0\x00\xf8\x28\xc0\x05\xf8\x25\x43", 9);
    const std::string custom("\xc0\x00\xf8\x28\xd1\x9a\x0b\x68\x10\xf8\x2f\xc0\x02\xf8\x30\x43", 16);
    std::string stream = ") HP-PCL XL;1;1\n";
    std::string expected = stream;
    // Enough pages that some straddle the 64 KiB reads.
    for (int i = 0; i < 20000; ++i) {
        stream += page;
        expected += custom;
    }
    // Everything before the ") HP-PCL XL" marker, including this PJL header, must be dropped from
    // the copy.
    std::string gsOutput = "\x1b%-12345X@PJL SET RESOLUTION=600\n@PJL ENTER LANGUAGE = PCLXL\n" + stream;
    // The first StreamEdits flag turns on the size rewrite. With no edits at all, the stream after
    // the marker passes through unchanged.
    EXPECT_TRUE(copied(gsOutput, {true, false}) == expected);
    EXPECT_TRUE(copied(gsOutput, {}) == stream);
}

TEST(JobFileWriter, DuplexA3CarriesItsPageModeRightBeforeTheCustomSizeAndColourReadsAsColour)
{
    const std::string marker = ") HP-PCL XL;1;1\n";
    const std::string gray("\xc0\x01\xf8\x03\x6a", 5), rgb("\xc0\x02\xf8\x03\x6a", 5);
    const std::string orientation("\xc0\x00\xf8\x28", 4), a3("\xc0\x05\xf8\x25", 4), source("\xc0\x01\xf8\x26", 4),
        mode("\xc0\x01\xf8\x35", 4), side("\xc0\x00\xf8\x36\x43", 5),
        custom("\xd1\x9a\x0b\x68\x10\xf8\x2f\xc0\x02\xf8\x30", 11);
    struct Case {
        const char* what;
        std::string in;
        JobFileWriter::StreamEdits edits;
        std::string out;
    } cases[] = {
        {"duplex A3", orientation + a3 + source + mode + side, {true, false}, orientation + mode + custom + source + side},
        {"simplex A3", orientation + a3 + source + side, {true, false}, orientation + custom + source + side},
        {"colour", gray + "\x44" + gray, {false, true}, rgb + gray + "\x44" + rgb + gray},
        {"mono", gray, {true, false}, gray},
        {"cut short at the end", orientation + a3 + std::string("\xc0\x01", 2), {true, true},
         orientation + custom + std::string("\xc0\x01", 2)},
    };
    for (const Case& c : cases) EXPECT_TRUE(copied(marker + c.in, c.edits) == marker + c.out) << c.what;
}

// The job file qvr-print writes for a one-page black PDF, with the options given.
std::string jobFileFor(TestHome& home, PrintOptions options)
{
    // The old job.pxl is removed first so that a file left by the previous loop pass cannot make a
    // failed write look successful. The path is returned even on failure, and then parsePclXlFile
    // fails.
    options.input = makeTextPdf(home.path(), "black", 1);
    JobFileWriter writer(options, {});
    std::string error;
    std::string out = (home / "job.pxl").string();
    fs::remove(out);
    EXPECT_TRUE(writer.open(error) && writer.write(out, home.path().string(), error)) << error;
    return out;
}

TEST(JobFileWriter, ConvertedJobsMeasureAsTheOptionsAskAndMatchThePrinterRules)
{
    TestHome home;
    PrintOptions options;
    options.paperSize = platform::spool::kPaperA3;
    options.duplex = platform::spool::kDuplexVertical;
    // Both colour settings must give a parsed job whose colour flag follows the option and whose
    // size is the custom one.
    for (bool color : {true, false}) {
        options.color = color;
        std::string job = jobFileFor(home, options);
        std::unique_ptr<PclXlJobSummary> summary;
        ASSERT_TRUE(parsePclXlFile(job, summary));
        EXPECT_EQ(summary->color != 0, color);
        EXPECT_TRUE(summary->customSize);
        // What the duplex rule of the A3 printers searches for.
        EXPECT_NE(TestHome::readFile(job).find(std::string("\xc0\x01\xf8\x35\xd1\x9a\x0b\x68\x10", 9)),
                  std::string::npos);
    }
}

TEST(JobFileWriter, AFinishedJobIsChargedTheCopiesItPrints)
{
    TestHome home;
    const std::string stream = ") HP-PCL XL;2;0\n";
    struct Case {
        std::string header;
        std::vector<std::string> args;
        bool ok;
        int copies;
    } cases[] = {
        {"@PJL SET QTY=3\n", {}, true, 3},
        {"@PJL SET QTY=3\n", {"-n", "3"}, true, 3},
        {"@PJL SET QTY=3\n", {"-n", "2"}, false, 0},
        {"@PJL SET COPIES=2\n@PJL SET QTY=5\n", {}, true, 2},
        {"@PJL JOB NAME=\"x\"\n", {"-n", "4"}, false, 0},
        {"@PJL JOB NAME=\"x\"\n", {}, true, 1},
        {"@PJL SET QTY=0\n", {"-n", "1"}, true, 1},
        {"@PJL SET QTY=10000\n", {}, false, 0},
        // A name is no command, whatever it holds.
        {"@PJL JOB NAME=\"SET QTY=50\"\n@PJL SET QTY=2\n", {}, true, 2},
        {"@PJL JOB NAME=\"SET COPIES=50\"\n", {}, true, 1},
        {"@PJL JOB NAME=\"a) HP-PCL XL\"\n@PJL SET QTY=2\n", {}, true, 2},
    };
    std::string file = (home / "job.prn").string();
    for (const Case& c : cases) {
        TestHome::writeFile(file, "\x1b%-12345X" + c.header + "@PJL ENTER LANGUAGE=PCLXL\n" + stream);
        PrintOptions options;
        std::string error;
        std::vector<std::string> args = c.args;
        args.push_back(file);
        // Parsing must succeed, because the refusal under test happens in open.
        ASSERT_TRUE(options.parse(args, error));
        JobFileWriter writer(options, {});
        EXPECT_EQ(writer.open(error), c.ok) << c.header << error;
        if (c.ok) EXPECT_EQ(writer.copies(), c.copies) << c.header;
    }
    // Raw PCL XL gets the header of the copies asked for.
    TestHome::writeFile(file, stream);
    PrintOptions options;
    std::string error;
    ASSERT_TRUE(options.parse({"-n", "7", file}, error));
    JobFileWriter writer(options, {});
    ASSERT_TRUE(writer.open(error));
    EXPECT_EQ(writer.copies(), 7);
}

TEST(QvrPrint, InputThatIsNoRegularFileIsRefusedWithoutOpeningIt)
{
    TestHome home;
    std::string fifo = (home / "pipe.pdf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& input : {fifo, home.path().string()}) {
        // Opening a FIFO for reading blocks until a writer appears, so the absence of a timeout
        // shows that neither input was opened. Exit code 2 together with the message marks the
        // refusal.
        auto result = platform::runProcessCapture(qvrPrint(), {"-w", "1", input}, 10000, 4096);
        EXPECT_FALSE(result.timedOut) << input;
        EXPECT_TRUE(result.exited && result.exitCode == 2) << input;
        EXPECT_NE(result.output.find("not a regular file"), std::string::npos) << result.output;
    }
}

// The first word comes before the conversion and the wait for the catcher, and a name's control
// characters never reach the terminal.
TEST(QvrPrint, SaysAtOnceThatTheJobIsOnItsWay)
{
    TestHome home;
    // The escape character in the file name must appear as '?' in the output line.
    const std::string job = (home / "a\x1b[31mb.pxl").string();
    TestHome::writeFile(job, "\x1b%-12345X@PJL ENTER LANGUAGE=PCLXL\n) HP-PCL XL;2;0\n");
    auto result = platform::runProcessCapture(qvrPrint(), {"-w", "1", job}, 20000, 4096);
    EXPECT_TRUE(result.exited && result.exitCode != 0) << result.output;  // nobody takes it
    // rfind at position 0 checks that the expected line starts the output.
    EXPECT_EQ(result.output.rfind("printing a?[31mb.pxl to Qivora智能云打印机 ...\n", 0), 0u) << result.output;
}

// qvr-print started in the background; nobody takes its job.
pid_t startPrint(const std::string& input)
{
    // The long -w value keeps the child waiting long enough to be signalled. argv[0] is used as a
    // path, since posix_spawn does no PATH search.
    std::vector<std::string> args = {qvrPrint(), "-w", "60", input};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

TEST(QvrPrint, AnInterruptedPrintWithdrawsItsTicket)
{
    TestHome home;
    std::string job = (home / "job.pxl").string();
    TestHome::writeFile(job, "\x1b%-12345X@PJL ENTER LANGUAGE=PCLXL\n) HP-PCL XL;2;0\n");
    spool::SpoolFolder folder(spool::SpoolFolder::defaultRoot());
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        pid_t pid = startPrint(job);
        bool waiting = false;
        // Polls for up to 1000 × 10 ms, about ten seconds, until the first listed job has a port
        // file and kStatusPrinted, which means it is waiting to be taken.
        for (int i = 0; i < 1000 && !waiting; ++i) {
            auto jobs = folder.listJobs({}, 10);
            waiting = !jobs.empty() && jobs[0].portFile && jobs[0].status == spool::kStatusPrinted;
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(waiting) << "the job never waited to be taken";
        EXPECT_TRUE(fs::exists(platform::portFilePath()));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // For each of the three signals, the child must end by that same signal and leave neither
        // a listed job nor a port file. This also gives the next pass an empty folder.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_TRUE(folder.listJobs({}, 10).empty()) << signal;
        EXPECT_FALSE(fs::exists(platform::portFilePath())) << signal;
    }
}

// The PDF kept beside the job for printing across networks, by kind of input.
TEST(JobFileWriter, KeepsAPdfOfPdfAndPostScriptInput)
{
    TestHome home;
    const std::string pdf = makeTextPdf(home.path(), "kept", 1);
    ASSERT_FALSE(pdf.empty());
    const std::string ps = (home / "page.ps").string(), broken = (home / "broken.ps").string(),
                      pxl = (home / "job.pxl").string();
    TestHome::writeFile(ps, "%!PS\n72 720 moveto /Helvetica findfont 20 scalefont setfont (ps) show showpage\n");
    TestHome::writeFile(broken, "%!PS\nthis is no program\n");
    TestHome::writeFile(pxl, ") HP-PCL XL;2;0\n");
    struct Case {
        std::string input;
        bool made, pdf;
    } cases[] = {{pdf, false, true}, {ps, true, true}, {broken, false, false}, {pxl, false, false}};
    for (const auto& c : cases) {
        PrintOptions options;
        options.input = c.input;
        JobFileWriter writer(options, spool::PrinterConfig{});
        std::string error;
        ASSERT_TRUE(writer.open(error)) << error;
        // Starts as true so the check shows that companionPdf sets made to false when it creates
        // nothing.
        bool made = true;
        const std::string kept = writer.companionPdf(home.path().string(), made, error);
        EXPECT_EQ(made, c.made) << c.input;
        EXPECT_EQ(!kept.empty(), c.pdf) << c.input << " " << error;
        if (c.pdf) EXPECT_EQ(TestHome::readFile(kept).rfind("%PDF-", 0), 0u) << c.input;
        if (made) EXPECT_EQ(fs::path(kept).parent_path(), home.path()) << c.input;
    }
}

TEST(JobFileWriter, DetectsInputKinds)
{
    EXPECT_EQ(JobFileWriter::detect("%PDF-1.7"), InputKind::Pdf);
    // A PDF marker is found even after leading junk. The PJL escape sequence marks a PjlJob.
    EXPECT_EQ(JobFileWriter::detect("junk\n%PDF-1.4"), InputKind::Pdf);
    EXPECT_EQ(JobFileWriter::detect("%!PS-Adobe"), InputKind::PostScript);
    EXPECT_EQ(JobFileWriter::detect(") HP-PCL XL;2;0"), InputKind::PclXl);
    EXPECT_EQ(JobFileWriter::detect("\x1b%-12345X@PJL"), InputKind::PjlJob);
    EXPECT_EQ(JobFileWriter::detect("hello"), InputKind::Unknown);
}

}  // namespace
