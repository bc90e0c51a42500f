#pragma once

#include <QString>

namespace vantrel {

/// @brief Whether a page at pagePath may load url: a file: URL only inside
/// the page's own folder or below it (after links are followed), so that a
/// page cannot read the user's files into its findings; any other scheme is
/// the engine's to allow (the network is shut anyway).
bool pageMayLoad(const QString& pagePath, const QString& url);

} // namespace vantrel
