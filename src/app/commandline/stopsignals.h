#pragma once

#include <QObject>

class QSocketNotifier;

namespace vantrel {

/// @brief Turns SIGINT and SIGTERM into a signal of the event loop while it
/// lives, so that a run interrupted from the terminal ends its engines and
/// removes their folders as a run that finishes does. A second signal of the
/// same kind acts as it would without this (the handler is taken back).
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    /// @brief The signal that came, 0 while none has.
    int received() const { return m_received; }
    /// @brief The exit status a shell gives a program ended by it: 128 + its number.
    int exitStatus() const { return 128 + m_received; }

signals:
    void stopRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};

} // namespace vantrel
