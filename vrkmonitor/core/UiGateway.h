#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// Buttons and answers of a message box.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgResult { Closed, Ok, Cancel, Yes, No };

// How worker threads reach the user interface: a task runs on the GUI thread while the
// worker waits for it. Once the application shuts down the gateway is closed: waiting
// workers are released with a "closed" answer and no further task runs.
//
// A task that started always finishes before invoke() returns, so a task may refer to
// the caller's locals. Destroy a gateway only after the threads that use it are joined.
class UiGateway {
public:
    virtual ~UiGateway() = default;

    // Runs task on the GUI thread (at once when called there) and waits for it. False when
    // the gateway was closed before the task finished; the task then did not run or its
    // outcome is to be ignored.
    virtual bool invoke(std::function<void()> task) = 0;

    // Releases every waiting worker; later calls answer "closed" at once. Any thread.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

    // A system-modal message box; any thread. Closed when the gateway closed meanwhile.
    virtual MsgResult showMessage(const std::string& title, const std::string& text, MsgButtons buttons,
                                  MsgIcon icon = MsgIcon::None) = 0;

    // A message box with an OK button that nobody waits for: the caller goes on at once, the
    // box stays until the user closes it. Dropped when the gateway is closed. Any thread.
    virtual void postMessage(const std::string& title, const std::string& text, MsgIcon icon) = 0;

    // The task's result, or nullopt when the gateway was closed.
    template <class F>
    auto call(F&& f) -> std::optional<std::invoke_result_t<F&>>
    {
        using R = std::invoke_result_t<F&>;
        static_assert(!std::is_void_v<R>, "use invoke() for tasks without a result");
        std::optional<R> result;
        if (!invoke([&] { result.emplace(f()); })) return std::nullopt;
        return result;
    }
};
