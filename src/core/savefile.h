#pragma once

#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief Replaces the file at path with bytes, whole or not at all.
/// @return the empty text on success, else the system's reason for the failure
QString replaceFile(const QString& path, QByteArrayView bytes);

} // namespace vantrel
