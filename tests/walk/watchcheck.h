#pragma once

#include "engines/chromium/pagewatch.h"
#include "enginetalk.h"

#include <optional>
#include <vector>

namespace walk {

/// @brief Stands in for Test and Watch's window: it opens at once and tells
/// of what goes wrong in its page (the walk's tokens, as Chromium words them)
/// only when the walker says the user did something there; or, made not to
/// start, it never opens and ends as an engine that cannot start.
class FakePageWatch : public vantrel::PageWatch
{
public:
    /// Of the whole walk: stand-ins made, windows they opened, windows open
    /// now, and pages loaded in them.
    static inline int made = 0;
    static inline int opened = 0;
    static inline int open = 0;
    static inline int loads = 0;

    explicit FakePageWatch(bool starts);
    ~FakePageWatch() override;

    void watch(const QString& path, const QString& text) override;
    void end() override;
    bool isWatching() const override { return m_watching; }

    /// @brief Tells of up to count more findings of the page, from its first
    /// again once all were told, as a page that throws at every click; even
    /// after the window closed, as a late reply would. How many it told.
    int tell(int count);
    /// @brief Tells of a console.log line of the page on line n (modulo its
    /// lines), kept as the window keeps it; the line, or nothing where no
    /// window is open.
    QString log(int n);
    /// @brief The user closes the window.
    void close();

private:
    void finish(const QString& why);

    bool m_starts;
    bool m_watching = false;
    QString m_page;
    std::vector<InlineHandler> m_handlers;
    std::vector<Found> m_finds;
    std::optional<EngineTalk> m_talk;
    std::size_t m_next = 0;
    std::size_t m_told = 0;
};

} // namespace walk
