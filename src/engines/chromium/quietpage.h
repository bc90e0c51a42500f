#pragma once

#include <QString>

namespace vantrel {

/// @brief A script put into every document of a run before its own, which
/// keeps count of the timers and animation frames the page has waiting, so
/// that a run can end as soon as its page has nothing more to do rather than
/// after the whole settle time. Callbacks run as they would without it.
QString quietWatchSource();

/// @brief An expression whose value is how many timers, intervals, frames
/// and running animations the page has waiting; -1 where the count is not there.
QString quietProbeExpression();

} // namespace vantrel
