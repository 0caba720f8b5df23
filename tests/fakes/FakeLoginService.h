#pragma once
// The login endpoints of the service API on a FakeHttpServer. QR login: scanLogin hands out a
// login URL for the client's code, seeLogin answers "pending" until a phone confirmed that code.
// SMS login: sendAttach "texts" a code to a mobile, mobileCodeLogin accepts that code for it.
// Bad replies can be queued per endpoint; they are served first.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

struct FakeLoginUser {
    std::string token = "5f2c-a81b-token";
    std::string userId = "10086";
    std::string userName = "张三";
};

class FakeLoginService {
public:
    static constexpr const char* kScanLogin = "/w1/Login/scanLogin";
    static constexpr const char* kSeeLogin = "/w1/Login/seeLogin";
    static constexpr const char* kSendAttach = "/w1/Login/sendAttach";
    static constexpr const char* kMobileCodeLogin = "/w1/Login/mobileCodeLogin";
    static constexpr int kPendingCode = 201;  // "code" of a poll before the phone confirmed

    explicit FakeLoginService(FakeHttpServer& server);
    FakeLoginService(const FakeLoginService&) = delete;
    FakeLoginService& operator=(const FakeLoginService&) = delete;

    static std::string loginUrlFor(const std::string& code);

    // The phone confirms the last issued code after this many pending polls for it (0: the first
    // poll already succeeds). Until called, every poll stays pending.
    void confirmAfter(size_t pendingPolls, FakeLoginUser user = {});
    // Each seeLogin takes this long to answer; polls that overlap are counted.
    void setPollDelay(std::chrono::milliseconds delay);
    size_t maxConcurrentPolls() const;

    // The code the next sendAttach texts, and the user its login gives.
    void setSmsCode(const std::string& code, FakeLoginUser user = {});
    std::vector<std::string> textedMobiles() const;

    // Bad replies served, in order, before the endpoint answers normally again.
    void queueBadReplies(const std::string& path, std::vector<Reply> replies);

    static Reply pending();
    // code 0 and data, but no username: not a usable login.
    static Reply loginWithoutUserName();
    // A confirmed login of the user, whatever its fields hold.
    static Reply userReply(const FakeLoginUser& user);

private:
    Reply scanLogin(const RecordedRequest& request);
    Reply seeLogin(const RecordedRequest& request);
    Reply sendAttach(const RecordedRequest& request);
    Reply mobileCodeLogin(const RecordedRequest& request);
    bool takeBadReply(const std::string& path, Reply& reply);

    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<Reply>> m_bad;
    std::string m_issuedCode;
    size_t m_pendingPolls = 0;
    bool m_confirming = false;
    size_t m_confirmAfter = 0;
    FakeLoginUser m_qrUser;
    std::chrono::milliseconds m_pollDelay{0};
    size_t m_pollsInFlight = 0;
    size_t m_maxPollsInFlight = 0;
    std::string m_smsCode = "1234";
    FakeLoginUser m_smsUser;
    std::string m_textedMobile;
    std::vector<std::string> m_texted;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
