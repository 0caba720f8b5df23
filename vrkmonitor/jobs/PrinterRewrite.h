#pragma once
// Per-printer changes of a job file before it is sent: the account header some models need,
// and the copy, A3 and duplex rewrites of the others. Each change is a byte search-and-replace
// over the whole file.
#include <string>
#include <utility>
#include <vector>

class PrinterRewrite {
public:
    using Pass = std::pair<std::string, std::string>;  // searched bytes -> replacement

    // What the rules look at, taken from the job and its device record.
    struct Job {
        std::string brand;
        std::string model;
        int copies = 1;
        bool collate = false;
        int paperSize = 1;  // 2 is A3
        bool duplex = false;
        int duplexType = 1;  // 1 long edge, 2 short edge
    };

    // Outcome of the account header step.
    enum class Account { Done, EmptyPath, UnsafeText };

    // The account header: a user/password block for some KONICA MIN models, an account number
    // line for some Sharp models, nothing for others. Text that would break out of its PJL
    // line (a quote, a line break or another control character) is refused and nothing is written.
    static Account addUserPassword(const std::string& path, const std::string& user, const std::string& password,
                                   const std::string& brand, const std::string& model,
                                   const std::string& sharpAccountNumber);

    // The first per-model rule whose conditions hold, applied to the file. Failures are logged.
    static void applyRules(const std::string& path, const Job& job);

    // The passes each step makes, in order (empty when nothing applies). Exposed for tests.
    static std::vector<Pass> accountPasses(const std::string& user, const std::string& password,
                                           const std::string& brand, const std::string& model,
                                           const std::string& sharpAccountNumber);
    static std::vector<Pass> rulePasses(const Job& job);

    // True when the text can stand inside a quoted PJL value.
    static bool safePjlText(const std::string& text);

private:
    // Runs each pass that has something to change; false when one of them failed.
    static bool run(const std::string& path, const std::vector<Pass>& passes);
};
