#pragma once
// The one command-line argument that starts the mail-order program: either a login
// ("token=TOKEN;UID;NAME") or the path of a document. VrkMonitor builds it; qvrdriver_qt reads it.
#include <optional>
#include <string>
#include <string_view>

namespace launcharg {

inline constexpr std::string_view kPrefix = "token=";
// VrkMonitor passes the bare prefix and the login text in this variable, so the token never
// shows in the process list; the program removes it from its environment once read.
inline constexpr const char* kLoginEnv = "QVRDRIVER_LOGIN";

struct Login {
    std::string token;
    std::string userId;
    std::string userName;  // UTF-8
};

// Longest token and user name a login may have: the hand-over text travels in one environment
// variable of the mail-order program, and the kernel refuses a start with one past 128 KiB.
inline constexpr size_t kMaxTokenBytes = 4096;
inline constexpr size_t kMaxUserNameBytes = 1024;

// A login the hand-over text carries unchanged: a token of at most kMaxTokenBytes, and a name of
// at most kMaxUserNameBytes, without ';' or control characters, and a user id of up to 20
// decimal digits. A login reply that is not is no login.
bool canHandOver(const Login& login);
// Why the login cannot be handed over, naming the field and never its value; "" when it can.
std::string handOverProblem(const Login& login);

// "TOKEN;UID;NAME", the text carried after the prefix or in kLoginEnv.
std::string loginText(const Login& login);
// "token=TOKEN;UID;NAME", the form hand runs and scripts use.
std::string loginArgument(const Login& login);

// "TOKEN;UID;NAME": exactly three parts (empty parts count); the name is kept when it is UTF-8
// and read as GBK otherwise. Fewer or more parts: no login, since a ';' inside a field would
// shift the others.
std::optional<Login> parseLoginText(std::string_view text);

struct Launch {
    bool loginArgument = false;    // the argument began with the prefix
    std::optional<Login> login;    // a whole login, from the argument or the environment
    std::string documentPath;      // any other argument
};

// Reads the program's first argument. Only an argument that begins with the prefix is a login;
// when its payload is empty, envLogin (the value of kLoginEnv, or null) supplies it.
Launch parseLaunch(std::string_view argument, const char* envLogin);

}  // namespace launcharg
