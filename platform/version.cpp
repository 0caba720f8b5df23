// Keeps the platform library non-empty while its areas grow.
namespace platform {
const char* libraryName() { return "platform"; }
}  // namespace platform
