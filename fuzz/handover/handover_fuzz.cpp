// What a start of the mail-order program is handed: the first byte picks the reader.
//  - even: the launch argument, with the login variable behind a NUL when there is one. A login
//    that may be handed on must come back unchanged from its own text.
//  - odd: the bytes a later start (or the running program, answering) sends over the local
//    socket, arriving in pieces whose sizes the input picks, read frame by frame: with bit 1 as
//    the running program reads a later start (frames may carry a deadline), else as the later
//    start reads the answer. Each path is checked as the running program checks a handed-over
//    document, and a path with a deadline, framed again, reads back the same.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "LaunchArgument.h"
#include "QvrUIFileList.h"
#include "SingleInstance.h"

namespace {

void readLaunch(std::string_view input)
{
    const size_t nul = input.find('\0');
    const std::string argument(input.substr(0, nul));
    const std::string env = nul == std::string_view::npos ? std::string() : std::string(input.substr(nul + 1));
    const launcharg::Launch launch = launcharg::parseLaunch(argument, nul == std::string_view::npos ? nullptr : env.c_str());
    if (!launch.login) return;
    const launcharg::Login& login = *launch.login;
    if (!launcharg::canHandOver(login)) return;
    const std::optional<launcharg::Login> again = launcharg::parseLoginText(launcharg::loginText(login));
    if (!again || again->token != login.token || again->userId != login.userId || again->userName != login.userName)
        std::abort();
}

// The frame a later start would send for that path and deadline reads back the same.
void sameAgain(const QByteArray& path, qint64 deadline)
{
    QByteArray again = SingleInstance::hand_over_frame(path, deadline);
    QByteArray payload;
    std::optional<qint64> read;
    if (SingleInstance::take_frame(again, payload, &read) != SingleInstance::Read::Done || payload != path ||
        read != deadline || !again.isEmpty())
        std::abort();
}

void readFrames(std::string_view input, bool running)
{
    QByteArray buffer;
    QByteArray payload;
    std::optional<qint64> deadline;
    size_t at = 0;
    while (at < input.size()) {
        // One arrival: a size byte, then up to that many bytes.
        const size_t piece = std::min<size_t>(static_cast<unsigned char>(input[at]) + 1, input.size() - at - 1);
        buffer += QByteArray(input.data() + at + 1, static_cast<int>(piece));
        at += 1 + piece;
        SingleInstance::Read read;
        while ((read = SingleInstance::take_frame(buffer, payload, running ? &deadline : nullptr)) ==
               SingleInstance::Read::Done) {
            if (payload.size() > SingleInstance::kMaxFrame) std::abort();
            if (deadline) sameAgain(payload, *deadline);
            (void)QvrUIFileList::refusal(QString::fromUtf8(payload));
        }
        if (read == SingleInstance::Read::Bad) return;  // both ends drop the connection
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        readLaunch(input);
    else
        readFrames(input, data[0] & 2);
    return 0;
}
