#pragma once

#include "engines/chromium/pagerunner.h"

#include <optional>

namespace walk {

/// @brief Stands in for the headless engine of the editor's run check: a run
/// finds what the walk's tokens say (tables::runTokens) in the page's text,
/// and ends only when the walker says so, or never.
class FakePageRunner : public vantrel::PageRunner
{
public:
    /// Runs ended before their findings came, by a new run or with their window.
    static inline int ended = 0;

    FakePageRunner();
    ~FakePageRunner() override;

    void run(const QString& path, const QString& text) override;
    void cancel() override;
    bool isRunning() const override { return m_pending.has_value(); }

    /// @brief Ends the run going with its findings, as the engine would.
    void finish();

private:
    std::optional<vantrel::PageRunResult> m_pending;
};

} // namespace walk
