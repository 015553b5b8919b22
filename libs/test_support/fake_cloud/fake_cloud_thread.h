#pragma once

#include <QHostAddress>
#include <QThread>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "test_support/fake_cloud/fake_cloud.h"

namespace pos::test {

// The fake cloud serving from a thread of its own, as a real cloud is another machine: the client's thread goes on
// with its own work (writing a page) while the fake reads its log and writes the next answer. The fake is reached
// only through with(), which runs on the fake's thread while the caller waits, so the two never share its state.
class FakeCloudThread {
public:
    // Make the Qt application first.
    explicit FakeCloudThread(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.2")));
    ~FakeCloudThread();
    FakeCloudThread(const FakeCloudThread&) = delete;
    FakeCloudThread& operator=(const FakeCloudThread&) = delete;

    QUrl baseUrl() const { return _baseUrl; }

    // Runs the work with the fake on the fake's thread and returns its result; its exception is raised here.
    template <class Work>
    auto with(Work&& work) {
        using Result = std::invoke_result_t<Work&, FakeCloud&>;
        if constexpr (std::is_void_v<Result>) {
            _run([&] { work(*_cloud); });
        } else {
            std::optional<Result> result;
            _run([&] { result.emplace(work(*_cloud)); });
            return std::move(*result);
        }
    }

private:
    // Runs on the fake's thread and waits for it.
    void _run(const std::function<void()>& work);

    QThread _thread;
    std::unique_ptr<QObject> _context;
    std::unique_ptr<FakeCloud> _cloud;
    QUrl _baseUrl;
};

}  // namespace pos::test
